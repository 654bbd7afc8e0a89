#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/synth.h"

namespace {

std::vector<std::string>* g_violations = nullptr;

class LockOrderTest : public testing::Test {
protected:
    void SetUp() override {
        g_violations = &violations;
        saved = SetLockOrderHandler([](const CMutex& taken, const CMutex& held) {
            g_violations->push_back(std::string(taken.Name()) + " inside " + held.Name());
        });
    }
    void TearDown() override { SetLockOrderHandler(saved); }
    CSynth synth;
    std::vector<std::string> violations;
    LockOrderHandler saved = nullptr;
};

TEST_F(LockOrderTest, NestedLockingOnOneThread) {
    synth.Lock();
    synth.Lock();
    synth.LockFromComponent();
    EXPECT_EQ(synth.m_audioMutex.HeldByThisThread(), 3);
    synth.UnlockFromComponent();
    synth.Unlock();
    EXPECT_EQ(synth.m_audioMutex.HeldByThisThread(), 1);

    // Still held once: another thread cannot take it.
    bool otherGot = true;
    std::thread([&] { otherGot = synth.TryLock(); }).join();
    EXPECT_FALSE(otherGot);
    synth.Unlock();
    std::thread([&] {
        otherGot = synth.TryLock();
        if (otherGot)
            synth.Unlock();
    }).join();
    EXPECT_TRUE(otherGot);
    EXPECT_TRUE(violations.empty());
}

TEST_F(LockOrderTest, OuterBeforeInnerIsAccepted) {
    // The view lock comes first: it is taken inside the propagation lock, which every wave takes
    // before the engine's own locks.
    synth.LockView();
    synth.LockBlock();
    synth.Lock();
    synth.LockBlock(); // already held: re-entry is not a new acquisition
    synth.UnlockBlock();
    synth.LockArrays(); // the array lock stands outside the order
    synth.UnlockArrays();
    synth.Unlock();
    synth.UnlockBlock();
    synth.UnlockView();
    EXPECT_TRUE(violations.empty());
}

TEST_F(LockOrderTest, OuterInsideInnerIsCaught) {
    synth.Lock();
    synth.LockBlock();
    synth.UnlockBlock();
    synth.Unlock();
    EXPECT_EQ(violations, std::vector<std::string>{"block inside audio"});

    // Another engine's outer lock inside this engine's inner lock is caught too.
    CSynth other;
    violations.clear();
    synth.Lock();
    other.LockBlock();
    other.UnlockBlock();
    synth.Unlock();
    EXPECT_EQ(violations.size(), 1u);
}

TEST_F(LockOrderTest, TheRecordIsPerThread) {
    synth.Lock();
    std::atomic<bool> blockTaken{false};
    std::thread([&] {
        synth.LockBlock(); // this thread holds nothing
        blockTaken = true;
        synth.UnlockBlock();
    }).join();
    synth.Unlock();
    EXPECT_TRUE(blockTaken);
    EXPECT_TRUE(violations.empty());
}

} // namespace
