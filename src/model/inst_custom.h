// The Module component: a component that holds a schematic of its own, and the contents that
// keep its components in array order.
#pragma once
#include <list>

#include "model/inst.h"

class CInstCustom;

class CInstCustomContents {
public:
    explicit CInstCustomContents(CInstCustom* owner) : m_pOwner(owner) {}
    // Deletes the components in array order, then the links.
    ~CInstCustomContents();
    CInstCustomContents(const CInstCustomContents&) = delete;
    CInstCustomContents& operator=(const CInstCustomContents&) = delete;

    // The component's m_index becomes its array position; returns the new count.
    int AddInst(CInst* inst);
    int GetInstCount() const { return m_insts.GetSize(); }
    CInst* GetInst(int i) const { return static_cast<CInst*>(m_insts.GetAt(i)); }

    CInstCustom* m_pOwner;
    CObArray m_links; // CLink*
    CObArray m_insts; // CInst*, position = m_index
};

class CInstCustom : public CInst {
public:
    // A module builds its outer connectors from its module inputs and outputs, not from its symbol.
    CInstCustom(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstCustom() override;
    const char* GetRuntimeClassName() const override { return "CInstCustom"; }

    CSynth* GetSynth() override { return m_pSynth; }
    bool IsModule() override { return true; }

    // The component factory: a new component of the type at (x, y), not yet in any contents;
    // null for type ids without a class.
    CInst* CreateInstance(CSynth* synth, CInstCustom* parent, WORD typeId, BYTE x, BYTE y);
    using InstanceFactory = CInst* (*)(CInstCustom* target, CSynth* synth, CInstCustom* parent, WORD typeId,
                                       BYTE x, BYTE y);
    // Installs the factory (the catalogue does at start-up); returns the one it replaces.
    static InstanceFactory SetInstanceFactory(InstanceFactory factory);

    CInstCustomContents* GetContents() const { return m_pContents; }
    int GetInstCount() const { return m_pContents->GetInstCount(); }

    CSynth* m_pSynth;
    std::list<CInst*> m_registered; // components that joined with RegisterWithModule
    CInstCustomContents* m_pContents;
};
