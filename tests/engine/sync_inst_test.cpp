/*
 * Exercises events posted to a CSyncInst and delivered to its OnSyncEvent when the queue is
 * drained. The tests post from a worker or from their own thread, call DrainSyncEvents and compare
 * the log that the recording component wrote. The component and its queued events share a counted
 * handle, m_pSyncRef, so events still queued when the component is deleted are dropped without a
 * call.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/sync_inst.h"
#include "engine/synth.h"
#include "model/inst_custom.h"
#include "support/sync_drain.h"

namespace {

// A worker-fed component: its handler records what reaches it on the GUI thread.
class CRecordingSyncInst : public CSyncInst {
public:
    CRecordingSyncInst(CSynth* synth, CInstCustom* parent, std::vector<std::string>* log)
        : CSyncInst(synth, parent, nullptr, 2, 2), m_log(log) {}
    // Writes index=value, a float being scaled by ten and cut to an int: 1.5 at index 0 gives
    // 0=15. An event that holds neither a float nor a bool leaves no entry.
    void OnSyncEvent(SyncEvent* e) override {
        if (float* f = e->GetFloat())
            m_log->push_back(std::to_string(e->m_index) + "=" + std::to_string(int(*f * 10)));
        else if (BYTE* b = e->GetBool())
            m_log->push_back(std::to_string(e->m_index) + "=" + (*b ? "true" : "false"));
    }
    std::vector<std::string>* m_log;
};

TEST(SyncInstTest, WorkerPostsReachTheComponentOnTheGuiThread) {
    CSynth synth;
    std::vector<std::string> log;
    auto* inst = new CRecordingSyncInst(&synth, synth.m_pRootModule, &log);
    // Joined before the checks, so both events are already queued when the count is read.
    std::thread([&] {
        inst->PostEvent(new SyncEventFloat(1.5f, 0));
        inst->PostEvent(new SyncEventBool(true, 3));
        inst->PostEvent(nullptr); // ignored
    }).join();
    // One reference for the component and one for each of the two queued events; the null post
    // takes none.
    EXPECT_EQ(inst->m_pSyncRef->GetRefCount(), 3);
    testenv::DrainSyncEvents();
    EXPECT_EQ(log, (std::vector<std::string>{"0=15", "3=true"}));
    EXPECT_EQ(inst->m_pSyncRef->GetRefCount(), 1);
    delete inst;
}

TEST(SyncInstTest, DeletedComponentGetsNoCalls) {
    CSynth synth;
    std::vector<std::string> log;
    auto* inst = new CRecordingSyncInst(&synth, synth.m_pRootModule, &log);
    inst->PostEvent(new SyncEventFloat(1.0f, 0));
    inst->PostEvent(new SyncEventFloat(2.0f, 0));
    delete inst;
    testenv::DrainSyncEvents(); // the handle goes with the last event
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(g_syncEventQueue.GetCount(), 0u);
}

TEST(SyncInstTest, AnswersOutliveTheComponentWithoutReachingTheQueue) {
    CSynth synth;
    std::vector<std::string> log;
    auto* inst = new CRecordingSyncInst(&synth, synth.m_pRootModule, &log);
    // Copied by value into both workers, so it stays usable after inst is gone.
    const CSyncAnswerTo to = inst->AnswerTo();
    std::thread([to] { to.Post(new SyncEventBool(true, 1)); }).join();
    testenv::DrainSyncEvents();
    EXPECT_EQ(log, (std::vector<std::string>{"1=true"}));
    delete inst;
    // Deleted unqueued: an answering thread left at the program's end meets no queue.
    const size_t queued = g_syncEventQueue.GetCount();
    std::thread([to] { to.Post(new SyncEventBool(true, 1)); }).join();
    EXPECT_EQ(g_syncEventQueue.GetCount(), queued);
    EXPECT_EQ(log.size(), 1u);
}

} // namespace
