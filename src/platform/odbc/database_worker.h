// The thread a database connection makes its ODBC calls on, one request after another, so that a
// driver that waits (a database another program holds locked, a server that does not answer)
// holds that thread and never the caller's; and its watch, which gives up a call that runs past
// the answer time-out.
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/cstring.h"

namespace odbc {

// What a query gave: the column names and every row, each field as text (NULL as empty).
struct QueryRows {
    std::vector<CString> names;
    std::vector<std::vector<CString>> rows;
};

struct Answer {
    enum class Kind {
        done,
        failed,       // error holds the driver's text
        notAnswering, // the call ran past the time-out and was given up
        refused,      // asked while a given-up call still runs, or queued behind it: already said
        tooMany,      // asked while kMaxWaiting requests wait: not run; the first of a run only,
                      // the others past the bound are refused
    };
    Kind kind = Kind::done;
    CString error;
    bool open = false; // whether the connection is open once the request is through
    std::shared_ptr<const QueryRows> rows;
};
// Runs once per request on one of the worker's threads (or on the asking thread for a refusal),
// never once the worker is destroyed. It must not wait.
using Reply = std::function<void(Answer)>;

class Worker {
public:
    static constexpr std::chrono::milliseconds kDefaultAnswerTimeout{30000};
    // Requests that may wait behind the one in progress (a loop over many records asks one per
    // record); one asked past them is not run.
    static constexpr size_t kMaxWaiting = 10000;
    // How long the destructor lets a call in progress end at most; past that the call ends by
    // itself, on a thread that then frees the connection and says nothing.
    static constexpr std::chrono::milliseconds kCloseWait{1000};

    Worker();
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // An open connection is closed first.
    void Open(const std::string& connect, bool readOnly, Reply reply);
    // Runs the SQL as it stands and reads every row.
    void Query(const std::string& sql, Reply reply);
    void Close(Reply reply);
    // Passes on the request as done, with the connection's state, in its turn.
    void Report(Reply reply);
    // The connection's state as the last request through left it.
    bool IsOpen() const;
    // For the requests asked from now on.
    void SetAnswerTimeout(std::chrono::milliseconds timeout);
    std::chrono::milliseconds GetAnswerTimeout() const;

    struct State;

private:
    struct Request;
    void Ask(Request request);

    std::shared_ptr<State> m_state;
    std::thread m_runner; // started with the first request
    std::thread m_watch;
};

} // namespace odbc
