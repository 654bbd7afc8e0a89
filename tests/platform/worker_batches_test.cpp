// The test programs' worker batches: what a failing item's line says, from a worker that ends
// every way a seed's can.
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/worker_batches.h"

namespace {

constexpr const char* kPrefix = "FG_WORKER_BATCHES_TEST";

// Recursion without an end: the stack runs out.
int Deeper(int depth) {
    volatile char frame[512];
    frame[0] = char(depth);
    return Deeper(depth + 1) + frame[0];
}

// Item 2 of each mode fails its own way after naming a stage; the others pass.
TEST(WorkerBatchesWorker, DISABLED_Run) {
    testenv::CWorkerBatch batch;
    ASSERT_TRUE(batch.Read(kPrefix));
    const std::string mode = batch.Mode();
    batch.RunEach([&](unsigned item) -> std::string {
        if (item != 2)
            return {};
        batch.Say("note 2 the item's traits");
        batch.Say("stage 2 the second step");
        if (mode == "crash") {
            // A fault at a known address: a page nothing may touch.
            void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            std::printf("page %p\n", page);
            std::fflush(stdout);
            *static_cast<volatile int*>(page) = 1;
        } else if (mode == "hang") {
            std::this_thread::sleep_for(std::chrono::seconds(60));
        } else if (mode == "exit") {
            _exit(3);
        } else if (mode == "overflow") {
            Deeper(0);
        } else if (mode == "abort") {
            std::abort(); // as glibc's heap checks and std::terminate end a program
        }
        return "it failed";
    });
}

struct Case {
    const char* mode;
    const char* says; // what item 2's line holds
};

TEST(WorkerBatches, AFailingItemIsNamedWithItsStageAndTheOthersRun) {
    const Case cases[] = {
        {"crash", "item 2 (crash): crashed ("},
        {"hang", "item 2 (hang): hung (no result within 2 s) during the second step [the item's traits]"},
        {"exit", "item 2 (exit): the worker ended (exit 3) during the second step [the item's traits]"},
        {"fail", "item 2 (fail): it failed [the item's traits]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        testenv::WorkerBatches spec;
        spec.envPrefix = kPrefix;
        spec.workerTest = "WorkerBatchesWorker.DISABLED_Run";
        spec.mode = c.mode;
        spec.label = "worker batches test";
        spec.itemSeconds = 2;
        // Item 3 runs in a fresh worker after the one that ended on item 2; a failure ends the batch.
        const std::vector<std::string> failures = testenv::RunInWorkers(spec, {1, 3});
        ASSERT_EQ(failures.size(), 1u) << (failures.empty() ? "" : failures.back());
        const std::string& line = failures.front();
        EXPECT_NE(line.find(c.says), std::string::npos) << line;
        if (std::string(c.mode) == "crash") {
            EXPECT_NE(line.find(" during the second step [the item's traits]"), std::string::npos) << line;
            // The sanitizers' own handlers report there instead.
            if (!testenv::kSanitizedBuild) {
                EXPECT_NE(line.find("crashed (Segmentation fault)"), std::string::npos) << line;
                EXPECT_NE(line.find("\n    worker crashed: signal 11 (SEGV), pc 0x"), std::string::npos) << line;
            }
        }
    }
}

// A worker that crashes other ways than a plain fault: its stack overflows, or it aborts. The line
// still quotes the handler's report of the signal and the stack, the recursion's frame once
// with its count.
TEST(WorkerBatches, ACrashOfAnyKindQuotesTheHandlersReport) {
    if (testenv::kSanitizedBuild)
        GTEST_SKIP() << "the sanitizers' own handlers report there";
    const Case cases[] = {
        {"overflow", "\n    worker crashed: signal 11 (SEGV), pc 0x"},
        {"abort", "\n    worker crashed: signal 6 (ABRT), pc 0x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        testenv::WorkerBatches spec;
        spec.envPrefix = kPrefix;
        spec.workerTest = "WorkerBatchesWorker.DISABLED_Run";
        spec.mode = c.mode;
        spec.label = "worker batches test";
        spec.itemSeconds = 20;
        const std::vector<std::string> failures = testenv::RunInWorkers(spec, {1, 3});
        ASSERT_EQ(failures.size(), 1u) << (failures.empty() ? "" : failures.back());
        const std::string& line = failures.front();
        EXPECT_NE(line.find("item 2 (" + std::string(c.mode) + "): crashed ("), std::string::npos) << line;
        EXPECT_NE(line.find(" during the second step [the item's traits]"), std::string::npos) << line;
        EXPECT_NE(line.find(c.says), std::string::npos) << line;
        if (std::string(c.mode) == "overflow")
            EXPECT_NE(line.find(" times)"), std::string::npos) << line;
    }
}

} // namespace
