// The mouse holder of the engine and the components that go away while holding it.
#include "engine/synth.h"
#include "model/inst.h"
#include "model/inst_custom.h"

namespace {

// c itself, or a module that holds it at any depth.
bool IsOrContains(CInst* c, CInst* holder) {
    for (CInst* i = holder; i; i = i->GetParent())
        if (i == c)
            return true;
    return false;
}

} // namespace

void CSynth::ForgetMouseHolder(CInst* c) {
    if (!c)
        return;
    if (m_pMouseCapture && IsOrContains(c, m_pMouseCapture)) {
        m_pMouseCapture = nullptr;
        ReleaseMouseCapture();
    }
    if (m_pMouseModule && IsOrContains(c, m_pMouseModule))
        m_pMouseModule = nullptr;
    if (m_pView)
        m_pView->ComponentRemoved(c);
}
