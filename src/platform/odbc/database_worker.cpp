/*
 * Runs the calls of one database connection on a thread of its own, so that a call that hangs
 * cannot hang the caller. Requests wait in a queue; the runner thread takes them in order, makes
 * the calls and delivers each answer through the request's reply. A second thread, the watch,
 * keeps the deadline of the request in progress and answers in the runner's place when it passes.
 * Both threads start with the first request and hold the state by shared pointer, so it lasts
 * until the later of them has ended.
 */
#include "platform/odbc/database_worker.h"

#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/odbc/odbc_api.h"

namespace odbc {

// Built by position in Open, Query, Close and Report, so the order of the fields matters.
struct Worker::Request {
    enum class Type { open, query, close, report };
    Type type = Type::report;
    std::string text;
    bool readOnly = false;
    Reply reply;
};

// Shared by the worker and its two threads, which outlive it when a call does not end.
struct Worker::State {
    // Guards the fields from queue to threads. It is released during database calls and replies,
    // which may take long.
    std::mutex mutex;
    // The runner, the watch and the destructor all wait on this one condition, hence notify_all
    // throughout: waking a single waiter could pick the wrong one.
    std::condition_variable changed;
    std::deque<Request> queue;
    std::chrono::milliseconds timeout = kDefaultAnswerTimeout;
    bool busy = false;    // the runner is in a request's calls
    bool givenUp = false; // ... past its deadline: its answer is dropped
    std::chrono::steady_clock::time_point deadline;
    Reply running; // the reply of the request in progress
    bool gone = false;
    bool tooManySaid = false; // since the queue was last empty
    int threads = 0;          // still running
    std::atomic<bool> open{false};

    // Held while a reply runs: once the worker is gone, none runs.
    std::mutex replyMutex;
    std::atomic<bool> silenced{false};

    // The statement in progress, for the watch to cancel.
    std::mutex statementMutex;
    Handle statement = nullptr;

    // The runner's own.
    Handle environment = nullptr;
    Handle connection = nullptr;
    std::vector<char> scratch;

    // A reply must not destroy the worker, because the destructor takes replyMutex to wait for the
    // reply in progress.
    void Deliver(Reply& reply, Answer answer) {
        std::lock_guard<std::mutex> lock(replyMutex);
        if (!silenced && reply)
            reply(std::move(answer));
    }
    // Holding the mutex during the cancel keeps the handle alive: RunQuery has to clear the field
    // under the same mutex before it frees the statement.
    void CancelStatement() {
        std::lock_guard<std::mutex> lock(statementMutex);
        Cancel(statement);
    }
    // Rounds up, so 1500 ms gives 2 and 1 ms gives 1 rather than 0. Called with the mutex held, as
    // timeout can be changed from outside.
    unsigned TimeoutSeconds() const { return unsigned((timeout.count() + 999) / 1000); }

    Answer Run(const Request& request, unsigned timeoutSeconds);
    Answer RunOpen(const Request& request, unsigned timeoutSeconds);
    Answer RunQuery(const std::string& sql, unsigned timeoutSeconds);
    void Disconnect();
    void RunnerLoop();
    void WatchLoop();
};

namespace {

// The open argument tells the receiver whether the connection outlived the failure: true for a
// failed statement, false for a failed connect.
Answer Failed(const std::string& error, bool open) {
    Answer answer;
    answer.kind = Answer::Kind::failed;
    answer.error = CString(error);
    answer.open = open;
    return answer;
}

} // namespace

void Worker::State::Disconnect() {
    odbc::Disconnect(connection);
    connection = nullptr;
    open = false;
}

// Drops the old connection first, so a failed open leaves none. The environment is made once and
// kept for later opens until the runner ends.
Answer Worker::State::RunOpen(const Request& request, unsigned timeoutSeconds) {
    Disconnect();
    std::string error;
    if (!environment && !NewEnvironment(&environment, &error))
        return Failed(error, false);
    if (!Connect(environment, request.text, request.readOnly, timeoutSeconds, &connection, &error)) {
        // RunQuery takes a null connection as "not open", so nothing may be left here after a
        // failure.
        connection = nullptr;
        return Failed(error, false);
    }
    open = true;
    Answer answer;
    answer.open = true;
    return answer;
}

// Reads the whole result into memory before answering. An error halfway through the rows discards
// those already read, and the answer is a plain failure.
Answer Worker::State::RunQuery(const std::string& sql, unsigned timeoutSeconds) {
    if (!connection)
        return Failed("The database is not open", false);
    std::string error;
    Handle stmt = nullptr;
    if (!NewStatement(connection, timeoutSeconds, &stmt, &error))
        return Failed(error, true);
    {
        std::lock_guard<std::mutex> lock(statementMutex);
        statement = stmt;
    }
    auto rows = std::make_shared<QueryRows>();
    std::vector<std::string> columns;
    // From here on a failure is only noted in ok, so that the statement is withdrawn from the
    // watch and freed on the way out in either case.
    bool ok = Execute(stmt, sql, &columns, &error);
    if (ok) {
        for (std::string& name : columns)
            rows->names.emplace_back(std::move(name));
        std::vector<std::string> values;
        // A statement without result columns, such as an UPDATE, is never fetched from; it
        // succeeds with no names and no rows.
        for (Fetched f = rows->names.empty() ? Fetched::end : Fetched::row; f == Fetched::row;) {
            f = Fetch(stmt, rows->names.size(), &values, &scratch, &error);
            if (f == Fetched::error)
                ok = false;
            else if (f == Fetched::row) {
                std::vector<CString>& row = rows->rows.emplace_back();
                row.reserve(values.size());
                for (std::string& v : values)
                    row.emplace_back(std::move(v));
            }
        }
    }
    {
        // Must come before FreeStatement: once the field is null the watch can no longer reach the
        // handle.
        std::lock_guard<std::mutex> lock(statementMutex);
        statement = nullptr;
    }
    FreeStatement(stmt);
    // A piece grown for a long field is not kept for the next query.
    std::vector<char>().swap(scratch);
    if (!ok)
        return Failed(error, true);
    Answer answer;
    answer.open = true;
    answer.rows = std::move(rows);
    return answer;
}

// A close or report request cannot fail here; its answer just carries the open state as it then
// is.
Answer Worker::State::Run(const Request& request, unsigned timeoutSeconds) {
    switch (request.type) {
    case Request::Type::open:
        return RunOpen(request, timeoutSeconds);
    case Request::Type::query:
        return RunQuery(request.text, timeoutSeconds);
    case Request::Type::close:
        Disconnect();
        break;
    case Request::Type::report:
        break;
    }
    Answer answer;
    answer.open = open;
    return answer;
}

// Takes one request at a time. For each, either this thread or the watch delivers the answer, and
// givenUp, read and set under the mutex, decides which.
void Worker::State::RunnerLoop() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        changed.wait(lock, [this] { return gone || !queue.empty(); });
        if (gone)
            break;
        Request request = std::move(queue.front());
        queue.pop_front();
        tooManySaid = tooManySaid && !queue.empty();
        busy = true;
        givenUp = false;
        // The time runs from here, not from when the request was queued, so waiting behind others
        // does not use it up.
        deadline = std::chrono::steady_clock::now() + timeout;
        // A copy: the watch moves this one away if it has to answer, while request.reply serves
        // the normal path.
        running = request.reply;
        const unsigned seconds = TimeoutSeconds();
        changed.notify_all(); // the watch takes the new deadline
        lock.unlock();
        Answer answer = Run(request, seconds);
        lock.lock();
        busy = false;
        running = nullptr;
        if (givenUp) {
            // Said not to answer: a connection that opened after all is not kept, so that the
            // state said stays true.
            if (request.type == Request::Type::open && answer.open) {
                lock.unlock();
                Disconnect();
                lock.lock();
            }
            continue;
        }
        // Delivered without the mutex, since a reply may make a further request and Ask locks it.
        lock.unlock();
        Deliver(request.reply, std::move(answer));
        lock.lock();
    }
    lock.unlock();
    // Done on this thread and before the count drops, so a destructor that sees zero threads knows
    // the connection has been released.
    Disconnect();
    FreeEnvironment(environment);
    environment = nullptr;
    lock.lock();
    --threads;
    changed.notify_all();
}

// Sleeps while nothing runs or the call has already been given up. Otherwise it sleeps until the
// deadline and checks again after each wake, because a new request may have moved the deadline
// meanwhile.
void Worker::State::WatchLoop() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        if (gone) {
            if (busy) {
                lock.unlock();
                // Urges the statement in progress to end, so that the destructor's limited wait
                // has a chance to suffice.
                CancelStatement();
                lock.lock();
            }
            break;
        }
        if (!busy || givenUp) {
            changed.wait(lock);
            continue;
        }
        if (std::chrono::steady_clock::now() < deadline) {
            changed.wait_until(lock, deadline);
            continue;
        }
        // The call in progress does not answer: it is given up with what waits behind it, and
        // requests made before it ends are refused.
        givenUp = true;
        Reply reply = std::move(running);
        running = nullptr;
        std::deque<Request> waiting;
        waiting.swap(queue);
        lock.unlock();
        CancelStatement();
        Answer late;
        late.kind = Answer::Kind::notAnswering;
        Deliver(reply, late);
        for (Request& r : waiting) {
            Answer refused;
            refused.kind = Answer::Kind::refused;
            refused.open = open;
            Deliver(r.reply, refused);
        }
        lock.lock();
    }
    --threads;
    changed.notify_all();
}

Worker::Worker() : m_state(std::make_shared<State>()) {}

// The order matters: gone stops the threads from taking more work, silenced then shuts off
// replies, and only after that is the end awaited, for at most kCloseWait. Requests still waiting
// are dropped without a reply. With no request ever accepted there are no threads to stop.
Worker::~Worker() {
    if (!m_runner.joinable())
        return;
    State& s = *m_state;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.gone = true;
        s.queue.clear();
    }
    s.changed.notify_all();
    {
        // A reply in progress ends; none starts after.
        std::lock_guard<std::mutex> lock(s.replyMutex);
        s.silenced = true;
    }
    bool ended;
    {
        std::unique_lock<std::mutex> lock(s.mutex);
        ended = s.changed.wait_for(lock, kCloseWait, [&s] { return s.threads == 0; });
    }
    if (ended) {
        m_runner.join();
        m_watch.join();
    } else {
        // Each holds the state; the runner frees the connection when its call ends.
        m_runner.detach();
        m_watch.detach();
    }
}

// Queues the request or refuses it at once, in which case the reply runs on the caller's thread
// before this returns. With a full queue the first refusal says tooMany and later ones say
// refused, until the runner has emptied the queue. Requests are also refused while a call that was
// given up has not ended.
void Worker::Ask(Request request) {
    State& s = *m_state;
    Answer refused;
    refused.kind = Answer::Kind::refused;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.queue.size() >= kMaxWaiting) {
            if (!s.tooManySaid)
                refused.kind = Answer::Kind::tooMany;
            s.tooManySaid = true;
        } else if (!(s.busy && s.givenUp)) {
            s.queue.push_back(std::move(request));
            if (!m_runner.joinable()) {
                // Set before the threads start, as each takes one off when it leaves and the
                // destructor waits for zero.
                s.threads = 2;
                m_runner = std::thread([state = m_state] { state->RunnerLoop(); });
                m_watch = std::thread([state = m_state] { state->WatchLoop(); });
            }
            s.changed.notify_all();
            return;
        }
    }
    refused.open = s.open;
    // The request was not moved on the paths that lead here, so its reply is intact. The mutex is
    // already released, as in the runner.
    s.Deliver(request.reply, refused);
}

void Worker::Open(const std::string& connect, bool readOnly, Reply reply) {
    Ask(Request{Request::Type::open, connect, readOnly, std::move(reply)});
}

void Worker::Query(const std::string& sql, Reply reply) {
    Ask(Request{Request::Type::query, sql, false, std::move(reply)});
}

void Worker::Close(Reply reply) {
    Ask(Request{Request::Type::close, std::string(), false, std::move(reply)});
}

void Worker::Report(Reply reply) {
    Ask(Request{Request::Type::report, std::string(), false, std::move(reply)});
}

bool Worker::IsOpen() const {
    return m_state->open;
}

// Applies from the next request the runner takes up; the one in progress keeps its deadline.
void Worker::SetAnswerTimeout(std::chrono::milliseconds timeout) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->timeout = timeout;
}

std::chrono::milliseconds Worker::GetAnswerTimeout() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->timeout;
}

} // namespace odbc
