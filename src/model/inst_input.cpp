#include "model/inst_input.h"

#include "model/connector_def.h"
#include "model/glyphs.h"
#include "model/inst.h"
#include "model/symbol.h"

void CSymbol::CreateInputs(CInst* owner, CObArray* inputs) {
    if (!inputs)
        return;
    for (CObject* o : m_inputs) {
        auto* def = static_cast<CSymbInput*>(o);
        auto* in = new CInstInput(owner, def->GetGridX(), def->GetGridY(), def->m_type);
        in->m_pDef = def;
        inputs->Add(in);
    }
}

CInstInput::CInstInput(CInst* owner, int x, int y, int type) : m_pOwner(owner), m_x(short(x)), m_y(short(y)) {
    (void)type;
}

CInstInput::~CInstInput() {
    // The links that end here belong to the module's contents, which take them away first.
    m_links.RemoveAll();
}

int CInstInput::GetX() {
    return m_pOwner ? m_pOwner->m_x + m_x : m_x;
}
int CInstInput::GetY() {
    return m_pOwner ? m_pOwner->m_y + m_y : m_y;
}
int CInstInput::GetOwnerX() {
    return m_pOwner ? m_pOwner->m_x : 0;
}
int CInstInput::GetOwnerY() {
    return m_pOwner ? m_pOwner->m_y : 0;
}
int CInstInput::GetXUnchecked() {
    return m_pOwner->m_x + m_x;
}
int CInstInput::GetYUnchecked() {
    return m_pOwner->m_y + m_y;
}
int CInstInput::GetOwnerIndex() {
    return m_pOwner ? m_pOwner->m_index : -1;
}

int CInstInput::GetType() const {
    return m_pDef ? m_pDef->m_type : 0;
}

void CInstInput::SetType(int type) {
    m_prevType = short(GetType());
    m_pDef = GetInputPrototype(type);
}

CString CInstInput::GetLabel() const {
    if (!m_label.IsEmpty())
        return m_label;
    const CSymbol* symbol = m_pOwner ? m_pOwner->m_pSymbol : nullptr;
    if (symbol && m_index < symbol->GetInputCount())
        return symbol->GetInput(m_index)->m_label;
    return CString();
}

int CInstInput::GetGlyphKind() const {
    return m_pDef && m_pDef->m_pGlyph ? m_pDef->m_pGlyph->m_glyphIndex : 0;
}

bool CInstInput::GetLinkColour(int& a, int& r, int& g, int& b) const {
    return m_pDef && m_pDef->m_pGlyph && m_pDef->m_pGlyph->GetLinkColour(a, r, g, b);
}

CLink* CInstInput::GetLink(int i) const {
    return reinterpret_cast<CLink*>(m_links.GetAt(i));
}

// Links are taken off and put back by the link code; an input without links has nothing to do.
void CInstInput::DetachLinks() {}
void CInstInput::ReattachLinks() {}
void CInstInput::R2L_SetInOutType(int id, int type) {
    (void)id, (void)type;
}

void CInstInput::DrawGlyph(gfx::Graphics* g, float zoom, float ownerX, float ownerY) const {
    if (m_pDef)
        m_pDef->DrawGlyph(g, zoom, ownerX + float(m_x), ownerY + float(m_y));
}

void CInstInput::DrawGlyphShadow(gfx::Graphics* g, float zoom, float ownerX, float ownerY) const {
    if (m_pDef)
        m_pDef->DrawGlyphShadow(g, zoom, int(ownerX + 0.5f) + m_x, int(ownerY + 0.5f) + m_y);
}

int CInstInput::L2R_QueryResult(int id) {
    const int type = GetType();
    if (type != 20 && type != 0)
        return type;
    return m_pOwner ? m_pOwner->L2R_QueryResult(id, m_index) : 0;
}

// Pushes: the owner hears them with this input's index.
#define TO_OWNER(call)                                                                                       \
    do {                                                                                                     \
        if (m_pOwner)                                                                                        \
            m_pOwner->call;                                                                                  \
    } while (0)

void CInstInput::L2R_TriggerId(int id) {
    TO_OWNER(L2R_TriggerId(id, int(m_index)));
}
void CInstInput::L2R_TriggerId(int id, CMidiMessage* message) {
    TO_OWNER(L2R_TriggerId(id, message, int(m_index)));
}
void CInstInput::L2R_TriggerId(int id, MouseEventRecord* record) {
    TO_OWNER(L2R_TriggerId(id, record, int(m_index)));
}
void CInstInput::L2R_TriggerId(int id, gfx::Graphics* g, float x, float y, float scale, CInst* drawRecord,
                               int extra) {
    TO_OWNER(L2R_TriggerId(id, g, x, y, scale, int(m_index), drawRecord, extra));
}
bool CInstInput::L2R_TriggerId(BYTE kind, CObject* object, float x, float y) {
    return m_pOwner && m_pOwner->L2R_TriggerId(kind, object, x, y, int(m_index));
}
void CInstInput::L2R_TriggerId(int id, int value, int type) {
    TO_OWNER(L2R_TriggerId(id, value, type, int(m_index)));
}
void CInstInput::L2R_BusTriggerId(CString bus, int id) {
    TO_OWNER(L2R_BusTriggerId(bus, id, m_index));
}
void CInstInput::L2R_MidiAllNotesOff(int id) {
    TO_OWNER(L2R_MidiAllNotesOff(id, m_index));
}
void CInstInput::L2R_SendData(int id, const CString& data) {
    TO_OWNER(L2R_SendData(id, data, int(m_index)));
}
void CInstInput::L2R_SendData(int id, const CString& data, int value) {
    TO_OWNER(L2R_SendData(id, data, value, int(m_index)));
}
void CInstInput::L2R_GetGuiInsts(int id, CPtrArray* list) {
    TO_OWNER(L2R_GetGuiInsts(id, list, m_index));
}
void CInstInput::L2R_GetPresetInsts(CPtrArray* list) {
    TO_OWNER(L2R_GetPresetInsts(list, m_index));
}
void CInstInput::L2R_SetVstParameter(int index, int value, float fvalue) {
    TO_OWNER(L2R_SetVstParameter(index, value, fvalue, m_index));
}
void CInstInput::L2R_SetNProgs(int count) {
    TO_OWNER(L2R_SetNProgs(count, int(m_index)));
}
void CInstInput::L2R_SetNProgs(CPresetRecord* record) {
    TO_OWNER(L2R_SetNProgs(record, int(m_index)));
}
void CInstInput::L2R_SetCurrentProg(int program, BYTE flag) {
    TO_OWNER(L2R_SetCurrentProg(program, m_index, flag));
}
void CInstInput::L2R_SaveCurrentProg() {
    TO_OWNER(L2R_SaveCurrentProg(m_index));
}
void CInstInput::L2R_SetLock(BYTE lock) {
    TO_OWNER(L2R_SetLock(lock, m_index));
}
CRule* CInstInput::L2R_GetRule(int id) {
    return m_pOwner ? m_pOwner->L2R_GetRule(id, m_index) : nullptr;
}
void CInstInput::L2R_ReLink(int id) {
    TO_OWNER(L2R_ReLink(id, int(m_index)));
}
void CInstInput::L2R_ReLink(unsigned id) {
    TO_OWNER(L2R_ReLink(id, int(m_index)));
}
void CInstInput::L2R_RebindStreamInput(CInst* upstream) {
    TO_OWNER(L2R_RebindStreamInput(upstream, m_index));
}
void CInstInput::L2R_DataChange(int id) {
    TO_OWNER(L2R_DataChange(id, m_index));
}
void CInstInput::L2R_BusReLink(CString bus, int id) {
    TO_OWNER(L2R_BusReLink(bus, id, m_index));
}
void CInstInput::L2R_BusOffsetChange(int id, CString bus) {
    TO_OWNER(L2R_BusOffsetChange(id, bus, m_index));
}
void CInstInput::L2R_GetWirelessOuts(int id, CPtrArray* list) {
    TO_OWNER(L2R_GetWirelessOuts(id, list, m_index));
}
int CInstInput::L2R_GetMouseCursor(int id, float x, float y) {
    return m_pOwner ? m_pOwner->L2R_GetMouseCursor(id, m_index, x, y) : -1;
}
void CInstInput::L2R_ViewAreaChanged(int id) {
    TO_OWNER(L2R_ViewAreaChanged(id, m_index));
}
void CInstInput::L2R_RelinkInLinksChanged(int id) {
    TO_OWNER(L2R_RelinkInLinksChanged(id, m_index));
}
void CInstInput::L2R_DataBaseLoop(int id, CRecordset* records) {
    TO_OWNER(L2R_DataBaseLoop(id, records, m_index));
}
bool CInstInput::L2R_AmIRunning(int id) {
    return m_pOwner && m_pOwner->L2R_AmIRunning(id, m_index);
}
int CInstInput::L2R_BusQueryResult(CString bus, int id) {
    return m_pOwner ? m_pOwner->L2R_BusQueryResult(bus, id, m_index) : 0;
}
void CInstInput::L2R_VoiceNew(int id, int voice, BYTE note, BYTE velocity, void* tag, CInst* owner) {
    TO_OWNER(L2R_VoiceNew(id, voice, note, velocity, tag, owner, m_index));
}
void CInstInput::L2R_VoiceAttack(int id, int voice, BYTE note, BYTE velocity, void* tag) {
    TO_OWNER(L2R_VoiceAttack(id, voice, note, velocity, tag, m_index));
}
void CInstInput::L2R_VoiceUpdate(int id, int voice, BYTE note, BYTE velocity, void* tag) {
    TO_OWNER(L2R_VoiceUpdate(id, voice, note, velocity, tag, m_index));
}
void CInstInput::L2R_VoiceRelease(int id, int voice, BYTE note, BYTE velocity, int tag) {
    TO_OWNER(L2R_VoiceRelease(id, voice, note, velocity, tag, m_index));
}
void CInstInput::L2R_VoiceNewLayer(int id, void* layer, float pitch, float velocity, int voice, BYTE note,
                                   void* owner) {
    TO_OWNER(L2R_VoiceNewLayer(id, layer, pitch, velocity, voice, note, owner, m_index));
}
void CInstInput::L2R_VoiceKill(int id, int* voice) {
    TO_OWNER(L2R_VoiceKill(id, voice, m_index));
}
void CInstInput::L2R_VoiceNote(int id, void* layer, float pitch, float velocity, int voice, BYTE note) {
    TO_OWNER(L2R_VoiceNote(id, layer, pitch, velocity, voice, note, m_index));
}
void CInstInput::L2R_VoiceNoteOff(int id, void* layer, float pitch, float velocity, int voice, BYTE note) {
    TO_OWNER(L2R_VoiceNoteOff(id, layer, pitch, velocity, voice, note, m_index));
}

#undef TO_OWNER
