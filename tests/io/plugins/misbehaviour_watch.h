// What the misbehaving test plug-ins report. The test owns the record and hands its address to
// the plug-in through the environment (FG_TEST_MISBEHAVIOUR_WATCH), so that it outlives the
// plug-in's library and can be read once the host has unloaded it.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

struct MisbehaviourWatch {
    // Worker: calls its thread made to the host; 1 while the thread runs; effClose received;
    // calls into the plug-in after effClose.
    std::atomic<int> hostCalls{0};
    std::atomic<int> workerRunning{0};
    std::atomic<int> closes{0};
    std::atomic<int> callsAfterClose{0};
    // Hang: the next process call stays inside (inside = 1) until release, hangMilliseconds at most.
    std::atomic<bool> hangNext{false};
    std::atomic<bool> release{false};
    // Hang: it stays inside spinning, with no point where its thread could be cancelled (as on a
    // lock of its own), instead of sleeping.
    std::atomic<bool> spin{false};
    // Hang: how long it stays inside at most.
    std::atomic<int> hangMilliseconds{20000};
    std::atomic<int> inside{0};
    std::atomic<int> processCalls{0};
    // OddChunk: effGetChunk answers chunkSize, with no pointer when chunkNull.
    std::atomic<std::intptr_t> chunkSize{0};
    std::atomic<bool> chunkNull{false};
    // Asker: 1 while a dispatcher call of the host runs inside the plug-in.
    std::atomic<int> inDispatcher{0};
    std::atomic<int> asks{0};

    static constexpr const char* kVariable = "FG_TEST_MISBEHAVIOUR_WATCH";
    // The test's side: hands this record to the plug-ins loaded from now on.
    void Publish() {
        char text[32];
        std::snprintf(text, sizeof text, "%llx",
                      static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(this)));
        setenv(kVariable, text, 1);
    }
    // The plug-in's side: the record the test published (none: a record of the plug-in's own).
    static MisbehaviourWatch* Published() {
        const char* text = std::getenv(kVariable);
        static MisbehaviourWatch own;
        return text ? reinterpret_cast<MisbehaviourWatch*>(std::strtoull(text, nullptr, 16)) : &own;
    }
};
