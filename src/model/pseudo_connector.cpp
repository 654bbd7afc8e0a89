/*
 * Gives two components one shared pair of connectors: m_pOwner is the inner component, while
 * position and owner index come from m_pVisibleOwner, the host. LendConnectors builds the pair
 * from the host's input 0 and output 0 and puts the same two objects into the arrays of both
 * components. ReclaimConnectors takes them out of the host's arrays again and has to run while the
 * host still exists.
 */
#include "model/pseudo_connector.h"

#include "model/inst.h"

// ==== CInstPsuedoInput ========================================================================

CInstPsuedoInput::CInstPsuedoInput(CInst* owner, CInst* visibleOwner, int x, int y, int type)
    : CInstInput(owner, x, y, type), m_pVisibleOwner(visibleOwner) {}

// m_x is an offset from the host, so moving the host moves the connector with nothing to update: a
// host at 40 and an offset of 6 give 46. Without a host the bare offset is returned.
int CInstPsuedoInput::GetX() {
    return m_pVisibleOwner ? m_pVisibleOwner->m_x + m_x : m_x;
}

int CInstPsuedoInput::GetY() {
    return m_pVisibleOwner ? m_pVisibleOwner->m_y + m_y : m_y;
}

int CInstPsuedoInput::GetOwnerX() {
    return m_pVisibleOwner ? m_pVisibleOwner->m_x : 0;
}

int CInstPsuedoInput::GetOwnerY() {
    return m_pVisibleOwner ? m_pVisibleOwner->m_y : 0;
}

int CInstPsuedoInput::GetXUnchecked() {
    return GetX();
}

int CInstPsuedoInput::GetYUnchecked() {
    return GetY();
}

// Both components count as owner. Null matches nothing, even when m_pVisibleOwner is null too.
bool CInstPsuedoInput::IsOwnedBy(CInst* component) {
    return component && (component == m_pOwner || component == m_pVisibleOwner);
}

int CInstPsuedoInput::GetOwnerIndex() {
    return m_pVisibleOwner ? m_pVisibleOwner->m_index : -1;
}

// ==== CInstPsuedoOutput =======================================================================

CInstPsuedoOutput::CInstPsuedoOutput(CInst* owner, CInst* visibleOwner, int x, int y, int type)
    : CInstOutput(owner, x, y, type), m_pVisibleOwner(visibleOwner) {}

// Without a host this gives 1, unlike the input's GetX and unlike GetXUnchecked, which fall back
// to the offset.
int CInstPsuedoOutput::GetX() {
    return m_pVisibleOwner ? m_pVisibleOwner->m_x + m_x : 1;
}

int CInstPsuedoOutput::GetY() {
    return m_pVisibleOwner ? m_pVisibleOwner->m_y + m_y : 1;
}

int CInstPsuedoOutput::GetOwnerX() {
    return m_pVisibleOwner ? m_pVisibleOwner->m_x : 0;
}

int CInstPsuedoOutput::GetOwnerY() {
    return m_pVisibleOwner ? m_pVisibleOwner->m_y : 0;
}

int CInstPsuedoOutput::GetXUnchecked() {
    return m_pVisibleOwner ? m_pVisibleOwner->m_x + m_x : m_x;
}

int CInstPsuedoOutput::GetYUnchecked() {
    return m_pVisibleOwner ? m_pVisibleOwner->m_y + m_y : m_y;
}

bool CInstPsuedoOutput::IsOwnedBy(CInst* component) {
    return component && (component == m_pOwner || component == m_pVisibleOwner);
}

int CInstPsuedoOutput::GetOwnerIndex() {
    return m_pVisibleOwner ? m_pVisibleOwner->m_index : -1;
}

// ==== Handing over ============================================================================

bool LendConnectors(CInst* host, CInst* inner) {
    if (!host || !inner || host->GetInputCount() < 1 || host->GetOutputCount() < 1 ||
        inner->GetInputCount() < 1 || inner->GetOutputCount() < 1)
        return false;
    CInstInput* hostIn = host->GetInput(0);
    CInstOutput* hostOut = host->GetOutput(0);
    // Offsets and types are copied while the host's own connectors still exist; they are deleted
    // further down.
    auto* in = new CInstPsuedoInput(inner, host, hostIn->m_x, hostIn->m_y, hostIn->GetType());
    in->SetType(hostIn->GetType());
    auto* out = new CInstPsuedoOutput(inner, host, hostOut->m_x, hostOut->m_y, hostOut->GetType());
    out->SetType(hostOut->GetType());

    // Deleting a connector takes its links along.
    delete hostIn;
    delete hostOut;
    delete inner->GetInput(0);
    delete inner->GetOutput(0);
    in->m_index = 0;
    out->m_index = 0;
    // Each object now stands at place 0 of two arrays, so its single m_index holds for both.
    host->m_inputs.SetAt(0, in);
    inner->m_inputs.SetAt(0, in);
    host->m_outputs.SetAt(0, out);
    inner->m_outputs.SetAt(0, out);
    return true;
}

void ReclaimConnectors(CInst* host) {
    if (!host)
        return;
    // Runs from the end because RemoveAt moves later entries down; counting up would step over the
    // one that slides into the freed place. Connectors lent to this component by another host have
    // a different visible owner and stay.
    for (int i = host->GetInputCount() - 1; i >= 0; --i) {
        auto* in = dynamic_cast<CInstPsuedoInput*>(host->GetInput(i));
        if (in && in->m_pVisibleOwner == host)
            host->m_inputs.RemoveAt(i);
    }
    for (int i = host->GetOutputCount() - 1; i >= 0; --i) {
        auto* out = dynamic_cast<CInstPsuedoOutput*>(host->GetOutput(i));
        if (out && out->m_pVisibleOwner == host)
            host->m_outputs.RemoveAt(i);
    }
}
