// Connectors a component lends to a component inside a hidden module of its own: the inner
// component receives their messages, while they are drawn, hit and stored as the host's.
#pragma once
#include "model/inst_input.h"
#include "model/inst_output.h"

class CInstPsuedoInput : public CInstInput {
public:
    // The type is set afterwards with SetType, as for the base.
    CInstPsuedoInput(CInst* owner, CInst* visibleOwner, int x, int y, int type);
    ~CInstPsuedoInput() override = default;

    int GetX() override;
    int GetY() override;
    int GetOwnerX() override;
    int GetOwnerY() override;
    int GetXUnchecked() override;
    int GetYUnchecked() override;
    bool IsOwnedBy(CInst* component) override;
    // -1 without a visible owner.
    int GetOwnerIndex() override;

    CInst* m_pVisibleOwner; // not owned; may be null
};

class CInstPsuedoOutput : public CInstOutput {
public:
    CInstPsuedoOutput(CInst* owner, CInst* visibleOwner, int x, int y, int type);
    ~CInstPsuedoOutput() override = default;

    int GetX() override;
    int GetY() override;
    int GetOwnerX() override;
    int GetOwnerY() override;
    int GetXUnchecked() override;
    int GetYUnchecked() override;
    bool IsOwnedBy(CInst* component) override;
    int GetOwnerIndex() override;

    CInst* m_pVisibleOwner; // not owned; may be null
};

// The host hands its input 0 and output 0 over to the inner component: pseudo connectors at the
// host's offsets and types replace input 0 and output 0 of both, whose old links go. False (and
// nothing changed) when either lacks input 0 or output 0.
bool LendConnectors(CInst* host, CInst* inner);
// Before the host goes: its pseudo connectors leave its arrays; the inner component deletes them.
void ReclaimConnectors(CInst* host);
