// The one thread of the process that calls into JACK servers. A request to a server waits for its
// answer without a bound (a server stopped with SIGSTOP or hung never answers), and libjack holds
// a process-wide lock through every client open and close: so every JACK call that may wait for a
// server runs here, in the order asked, and the caller waits for it a bound at most. A call that
// outlasts the bound holds this thread until its server answers or ends; meanwhile new calls are
// refused at once, so that a close of the program meets the bound once, not once per device.
#pragma once
#include <atomic>
#include <chrono>
#include <functional>

namespace jackcalls {

// Said once when a call outlasts the bound, until the calls are answered again.
inline constexpr const char* kNoAnswerText = "The JACK server does not answer.";

// Runs call on the JACK thread and waits until it has ended, the bound at most. True when it ran
// to its end in time. False at once, and call never runs, while an earlier call holds the thread
// past its bound; false after the bound when call has not ended by then: it runs on, and may end
// after Run has returned (what it uses, it holds by value). Calls posted after it run after it.
// On the JACK thread itself call runs at once.
bool Run(const std::function<void()>& call);

// Queues call on the JACK thread without waiting for it.
void Post(std::function<void()> call);

// False while a call that outlasted its bound holds the JACK thread.
bool Answering();

// Whether this is the JACK thread.
bool OnJackThread();

// The bound of Run (five seconds unless set); returns the one before. For tests.
std::chrono::milliseconds SetAnswerBound(std::chrono::milliseconds bound);

// Runs before every call the JACK thread takes up (null: nothing). For tests that stop or kill a
// server before a chosen call; it runs on the JACK thread.
void SetBeforeCallHook(std::function<void()> hook);

// Runs after every call the JACK thread takes up, before its caller is told that it ended (null:
// nothing). For tests that end a server between a call and the caller's next step; it runs on the
// JACK thread.
void SetAfterCallHook(std::function<void()> hook);

// JACK's own error and information lines are not written (the layers say what failed).
void QuietJackLibrary();

} // namespace jackcalls
