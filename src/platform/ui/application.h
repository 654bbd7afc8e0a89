// The program's Qt application object, kept out of every other header.
#pragma once
#include <functional>
#include <memory>

class CQtApplication {
public:
    // Creates the QApplication, sets LC_NUMERIC back to "C" and routes message boxes to Qt.
    CQtApplication(int& argc, char** argv);
    ~CQtApplication();
    CQtApplication(const CQtApplication&) = delete;
    CQtApplication& operator=(const CQtApplication&) = delete;

    int Exec();
    static CQtApplication* Instance();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// True on the thread that created the application (or when there is none).
bool IsGuiThread();
// Runs fn on the GUI thread: at once when called there (or without an application), else queued
// without waiting. A call from another thread once the application has begun to end is dropped,
// and so are the calls still queued then.
void PostToGuiThread(std::function<void()> fn);
// The same, but queued also when called on the GUI thread: fn runs from the event loop, after the
// event being handled (a paint among them) has ended. Without an application it runs at once.
void QueueOnGuiThread(std::function<void()> fn);
// The same for a component's window update: a queued fn is skipped when alive has expired by
// then (the component is gone). Waves on worker threads update windows through it.
void RunOnGuiThread(const std::weak_ptr<void>& alive, std::function<void()> fn);
// Runs queued GUI work and events for a moment; for tests and nested loops.
void ProcessGuiEvents(int maxMs = 0);

// A request to end (SIGTERM, SIGINT or SIGHUP) runs close on the GUI thread instead of ending the
// process where it stands, so that the program closes as its window's close does. The boxes and
// dialogs open then are rejected; a box after it is written to stderr instead of shown. A second request ends the process
// at once. Call once the application exists.
void CloseOnTerminationSignals(std::function<void()> close);
// The same without the user's keys and clicks, which wait for the next loop: for code that lets
// windows draw while it holds components an edit could take out.
void ProcessGuiEventsWithoutInput(int maxMs);
