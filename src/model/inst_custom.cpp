#include "model/inst_custom.h"

namespace {

CInstCustom::InstanceFactory g_instanceFactory = nullptr;

} // namespace

CInstCustomContents::~CInstCustomContents() {
    for (CObject* o : m_insts)
        delete o;
    m_insts.RemoveAll();
    for (CObject* o : m_links)
        delete o;
    m_links.RemoveAll();
}

int CInstCustomContents::AddInst(CInst* inst) {
    if (!inst)
        return GetInstCount();
    inst->m_index = short(GetInstCount());
    m_insts.Add(inst);
    return GetInstCount();
}

CInstCustom::CInstCustom(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y), m_pSynth(synth), m_pContents(new CInstCustomContents(this)) {}

CInstCustom::~CInstCustom() {
    delete m_pContents;
    m_pContents = nullptr;
}

CInst* CInstCustom::CreateInstance(CSynth* synth, CInstCustom* parent, WORD typeId, BYTE x, BYTE y) {
    return g_instanceFactory ? g_instanceFactory(this, synth, parent, typeId, x, y) : nullptr;
}

CInstCustom::InstanceFactory CInstCustom::SetInstanceFactory(InstanceFactory factory) {
    InstanceFactory previous = g_instanceFactory;
    g_instanceFactory = factory;
    return previous;
}
