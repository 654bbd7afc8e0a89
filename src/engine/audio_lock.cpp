// The engine's audio lock as builds let it go: the triggers a build announces are sent once this
// thread no longer holds it.
#include <algorithm>
#include <vector>

#include "engine/synth.h"
#include "model/inst.h"
#include "model/inst_output.h"

namespace {

// The lists of triggers this thread is sending after a release, innermost first: a wave sent from
// one may delete a component whose trigger is still due. Each entry stands while its sends run,
// and leaves the list whichever way they end.
struct SendingTriggers;
thread_local SendingTriggers* t_sending = nullptr;
struct SendingTriggers {
    explicit SendingTriggers(std::vector<CInstOutput*>* list) : due(list), outer(t_sending) {
        t_sending = this;
    }
    ~SendingTriggers() { t_sending = outer; }
    SendingTriggers(const SendingTriggers&) = delete;
    SendingTriggers& operator=(const SendingTriggers&) = delete;
    std::vector<CInstOutput*>* due;
    SendingTriggers* outer;
};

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
    if (m_closing)
        return; // the engine's teardown sends no waves
    SendingTriggers sending(&due);
    for (std::size_t i = 0; i < due.size(); ++i)
        if (CInstOutput* output = due[i])
            output->L2R_TriggerId(NextTriggerId());
}

void CSynth::TriggerAfterUnlock(CInstOutput* output) {
    if (!output)
        return;
    if (m_audioMutex.HeldByThisThread() == 0) {
        output->L2R_TriggerId(NextTriggerId());
        return;
    }
    if (std::find(m_triggersAfterUnlock.begin(), m_triggersAfterUnlock.end(), output) ==
        m_triggersAfterUnlock.end())
        m_triggersAfterUnlock.push_back(output);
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
    for (SendingTriggers* s = t_sending; s; s = s->outer)
        forget(*s->due);
}
