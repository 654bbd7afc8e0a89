/*
 * Lets one thread run a list of hooks per block while another edits the list, with an atomic word
 * in the run record showing where the run stands. Run claims the record, picks each hook under the
 * mutex and calls it with the mutex released. Remove and Hold change a list first, then WaitOut
 * polls the word until the run is elsewhere. GiveUp ends a wait that lasts too long by marking the
 * word and swapping in a new record, and Run finds the mark when its hook returns.
 */
#include "engine/block_hooks.h"

#include <algorithm>
#include <thread>

#include "model/inst.h"
#include "platform/base/kept_for_good.h"

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t Now() {
    return Clock::now().time_since_epoch().count();
}

std::uintptr_t WordOf(CInst* hook) {
    return reinterpret_cast<std::uintptr_t>(hook);
}

// Alignment of 8 leaves bits 0 to 2 of an address clear for the flags 1, 2 and 4: a hook at 0x1000
// reads 0x1000 while inside, 0x1004 while finishing and 0x1001 once given up.
static_assert(alignof(CInst) >= 8, "the low bits of a hook's address carry the run's state");

void EraseEvery(std::vector<CInst*>& list, CInst* hook) {
    list.erase(std::remove(list.begin(), list.end(), hook), list.end());
}

} // namespace

CBlockHooks::CBlockHooks() : m_run(new RunRecord) {}

CBlockHooks::~CBlockHooks() {
    RemoveAll();
    RunRecord* run = m_run.load();
    const auto end = Clock::now() + kAnswerBound;
    for (;;) {
        const std::uintptr_t word = run->word.load();
        if (word == 0)
            break;
        if (Clock::now() >= end && GiveUp(word)) {
            delete m_run.load(); // the run keeps its own record; no run takes the new one
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    delete run;
}

void CBlockHooks::Add(CInst* hook) {
    if (!hook)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hooks.push_back(hook);
}

void CBlockHooks::AddOnce(const std::vector<CInst*>& hooks, bool replace) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (replace)
        m_hooks.clear();
    for (CInst* hook : hooks) {
        if (hook && std::find(m_hooks.begin(), m_hooks.end(), hook) == m_hooks.end())
            m_hooks.push_back(hook);
    }
}

void CBlockHooks::Forget(CInst* hook) {
    std::lock_guard<std::mutex> lock(m_mutex);
    EraseEvery(m_hooks, hook);
}

bool CBlockHooks::Remove(CInst* hook) {
    Forget(hook);
    return WaitOut(hook, false);
}

void CBlockHooks::RemoveAll() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hooks.clear();
}

// The hook keeps its place in m_hooks. Each call adds one entry to m_held and Resume takes out
// one, so two holds need two resumes.
bool CBlockHooks::Hold(CInst* hook) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held.push_back(hook);
    }
    return WaitOut(hook, false);
}

void CBlockHooks::Resume(CInst* hook) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = std::find(m_held.begin(), m_held.end(), hook);
    if (it != m_held.end())
        m_held.erase(it);
}

std::vector<CInst*> CBlockHooks::Entries() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_hooks;
}

CInst* CBlockHooks::Inside() const {
    const std::uintptr_t word = m_run.load()->word.load();
    return word == 0 || word == kBetween ? nullptr
                                         : reinterpret_cast<CInst*>(word & ~(kGivenUp | kFinishing));
}

CInst* CBlockHooks::GiveUpHung() {
    CInst* hook = Inside();
    return hook && !WaitOut(hook, true) ? hook : nullptr;
}

bool CBlockHooks::GiveUp(std::uintptr_t word) {
    RunRecord* run = m_run.load();
    // The exchange fails if the run has moved on since word was read, so a hook that has just
    // returned is not given up. On success the old record is kept, since the run still points to
    // it, and the next Run loads the new one.
    if (!run->word.compare_exchange_strong(word, word | kGivenUp))
        return false;
    KeepForGood(run);
    m_run.store(new RunRecord);
    return true;
}

bool CBlockHooks::WaitOut(CInst* hook, bool sinceEntry) {
    if (!hook)
        return true;
    const std::int64_t start = Now();
    const std::int64_t bound = std::chrono::duration_cast<Clock::duration>(kAnswerBound).count();
    for (;;) {
        RunRecord* run = m_run.load();
        const std::uintptr_t word = run->word.load();
        if ((word & ~kFinishing) != WordOf(hook))
            return true;
        // A run past the hook's ProcessBlock is not given up: it is about to leave.
        const std::int64_t from = sinceEntry ? std::min(run->since.load(), start) : start;
        // With sinceEntry, a hook entered 1.5 s ago has about 0.5 s left; otherwise it has the
        // full 2 s from the call.
        if (word == WordOf(hook) && Now() - from >= bound && GiveUp(word)) {
            hook->BlockHookGivenUp();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool CBlockHooks::Run(unsigned frames) {
    RunRecord* run = m_run.load();
    std::uintptr_t idle = 0;
    if (!run->word.compare_exchange_strong(idle, kBetween))
        return true;
    for (size_t i = 0;; ++i) {
        CInst* hook = nullptr;
        {
            std::unique_lock<std::mutex> lock(m_mutex, std::try_to_lock);
            if (!lock)
                break;
            while (i < m_hooks.size() && std::find(m_held.begin(), m_held.end(), m_hooks[i]) != m_held.end())
                ++i;
            if (i >= m_hooks.size())
                break;
            hook = m_hooks[i];
            // Published before the mutex is released: whoever then takes the hook off the list is
            // sure to see the run inside it.
            run->since.store(Now());
            run->word.store(WordOf(hook));
        }
        hook->ProcessBlock(frames);
        // Given up meanwhile: the record is this run's alone, the hook and the list may be gone.
        std::uintptr_t inside = WordOf(hook);
        if (!run->word.compare_exchange_strong(inside, inside | kFinishing))
            return false;
        // WaitOut masks kFinishing, so a removal still waits here until the word goes back to
        // kBetween.
        hook->AudioBlockDone();
        run->word.store(kBetween);
    }
    run->word.store(0);
    return true;
}
