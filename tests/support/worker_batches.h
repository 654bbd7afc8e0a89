// Runs numbered items (seeds, table rows) in worker processes of the test program itself, a
// batch each, under a bound per item: a crash or a hang fails that item, and a fresh worker goes
// on after it. The worker is a disabled test of the same program that reads its batch from the
// environment and writes one line per item back through a pipe:
//   begin N | pass N | fail N WHY | note N TEXT | stage N TEXT | error TEXT
// A note is kept with the item's failure, as is the last stage it reached when it crashed or hung;
// a crash also quotes what the worker's crash handler wrote (the faulting address, the stack).
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "support/sanitized_build.h"

namespace testenv {

struct ItemRange {
    unsigned first = 0, last = 0;
};

// "A-B" or "A"; the fallback for none or a range that runs backwards.
ItemRange ParseItemRange(const char* text, ItemRange fallback);
// An environment variable as a number, or the fallback.
int EnvInt(const char* name, int fallback);

struct WorkerBatches {
    // Prefix of the environment variables: PREFIX_WORKER ("MODE FIRST LAST"), PREFIX_FD (the
    // pipe), PREFIX_LOG_DIR (where the workers' own output goes; the test folder by default).
    std::string envPrefix;
    // The worker's test, as a gtest filter ("Suite.DISABLED_Run").
    std::string workerTest;
    // Given to the worker with its batch; also names its log and the failure lines.
    std::string mode;
    // Each failure is printed as "LABEL ITEM N (MODE): WHY", ITEM being itemName.
    std::string label;
    std::string itemName = "item";
    // The workers' logs are LOGSTEM_MODE_FIRST.log.
    std::string logStem = "worker";
    int jobs = 1;
    int itemSeconds = 120;
};

// Runs every item of the range; a line per failing item.
std::vector<std::string> RunInWorkers(const WorkerBatches& spec, ItemRange range);

// The worker's side: its batch from the environment, and the lines it sends.
class CWorkerBatch {
public:
    // False when the environment holds no batch for this prefix. A crash of the worker from
    // here on dumps no core; outside the sanitizer builds (whose own reports say more) it writes
    // the faulting address and the stack to the worker's output first. The handler runs on an
    // alternate stack of the calling thread's: a thread the worker starts that overflows its own
    // stack dies without a report.
    bool Read(const std::string& envPrefix);
    const std::string& Mode() const { return m_mode; }
    unsigned First() const { return m_first; }
    unsigned Last() const { return m_last; }
    void Say(const std::string& line) const;
    // Runs every item of the batch through `run` (empty: passed) and stops after the first
    // failure, so that what a failing item spoiled reaches no other.
    void RunEach(const std::function<std::string(unsigned)>& run) const;

private:
    std::string m_mode;
    unsigned m_first = 0, m_last = 0;
    int m_fd = -1;
};

} // namespace testenv
