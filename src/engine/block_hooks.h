// The engine's per-block hooks (the plug-ins it runs at the start of every audio block). They are
// added and removed on the GUI thread and run on the audio thread before the engine's locks are
// taken: no lock the GUI thread needs is held while the audio thread is inside a plug-in. Every
// wait of the GUI thread for the audio thread to leave a hook has a bound; a hook the audio thread
// stays in past it is given up: the GUI thread goes on, and should the audio thread come back, it
// touches nothing of the hook, the list or the engine any more.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

class CInst;

class CBlockHooks {
public:
    // How long the GUI thread waits for the audio thread to leave a hook.
    static constexpr std::chrono::milliseconds kAnswerBound{2000};

    CBlockHooks();
    // A run still inside a hook after the bound keeps what it uses: the list's run record.
    ~CBlockHooks();
    CBlockHooks(const CBlockHooks&) = delete;
    CBlockHooks& operator=(const CBlockHooks&) = delete;

    // ---- GUI thread ----
    // Listed again for every call (a hook listed twice runs twice); null is ignored.
    void Add(CInst* hook);
    // Each listed unless it is already; with replace, in place of the whole list at once.
    void AddOnce(const std::vector<CInst*>& hooks, bool replace);
    // Takes every entry of the hook out, then waits, at most the bound, while the audio thread is
    // inside it. False when it still is: the hook is given up (CInst::BlockHookGivenUp), and what
    // the audio thread uses inside it must outlive the hook.
    bool Remove(CInst* hook);
    // Takes every entry out without waiting (the hook's own removal waits).
    void Forget(CInst* hook);
    void RemoveAll();
    // Keeps the hook out of the blocks until Resume, as Remove does (false: given up); for calls
    // into a plug-in that must not meet its processing.
    bool Hold(CInst* hook);
    void Resume(CInst* hook);
    std::vector<CInst*> Entries() const;
    // A hook the audio thread has been inside for the bound: given up and returned, after waiting
    // for the run to leave it at most that long. Null when the audio thread is inside none.
    CInst* GiveUpHung();
    // The hook the audio thread is inside now (null when none); for messages and tests.
    CInst* Inside() const;

    // ---- Audio thread ----
    // Runs every hook not held, in list order, and never waits: while the GUI thread changes the
    // list the rest of the hooks skip this block, and so does a run while another is on. False
    // when a hook was given up while the thread was inside it: the caller then touches nothing of
    // the engine and ends its block.
    bool Run(unsigned frames);

private:
    // One run's state; a run the GUI thread gave up keeps its record, and a new one takes over.
    struct RunRecord {
        // 0 no run, kBetween between hooks, else the hook it is inside (| kGivenUp: given up;
        // | kFinishing: back from its ProcessBlock, in its AudioBlockDone).
        std::atomic<std::uintptr_t> word{0};
        std::atomic<std::int64_t> since{0}; // steady-clock ticks at which it entered that hook
    };
    static constexpr std::uintptr_t kGivenUp = 1;
    static constexpr std::uintptr_t kBetween = 2;
    static constexpr std::uintptr_t kFinishing = 4;

    // Waits for the run to leave the hook, then true; gives it up (false) once the bound has passed,
    // counted from now or, with sinceEntry, from when the run entered the hook.
    bool WaitOut(CInst* hook, bool sinceEntry);
    // Gives up the hook the current run is inside (word): true when the run had not left it.
    bool GiveUp(std::uintptr_t word);

    mutable std::mutex m_mutex; // the lists; never held by the audio thread inside a hook
    std::vector<CInst*> m_hooks;
    std::vector<CInst*> m_held;
    std::atomic<RunRecord*> m_run;
};
