#include "platform/ui/application.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>
#include <utility>

#include "platform/base/crt.h"
#include "platform/base/message_sink.h"
#include "platform/base/propagation.h"
#include "platform/base/wave_marks.h"
#include "platform/ui/modal_loop.h"

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#include <sanitizer/tsan_interface.h>
#define FG_TSAN_HANDOFF 1
#endif
#endif

namespace {

// Qt's event queue orders a posted call after its posting with locks of its own, which the
// thread sanitizer does not see (Qt is not built with it); the handoff is told to it here.
#ifdef FG_TSAN_HANDOFF
char g_postedToGui;
void ReleaseToGui() {
    __tsan_release(&g_postedToGui);
}
void AcquireOnGui() {
    __tsan_acquire(&g_postedToGui);
}
#else
void ReleaseToGui() {}
void AcquireOnGui() {}
#endif

QEvent::Type PostedCallType() {
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

// A call on its way to the GUI thread: an event made whole, function included, before the
// handoff is released and Qt takes it, so that nothing of ours is written after the release.
class CPostedCall : public QEvent {
public:
    explicit CPostedCall(std::function<void()> fn) : QEvent(PostedCallType()), m_fn(std::move(fn)) {}
    void Run() {
        if (m_fn)
            m_fn();
    }

private:
    std::function<void()> m_fn;
};

// Runs the posted calls on the GUI thread: one for each application.
class CPostedCallReceiver : public QObject {
public:
    bool event(QEvent* e) override {
        AcquireOnGui(); // before the event is read at all: Qt made its part after the release
        if (e->type() != PostedCallType())
            return QObject::event(e);
        static_cast<CPostedCall*>(e)->Run();
        return true;
    }
};

// Where calls from other threads go: a receiver for the application, made on the first post that
// meets it (at once for the program's own application). Its end takes the lock before anything of
// it is gone, so a post under the lock sees a whole application or none. From the start of the end
// until the application is destroyed, calls from other threads are dropped: the receiver goes
// first, and the queued calls with it (Qt drops the events of a deleted object).
struct PostTarget {
    std::mutex mutex;
    QCoreApplication* app = nullptr;
    QObject* receiver = nullptr;
    bool ending = false;
};

PostTarget& Target() {
    static auto* target = new PostTarget; // never destroyed: threads may post while the process exits
    return *target;
}

// The thread of the application the target belongs to; null when there is none. Read without the
// lock by IsGuiThread, which only compares it.
std::atomic<QThread*> g_guiThread{nullptr};

void EndPostsTo(QCoreApplication* app);
void ForgetApplication(QCoreApplication* app);

// Under the lock, with the application whole.
void Adopt(QCoreApplication* app) {
    PostTarget& t = Target();
    auto* receiver = new CPostedCallReceiver;
    receiver->moveToThread(app->thread());
    QObject::connect(app, &QObject::destroyed, [app] { ForgetApplication(app); });
    // Qt's application classes call these first thing in their destructors.
    qAddPostRoutine([] { EndPostsTo(QCoreApplication::instance()); });
    t.app = app;
    t.receiver = receiver;
    t.ending = false;
    g_guiThread = app->thread();
}

// The application has not been met, or is gone: null. Under the lock.
QCoreApplication* AdoptedApplication() {
    PostTarget& t = Target();
    if (!t.app && !t.ending)
        if (QCoreApplication* app = QCoreApplication::instance())
            Adopt(app);
    return t.app;
}

void EndPostsTo(QCoreApplication* app) {
    PostTarget& t = Target();
    QObject* receiver = nullptr;
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        if (!app || t.app != app)
            return;
        t.ending = true;
        receiver = std::exchange(t.receiver, nullptr);
    }
    delete receiver; // the queued calls go with it; their captures end outside the lock
}

void ForgetApplication(QCoreApplication* app) {
    EndPostsTo(app);
    PostTarget& t = Target();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (t.app != app)
        return;
    t.app = nullptr;
    t.ending = false;
    g_guiThread = nullptr;
}

CQtApplication* g_instance = nullptr;

QMessageBox::StandardButtons ButtonsFor(UINT type) {
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case MB_ABORTRETRYIGNORE:
        return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
    case MB_YESNOCANCEL:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MB_YESNO:
        return QMessageBox::Yes | QMessageBox::No;
    case MB_RETRYCANCEL:
        return QMessageBox::Retry | QMessageBox::Cancel;
    default:
        return QMessageBox::Ok;
    }
}

int AnswerFor(int button) {
    switch (button) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Cancel: return IDCANCEL;
    case QMessageBox::Abort: return IDABORT;
    case QMessageBox::Retry: return IDRETRY;
    case QMessageBox::Ignore: return IDIGNORE;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    default: return IDCANCEL;
    }
}

QMessageBox::Icon IconFor(UINT type) {
    switch (type & 0xF0) {
    case MB_ICONHAND: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    case MB_ICONASTERISK: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

// Set once the program has been asked to end from outside: boxes are no longer shown.
std::atomic<bool> g_endRequested{false};

// On the GUI thread a modal box; from any other thread, or inside the audio lock, the box is
// posted and the caller gets at once the answer that changes nothing (UnaskedMessageAnswer: a
// default button may be the destructive choice), never waiting for the GUI. Either way the
// box gives up the propagation lock as the other modal loops do: a posted box opens at the top of
// an event, and one shown inside a wave (a timer's error box) lets that wave's lock go, so the
// waves of other threads go on while it is up. One sink for the process, never destroyed: a thread
// may still hold it when the application ends.
class CQtMessageSink : public IMessageSink {
public:
    int Show(const CString& text, const CString& caption, UINT type) override {
        // The same on the GUI thread inside a lock that a modal loop must not keep.
        if (!IsGuiThread() || !ModalLoopAllowed()) {
            static const auto always = std::make_shared<bool>(true);
            RunModalOnGuiThread(always, [=] { Run(text, caption, type); });
            return UnaskedMessageAnswer(type);
        }
        return Run(text, caption, type);
    }

private:
    static int Run(const CString& text, const CString& caption, UINT type) {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            return UnaskedMessageAnswer(type); // no windows any more
        if (g_endRequested.load()) {
            // Said where no click is needed, and answered as a box that cannot be asked.
            std::fprintf(stderr, "[%s] %s\n", caption.ToUtf8().c_str(), text.ToUtf8().c_str());
            return UnaskedMessageAnswer(type);
        }
        QMessageBox box(IconFor(type), QString::fromStdString(caption.ToUtf8()),
                        QString::fromStdString(text.ToUtf8()), ButtonsFor(type));
        CPropagationRelease waves;
        return AnswerFor(box.exec());
    }
};

// The innermost modal loop of the GUI thread closes: an open menu first, else the modal dialog on
// top, as cancelled. Asked by another thread that waits for the loop (an engine's end).
void CloseInnermostModalLoop() {
    if (IsGuiThread())
        return;
    PostToGuiThread([] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            popup->close();
            return;
        }
        if (QWidget* modal = QApplication::activeModalWidget()) {
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
        }
    });
}

CQtMessageSink& QtMessageSink() {
    static auto* sink = new CQtMessageSink;
    return *sink;
}

// Every event the GUI thread dispatches runs under the propagation lock, so that a wave another
// thread runs never interleaves with one the GUI starts.
class CLockingApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        CPropagationLock lock;
        return QApplication::notify(receiver, event);
    }
};

} // namespace

struct CQtApplication::Impl {
    Impl(int& argc, char** argv) : app(argc, argv) {}
    CLockingApplication app;
    IMessageSink* previousSink = nullptr;
};

CQtApplication::CQtApplication(int& argc, char** argv) : m_impl(std::make_unique<Impl>(argc, argv)) {
    // QApplication sets the locale from the environment; numbers must keep the "C" point.
    SetNumericLocaleC();
    {
        std::lock_guard<std::mutex> lock(Target().mutex);
        AdoptedApplication();
    }
    m_impl->previousSink = GetMessageSink();
    SetMessageSink(&QtMessageSink());
    SetModalLoopCloser(&CloseInnermostModalLoop);
    g_instance = this;
}

CQtApplication::~CQtApplication() {
    SetModalLoopCloser(nullptr);
    EndPostsTo(&m_impl->app);
    SetMessageSink(m_impl->previousSink);
    g_instance = nullptr;
}

int CQtApplication::Exec() { return QApplication::exec(); }

CQtApplication* CQtApplication::Instance() { return g_instance; }

bool IsGuiThread() {
    if (QThread* gui = g_guiThread.load())
        return QThread::currentThread() == gui;
    std::lock_guard<std::mutex> lock(Target().mutex);
    // Without an application every thread is its GUI thread.
    return !AdoptedApplication() || QThread::currentThread() == g_guiThread.load();
}

void PostToGuiThread(std::function<void()> fn) {
    PostTarget& t = Target();
    std::unique_lock<std::mutex> lock(t.mutex);
    if (!AdoptedApplication() || QThread::currentThread() == g_guiThread.load()) {
        lock.unlock();
        fn();
        return;
    }
    if (t.ending) {
        lock.unlock();
        return; // dropped: the application is ending
    }
    auto* call = new CPostedCall(std::move(fn));
    ReleaseToGui();
    QCoreApplication::postEvent(t.receiver, call);
}

void QueueOnGuiThread(std::function<void()> fn) {
    PostTarget& t = Target();
    std::unique_lock<std::mutex> lock(t.mutex);
    if (!AdoptedApplication()) {
        lock.unlock();
        fn();
        return;
    }
    if (t.ending) {
        lock.unlock();
        return; // dropped: the application is ending
    }
    auto* call = new CPostedCall(std::move(fn));
    ReleaseToGui();
    QCoreApplication::postEvent(t.receiver, call);
}

void RunOnGuiThread(const std::weak_ptr<void>& alive, std::function<void()> fn) {
    if (IsGuiThread()) {
        fn();
        return;
    }
    PostToGuiThread([alive, fn = std::move(fn)] {
        if (!alive.expired())
            fn();
    });
}

namespace {

// The pumped events start waves of their own, as a box's loop's do: the marks of a wave that pumps
// are out of their sight.
void PumpEvents(QEventLoop::ProcessEventsFlags flags, int maxMs) {
    if (!QCoreApplication::instance())
        return;
    const CWaveMarksHidden pumpingWave;
    QCoreApplication::processEvents(flags, maxMs);
}

} // namespace

void ProcessGuiEvents(int maxMs) {
    PumpEvents(QEventLoop::AllEvents, maxMs);
}

namespace {

int g_terminationPipe[2] = {-1, -1};

void OnTerminationSignal(int) {
    const int savedErrno = errno; // the interrupted code may be about to read it
    // The next request ends the process.
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(g_terminationPipe[1], &byte, 1);
    errno = savedErrno;
}

// The boxes and dialogs open at an end request are rejected, as their close button does: a close
// put off until a load ends (a load that shows a box) must not wait for a click that never comes.
void RejectModalWindows() {
    for (int i = 0; i < 16; ++i) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        if (QApplication::activeModalWidget() == modal)
            return; // it stays: no loop on it
    }
}

} // namespace

void CloseOnTerminationSignals(std::function<void()> close) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || g_terminationPipe[0] >= 0 || pipe2(g_terminationPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_terminationPipe[0], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, close = std::move(close)] {
        char byte;
        while (read(g_terminationPipe[0], &byte, 1) > 0) {
        }
        notifier->setEnabled(false);
        g_endRequested.store(true);
        RejectModalWindows();
        close();
    });
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
}

void ProcessGuiEventsWithoutInput(int maxMs) {
    PumpEvents(QEventLoop::ExcludeUserInputEvents, maxMs);
}
