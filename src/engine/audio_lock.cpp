// The engine's audio lock as builds let it go: the triggers a build announces are sent once this
// thread no longer holds it.
#include <algorithm>
#include <vector>

#include "engine/synth.h"
#include "model/inst.h"
#include "model/inst_output.h"

namespace {

// An engine's builds being announced by this thread, innermost engine first. A wave of the
// announcement may build again, and that build announces again: both wait here for the end of
// the round instead of running inside it, so that a build whose announcement asks for a build
// (a Code output into Bus Create's names) ends instead of nesting for ever. Each entry stands
// while its rounds run, and leaves the list whichever way they end.
struct Announcement;
thread_local Announcement* t_announcing = nullptr;
struct Announcement {
    explicit Announcement(CSynth* s) : synth(s), outer(t_announcing) { t_announcing = this; }
    ~Announcement() { t_announcing = outer; }
    Announcement(const Announcement&) = delete;
    Announcement& operator=(const Announcement&) = delete;
    CSynth* synth;
    std::vector<CInstOutput*> due;  // the round being sent
    std::vector<CInstOutput*> next; // asked during the round
    bool inRound = false;
    bool buildAsked = false;
    bool releaseVoices = false;
    Announcement* outer;
};

Announcement* AnnouncingFor(const CSynth* synth) {
    for (Announcement* a = t_announcing; a; a = a->outer)
        if (a->synth == synth)
            return a;
    return nullptr;
}

void Merge(std::vector<CInstOutput*>& into, const std::vector<CInstOutput*>& outputs) {
    for (CInstOutput* o : outputs)
        if (o && std::find(into.begin(), into.end(), o) == into.end())
            into.push_back(o);
}

// Sends the outputs' triggers: the builds' announcement, then one more round at most with what
// it asked for, after one more build when it asked for builds. A build the last round asks for
// still runs, so the program is the schematic's, but what it announces is dropped: a build and
// its announcement that keep asking for each other end there.
void Announce(CSynth& synth, std::vector<CInstOutput*> outputs) {
    if (synth.m_closing)
        return; // the engine's teardown sends no waves
    if (Announcement* running = AnnouncingFor(&synth)) {
        Merge(running->next, outputs);
        return;
    }
    Announcement a(&synth);
    a.due = std::move(outputs);
    for (int round = 0; round < 2 && !a.due.empty(); ++round) {
        a.inRound = true;
        // By index: a wave may take out a component whose output is still due (it is cleared).
        for (std::size_t i = 0; i < a.due.size(); ++i)
            if (CInstOutput* output = a.due[i])
                output->L2R_TriggerId(synth.NextTriggerId());
        a.inRound = false;
        a.due.clear();
        if (synth.m_closing)
            break;
        if (a.buildAsked) {
            a.buildAsked = false;
            synth.Recompile(a.releaseVoices);
        }
        if (round == 1)
            break;
        a.due.swap(a.next);
    }
}

} // namespace

void CSynth::Unlock() {
    // The audio thread finds the list empty and only lets go.
    if (m_triggersAfterUnlock.empty() || m_audioMutex.HeldByThisThread() != 1) {
        m_audioMutex.Unlock();
        return;
    }
    std::vector<CInstOutput*> due;
    due.swap(m_triggersAfterUnlock);
    m_audioMutex.Unlock();
    Announce(*this, std::move(due));
}

void CSynth::TriggerAfterUnlock(CInstOutput* output) {
    if (!output)
        return;
    if (m_audioMutex.HeldByThisThread() == 0) {
        Announce(*this, {output});
        return;
    }
    if (std::find(m_triggersAfterUnlock.begin(), m_triggersAfterUnlock.end(), output) ==
        m_triggersAfterUnlock.end())
        m_triggersAfterUnlock.push_back(output);
}

bool CSynth::DeferBuild(bool releaseVoices) {
    Announcement* a = AnnouncingFor(this);
    // A caller holding the audio lock needs its build before the audio thread runs again (code
    // left with no slot): it builds now, and what that build announces joins the next round.
    if (!a || !a->inRound || m_audioMutex.HeldByThisThread() != 0)
        return false;
    a->buildAsked = true;
    a->releaseVoices = a->releaseVoices || releaseVoices;
    return true;
}

void CSynth::ForgetTriggersAfterUnlock(CInst* owner) {
    auto forget = [owner](std::vector<CInstOutput*>& list) {
        for (CInstOutput*& o : list)
            if (o && o->m_pOwner == owner)
                o = nullptr;
    };
    {
        CSingleLock lock(m_audioMutex);
        forget(m_triggersAfterUnlock);
        std::erase(m_triggersAfterUnlock, nullptr);
    }
    for (Announcement* a = t_announcing; a; a = a->outer) {
        if (a->synth != this)
            continue;
        forget(a->due);
        forget(a->next);
    }
}
