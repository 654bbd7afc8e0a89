#include "model/inst_output.h"

#include "model/connector_def.h"
#include "model/glyphs.h"
#include "model/inst.h"
#include "model/symbol.h"

void CSymbol::CreateOutputs(CInst* owner, CObArray* outputs) {
    if (!outputs)
        return;
    for (CObject* o : m_outputs) {
        auto* def = static_cast<CSymbOutput*>(o);
        auto* out = new CInstOutput(owner, def->GetGridX(), def->GetGridY(), def->m_type);
        out->m_pDef = def;
        outputs->Add(out);
    }
}

CInstOutput::CInstOutput(CInst* owner, int x, int y, int type) : m_pOwner(owner), m_x(BYTE(x)), m_y(BYTE(y)) {
    (void)type;
}

CInstOutput::~CInstOutput() {
    // The links that start here belong to the module's contents, which take them away first.
    m_links.RemoveAll();
}

int CInstOutput::GetX() {
    return m_pOwner ? m_pOwner->m_x + m_x : m_x;
}
int CInstOutput::GetY() {
    return m_pOwner ? m_pOwner->m_y + m_y : m_y;
}
int CInstOutput::GetOwnerX() {
    return m_pOwner ? m_pOwner->m_x : 0;
}
int CInstOutput::GetOwnerY() {
    return m_pOwner ? m_pOwner->m_y : 0;
}
int CInstOutput::GetXUnchecked() {
    return m_pOwner->m_x + m_x;
}
int CInstOutput::GetYUnchecked() {
    return m_pOwner->m_y + m_y;
}
int CInstOutput::GetOwnerIndex() {
    return m_pOwner ? m_pOwner->m_index : -1;
}

bool CInstOutput::R2L_GetWndArea(int id, float* x, float* y, float* w, float* h) {
    return m_pOwner && m_pOwner->R2L_GetWndArea(id, x, y, w, h, m_index);
}

Area* CInstOutput::R2L_GetViewArea(int id) {
    return m_pOwner ? m_pOwner->R2L_GetViewArea(id, m_index) : nullptr;
}

int CInstOutput::GetType() const {
    return m_pDef ? m_pDef->m_type : 0;
}

void CInstOutput::SetType(int type) {
    m_prevType = short(GetType());
    m_pDef = GetOutputPrototype(type);
}

CString CInstOutput::GetLabel() const {
    if (!m_label.IsEmpty())
        return m_label;
    const CSymbol* symbol = m_pOwner ? m_pOwner->m_pSymbol : nullptr;
    if (symbol && m_index < symbol->GetOutputCount())
        return symbol->GetOutput(m_index)->m_label;
    return CString();
}

int CInstOutput::GetGlyphKind() const {
    return m_pDef ? m_pDef->m_glyphIndex : 0;
}

bool CInstOutput::GetLinkColour(int& a, int& r, int& g, int& b) const {
    return m_pDef && m_pDef->m_pGlyph && m_pDef->m_pGlyph->GetLinkColour(a, r, g, b);
}

CLink* CInstOutput::GetLink(int i) const {
    return reinterpret_cast<CLink*>(m_links.GetAt(i));
}

// Links are taken off, put back and sent through by the link code; an output without links has
// nothing to pass on.
void CInstOutput::DetachLinks() {}
void CInstOutput::ReattachLinks() {}
void CInstOutput::L2R_ReLink(int id) {
    (void)id;
}
void CInstOutput::L2R_RelinkInLinksChanged(int id) {
    (void)id;
}

void CInstOutput::DrawGlyph(gfx::Graphics* g, float zoom, float ownerX, float ownerY) const {
    if (m_pDef)
        m_pDef->DrawGlyph(g, zoom, ownerX + float(m_x), ownerY + float(m_y));
}

void CInstOutput::DrawGlyphShadow(gfx::Graphics* g, float zoom, float ownerX, float ownerY) const {
    if (m_pDef)
        m_pDef->DrawGlyphShadow(g, zoom, int(ownerX + 0.5f) + m_x, int(ownerY + 0.5f) + m_y);
}

void CInstOutput::R2L_SetInOutType(int id, int type) {
    if (m_pOwner && GetLinkCount() > 0)
        m_pOwner->R2L_SetInOutType(id, type, m_index);
}

// Pulls: the owner answers for this output's index; without owner, the defaults.
#define ASK_OWNER(call, fallback) (m_pOwner ? m_pOwner->call : (fallback))
#define TO_OWNER(call)                                                                                       \
    do {                                                                                                     \
        if (m_pOwner)                                                                                        \
            m_pOwner->call;                                                                                  \
    } while (0)

float CInstOutput::R2L_GetFloat(int id) {
    return ASK_OWNER(R2L_GetFloat(id, m_index), 0.0f);
}
int CInstOutput::R2L_GetInt(int id) {
    return ASK_OWNER(R2L_GetInt(id, m_index), 0);
}
bool CInstOutput::R2L_GetBoolean(int id) {
    return ASK_OWNER(R2L_GetBoolean(id, m_index), false);
}
CString CInstOutput::R2L_GetString(int id, int flag) {
    return ASK_OWNER(R2L_GetString(id, m_index, flag), CString());
}
Area* CInstOutput::R2L_GetArea(int id) {
    return ASK_OWNER(R2L_GetArea(id, m_index), nullptr);
}
gfx::ARGB* CInstOutput::R2L_GetColor(int id) {
    return ASK_OWNER(R2L_GetColor(id, m_index), nullptr);
}
gfx::Pen* CInstOutput::R2L_GetPen(int id, float zoom) {
    return ASK_OWNER(R2L_GetPen(id, zoom, m_index), nullptr);
}
gfx::Font* CInstOutput::R2L_GetFont(int id, float zoom) {
    return ASK_OWNER(R2L_GetFont(id, zoom, m_index), nullptr);
}
gfx::StringFormat* CInstOutput::R2L_GetStringFormat(int id) {
    return ASK_OWNER(R2L_GetStringFormat(id, m_index), nullptr);
}
CPointArray* CInstOutput::R2L_GetPointArray(int id) {
    return ASK_OWNER(R2L_GetPointArray(id, m_index), nullptr);
}
CKvBitmap* CInstOutput::R2L_GetKvBitmap(int id) {
    return ASK_OWNER(R2L_GetKvBitmap(id, m_index), nullptr);
}
gfx::Bitmap* CInstOutput::R2L_GetBitmap(int id) {
    return ASK_OWNER(R2L_GetBitmap(id, m_index), nullptr);
}
std::vector<gfx::Bitmap*>* CInstOutput::R2L_GetBitmapArray(int id) {
    return ASK_OWNER(R2L_GetBitmapArray(id, m_index), nullptr);
}
cv::Mat* CInstOutput::R2L_GetImage(int id) {
    return ASK_OWNER(R2L_GetImage(id, m_index), nullptr);
}
CFloatBuffer* CInstOutput::R2L_GetGraph(int id) {
    return ASK_OWNER(R2L_GetGraph(id, m_index), nullptr);
}
CCode* CInstOutput::R2L_GetCode(int id) {
    return ASK_OWNER(R2L_GetCode(id, m_index), nullptr);
}
std::vector<float>* CInstOutput::R2L_GetFloatArray(int id) {
    return ASK_OWNER(R2L_GetFloatArray(id, m_index), nullptr);
}
std::vector<int>* CInstOutput::R2L_GetIntArray(int id) {
    return ASK_OWNER(R2L_GetIntArray(id, m_index), nullptr);
}
std::vector<CString>* CInstOutput::R2L_GetStringArray(int id) {
    return ASK_OWNER(R2L_GetStringArray(id, m_index), nullptr);
}
Mem* CInstOutput::R2L_GetMem(int id) {
    return ASK_OWNER(R2L_GetMem(id, m_index), nullptr);
}
std::vector<Mem*>* CInstOutput::R2L_GetMemArray(int id) {
    return ASK_OWNER(R2L_GetMemArray(id, m_index), nullptr);
}
CDatabase* CInstOutput::R2L_GetDataBase(int id) {
    return ASK_OWNER(R2L_GetDataBase(id, m_index), nullptr);
}
CColourMatrix* CInstOutput::R2L_GetColourMatrix(int id) {
    return ASK_OWNER(R2L_GetColourMatrix(id, m_index), nullptr);
}
CInstCustom* CInstOutput::R2L_GetInstCustom(int id) {
    return ASK_OWNER(R2L_GetInstCustom(id, m_index), nullptr);
}
bool CInstOutput::R2L_GetVstCanDo(int id, CString text) {
    return ASK_OWNER(R2L_GetVstCanDo(id, text, m_index), false);
}
char* CInstOutput::R2L_GetVstText(int id, char* buffer) {
    return ASK_OWNER(R2L_GetVstText(id, buffer, m_index), nullptr);
}
void CInstOutput::R2L_Redraw(int id) {
    TO_OWNER(R2L_Redraw(id, m_index));
}
void CInstOutput::R2L_RedrawRegion(int id, const RECT* region) {
    TO_OWNER(R2L_RedrawRegion(id, region, m_index));
}
void CInstOutput::R2L_CaptureMouse(int id, CLink* link) {
    TO_OWNER(R2L_CaptureMouse(id, link, m_index));
}
void CInstOutput::R2L_ReleaseMouse(int id) {
    TO_OWNER(R2L_ReleaseMouse(id, m_index));
}
void CInstOutput::R2L_PresetChange(float value, CInstPresetBase* preset) {
    TO_OWNER(R2L_PresetChange(value, preset, m_index));
}
void CInstOutput::R2L_CollectStreamInputs(int id, CPtrArray* list) {
    TO_OWNER(R2L_CollectStreamInputs(id, list, m_index));
}
int CInstOutput::R2L_GetCodeSize(int id, int stage) {
    return ASK_OWNER(R2L_GetCodeSize(id, stage, m_index), 0);
}
float CInstOutput::R2L_BusGetFloat(CString bus, int id) {
    return ASK_OWNER(R2L_BusGetFloat(bus, id, m_index), 0.0f);
}
int CInstOutput::R2L_BusGetInt(CString bus, int id) {
    return ASK_OWNER(R2L_BusGetInt(bus, id, m_index), 0);
}
CString CInstOutput::R2L_BusGetString(CString bus, int id) {
    return ASK_OWNER(R2L_BusGetString(bus, id, m_index), CString());
}
Area* CInstOutput::R2L_BusGetArea(CString bus, int id) {
    return ASK_OWNER(R2L_BusGetArea(bus, id, m_index), nullptr);
}
gfx::ARGB* CInstOutput::R2L_BusGetColor(CString bus, int id) {
    return ASK_OWNER(R2L_BusGetColor(bus, id, m_index), nullptr);
}
CFloatBuffer* CInstOutput::R2L_BusGetGraph(CString bus, int id) {
    return ASK_OWNER(R2L_BusGetGraph(bus, id, m_index), nullptr);
}
gfx::Pen* CInstOutput::R2L_BusGetPen(CString bus, int id, float zoom) {
    return ASK_OWNER(R2L_BusGetPen(bus, id, zoom, m_index), nullptr);
}
std::vector<float>* CInstOutput::R2L_BusGetFloatArray(CString bus, int id) {
    return ASK_OWNER(R2L_BusGetFloatArray(bus, id, m_index), nullptr);
}
std::vector<int>* CInstOutput::R2L_BusGetIntArray(CString bus, int id) {
    return ASK_OWNER(R2L_BusGetIntArray(bus, id, m_index), nullptr);
}
std::vector<CString>* CInstOutput::R2L_BusGetStringArray(CString bus, int id) {
    return ASK_OWNER(R2L_BusGetStringArray(bus, id, m_index), nullptr);
}
CColourMatrix* CInstOutput::R2L_BusGetColourMatrix(CString bus, int id) {
    return ASK_OWNER(R2L_BusGetColourMatrix(bus, id, m_index), nullptr);
}
void CInstOutput::R2L_BusGetNames(int id, CStringArray* names) {
    TO_OWNER(R2L_BusGetNames(id, names, m_index));
}
void CInstOutput::R2L_BusSetInOutType(CString bus, int id, int type) {
    TO_OWNER(R2L_BusSetInOutType(bus, id, type, m_index));
}

#undef ASK_OWNER
#undef TO_OWNER
