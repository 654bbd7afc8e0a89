// The mouse holder of the engine and the components that go away while holding it.
#include <algorithm>
#include <vector>

#include "engine/drag_holder.h"
#include "engine/synth.h"
#include "model/inst.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"

namespace {

// c itself, or a module that holds it at any depth.
bool IsOrContains(CInst* c, CInst* holder) {
    for (CInst* i = holder; i; i = i->GetParent())
        if (i == c)
            return true;
    return false;
}

} // namespace

void CSynth::QueuePanelRebuild(CInst* c) {
    if (!c)
        return;
    if (std::find(m_panelRebuildQueue.begin(), m_panelRebuildQueue.end(), c) == m_panelRebuildQueue.end())
        m_panelRebuildQueue.push_back(c);
    m_bPanelRebuildPending = 1;
}

void CSynth::SetModified(bool modified) {
    m_bModified = modified ? 1 : 0;
    if (m_onModified)
        m_onModified(modified);
}

void CSynth::ForgetMouseHolder(CInst* c) {
    if (!c)
        return;
    std::erase_if(m_panelRebuildQueue, [c](CInst* queued) { return IsOrContains(c, queued); });
    if (m_pMouseCapture && IsOrContains(c, m_pMouseCapture)) {
        m_pMouseCapture = nullptr;
        ReleaseMouseCapture();
    }
    // Drags held inside a module taken out end as the window would end them: the module may be
    // put back (undo) and its components must take presses again.
    std::vector<CInst*> ended;
    for (CInst* held : m_mouseDragComponents)
        if (IsOrContains(c, held) && std::find(ended.begin(), ended.end(), held) == ended.end())
            ended.push_back(held);
    m_mouseDragComponents.remove_if([c](CInst* held) { return IsOrContains(c, held); });
    for (CInst* held : ended)
        if (auto* holder = dynamic_cast<IDragHolder*>(held))
            holder->EndHeldDrag();
    if (m_pMouseModule && IsOrContains(c, m_pMouseModule))
        m_pMouseModule = nullptr;
    if (m_pView)
        m_pView->ComponentRemoved(c);
}

void CSynth::EndDrags() {
    if (m_mouseDragComponents.empty())
        return;
    std::vector<CInst*> held(m_mouseDragComponents.begin(), m_mouseDragComponents.end());
    m_mouseDragComponents.clear();
    m_pMouseCapture = nullptr;
    std::vector<CInst*> done;
    for (CInst* c : held) {
        // A component listed twice ends once.
        if (std::find(done.begin(), done.end(), c) != done.end())
            continue;
        done.push_back(c);
        if (auto* holder = dynamic_cast<IDragHolder*>(c))
            holder->EndHeldDrag();
        else if (c->GetInputCount() > 0)
            c->GetInput(0)->R2L_ReleaseMouse(NextTriggerId());
    }
    m_mouseDragComponents.clear();
    m_pMouseCapture = nullptr;
}
