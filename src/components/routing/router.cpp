/*
 * Passes messages through a router along its selected path and draws its body. A pull arriving at
 * an output asks the virtual PullSource for the input to answer from, and a push arriving at an
 * input asks PushTarget for the output to leave by; a null answer ends the call there. Stream
 * collection ignores the selection and floods both ways, with m_lastCollectId stopping repeats.
 * NoteSelection records the chosen index in m_shownIndex, which ShownSelection reads back for
 * drawing. The two Emit functions append SSE moves to a code buffer and advance the caller's
 * position.
 */
#include "components/routing/router.h"

#include "common/code_buffer.h"
#include "engine/synth.h"
#include "model/collect_direction.h"
#include "model/draw_helpers.h"
#include "model/inst_custom.h"
#include "model/link.h"
#include "model/symbol.h"
#include "platform/gfx/graphics.h"

// These seven codes are the two families of SameStreamFamily put together, so a code added to one
// list has to be added to the other as well.
bool IsRouterStreamType(int type) {
    switch (type) {
    case 5: case 6: case 25: case 28: case 31: case 39: case 44:
        return true;
    default:
        return false;
    }
}

// Equal types are not enough: 5 with 39 is true and 5 with 25 is false, but 20 with 20 is false
// too, because 20 is in neither family.
bool SameStreamFamily(int a, int b) {
    auto isFloat = [](int t) { return t == 5 || t == 6 || t == 28 || t == 39; };
    auto isBool = [](int t) { return t == 25 || t == 31 || t == 44; };
    return (isFloat(a) && isFloat(b)) || (isBool(a) && isBool(b));
}

namespace {
// Lowest byte first, as x86 reads a displacement: 4096 (0x1000) becomes 00 10 00 00. Negative
// offsets come out in two's complement.
void PutInt(CCodeWriter& w, int v) {
    const BYTE b[4] = {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
    w.Put(b, 4);
}
// The ModRM byte 0x85 selects xmm0 and [ebp + 32-bit displacement], so one instruction takes 3 + 4
// = 7 bytes. Opcode 0x28 loads and 0x29 stores. Both are the aligned form, which faults unless ebp
// + offset is a multiple of 16.
void PutOp(CCodeWriter& w, BYTE op, int offset) {
    const BYTE head[3] = {0x0F, op, 0x85};
    w.Put(head, 3);
    PutInt(w, offset);
}
} // namespace

// Overwrites xmm0 in the generated code, so no value may be kept there across the copy.
void EmitVectorCopy(BYTE* code, int* pos, int from, int to) {
    if (!pos)
        return;
    // Writing starts at the caller's position, and the writer's length goes back into *pos so that
    // the next emitter continues from there. A null buffer is given a capacity of 0.
    CCodeWriter w(code, code ? GetMaxCodeSize() : 0, *pos);
    PutOp(w, 0x28, from);
    PutOp(w, 0x29, to);
    *pos = w.Length();
}

// Loads the zeros once and reuses xmm0 for each store, so n targets take 7 + 7n bytes: three
// targets make 28. With no targets *pos stays as it was and not even the load is written.
void EmitVectorZero(BYTE* code, int* pos, const std::vector<int>& targets) {
    if (!pos || targets.empty())
        return;
    CCodeWriter w(code, code ? GetMaxCodeSize() : 0, *pos);
    PutOp(w, 0x28, 4096);
    for (int t : targets)
        PutOp(w, 0x29, t);
    *pos = w.Length();
}

CInstRouter::CInstRouter(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {}

// The current module is tested for null before the comparison; without that, a router with no
// parent would count as shown whenever no module is current.
void CInstRouter::RedrawIfShown() {
    CSynth* synth = GetSynth();
    if (synth && synth->m_pCurrentModule && synth->m_pCurrentModule == GetParent()) {
        RedrawRequest request;
        request.component = this;
        synth->RequestRedraw(request);
    }
}

// Since m_shownIndex starts at -2, the first real selection, even 0, counts as a change. The new
// index is stored before the redraw is requested, so that drawing reads the new value.
void CInstRouter::NoteSelection(int sel) {
    if (sel == m_shownIndex)
        return;
    m_shownIndex = sel;
    RedrawIfShown();
}

// ---- Routed pulls --------------------------------------------------------------------------

#define ROUTED_PULL(call, neutral)                                                                 \
    do {                                                                                           \
        CInstInput* source = PullSource(id, out);                                                  \
        return source ? source->call : neutral;                                                    \
    } while (0)

// ROUTED_PULL returns from the enclosing method. It looks up the source once, then either forwards
// the call without the output index or returns the neutral value given as its second argument.
float CInstRouter::R2L_GetFloat(int id, int out) { ROUTED_PULL(R2L_GetFloat(id), 0.0f); }
int CInstRouter::R2L_GetInt(int id, int out) { ROUTED_PULL(R2L_GetInt(id), 0); }
bool CInstRouter::R2L_GetBoolean(int id, int out) { ROUTED_PULL(R2L_GetBoolean(id), false); }
// The unnamed third argument is accepted for the override's signature and goes no further.
CString CInstRouter::R2L_GetString(int id, int out, int) { ROUTED_PULL(R2L_GetString(id), CString()); }
Area* CInstRouter::R2L_GetArea(int id, int out) { ROUTED_PULL(R2L_GetArea(id), nullptr); }
Area* CInstRouter::R2L_GetViewArea(int id, int out) { ROUTED_PULL(R2L_GetViewArea(id), nullptr); }
gfx::ARGB* CInstRouter::R2L_GetColor(int id, int out) { ROUTED_PULL(R2L_GetColor(id), nullptr); }
gfx::Pen* CInstRouter::R2L_GetPen(int id, float zoom, int out) { ROUTED_PULL(R2L_GetPen(id, zoom), nullptr); }
gfx::Font* CInstRouter::R2L_GetFont(int id, float zoom, int out) { ROUTED_PULL(R2L_GetFont(id, zoom), nullptr); }
gfx::StringFormat* CInstRouter::R2L_GetStringFormat(int id, int out) {
    ROUTED_PULL(R2L_GetStringFormat(id), nullptr);
}
CPointArray* CInstRouter::R2L_GetPointArray(int id, int out) { ROUTED_PULL(R2L_GetPointArray(id), nullptr); }
CKvBitmap* CInstRouter::R2L_GetKvBitmap(int id, int out) { ROUTED_PULL(R2L_GetKvBitmap(id), nullptr); }
gfx::Bitmap* CInstRouter::R2L_GetBitmap(int id, int out) { ROUTED_PULL(R2L_GetBitmap(id), nullptr); }
std::vector<gfx::Bitmap*>* CInstRouter::R2L_GetBitmapArray(int id, int out) {
    ROUTED_PULL(R2L_GetBitmapArray(id), nullptr);
}
CFloatBuffer* CInstRouter::R2L_GetGraph(int id, int out) { ROUTED_PULL(R2L_GetGraph(id), nullptr); }
std::vector<float>* CInstRouter::R2L_GetFloatArray(int id, int out) { ROUTED_PULL(R2L_GetFloatArray(id), nullptr); }
std::vector<int>* CInstRouter::R2L_GetIntArray(int id, int out) { ROUTED_PULL(R2L_GetIntArray(id), nullptr); }
std::vector<CString>* CInstRouter::R2L_GetStringArray(int id, int out) {
    ROUTED_PULL(R2L_GetStringArray(id), nullptr);
}
Mem* CInstRouter::R2L_GetMem(int id, int out) { ROUTED_PULL(R2L_GetMem(id), nullptr); }
std::vector<Mem*>* CInstRouter::R2L_GetMemArray(int id, int out) { ROUTED_PULL(R2L_GetMemArray(id), nullptr); }
CColourMatrix* CInstRouter::R2L_GetColourMatrix(int id, int out) { ROUTED_PULL(R2L_GetColourMatrix(id), nullptr); }
// Off the path the result is false and x, y, w and h are left unwritten, so a caller must test the
// result before using them.
bool CInstRouter::R2L_GetWndArea(int id, float* x, float* y, float* w, float* h, int out) {
    ROUTED_PULL(R2L_GetWndArea(id, x, y, w, h), false);
}
void CInstRouter::R2L_Redraw(int id, int out) {
    if (CInstInput* source = PullSource(id, out))
        source->R2L_Redraw(id);
}
void CInstRouter::R2L_RedrawRegion(int id, const gfx::GraphicsPath* region, int out) {
    if (CInstInput* source = PullSource(id, out))
        source->R2L_RedrawRegion(id, region);
}
// The call brings no id of its own, so a fresh one is drawn for the path lookup. The id is not
// passed on with the preset change.
void CInstRouter::R2L_PresetChange(float value, CInstPresetBase* preset, int out) {
    if (CInstInput* source = PullSource(NextTriggerId(), out))
        source->R2L_PresetChange(value, preset);
}
// The bus name is handed on unchanged and plays no part in choosing the source; PullSource sees
// only the id and the output.
float CInstRouter::R2L_BusGetFloat(CString bus, int id, int out) { ROUTED_PULL(R2L_BusGetFloat(bus, id), 0.0f); }
int CInstRouter::R2L_BusGetInt(CString bus, int id, int out) { ROUTED_PULL(R2L_BusGetInt(bus, id), 0); }
CString CInstRouter::R2L_BusGetString(CString bus, int id, int out) {
    ROUTED_PULL(R2L_BusGetString(bus, id), CString());
}
Area* CInstRouter::R2L_BusGetArea(CString bus, int id, int out) { ROUTED_PULL(R2L_BusGetArea(bus, id), nullptr); }
gfx::ARGB* CInstRouter::R2L_BusGetColor(CString bus, int id, int out) {
    ROUTED_PULL(R2L_BusGetColor(bus, id), nullptr);
}
gfx::Pen* CInstRouter::R2L_BusGetPen(CString bus, int id, float zoom, int out) {
    ROUTED_PULL(R2L_BusGetPen(bus, id, zoom), nullptr);
}
std::vector<float>* CInstRouter::R2L_BusGetFloatArray(CString bus, int id, int out) {
    ROUTED_PULL(R2L_BusGetFloatArray(bus, id), nullptr);
}
std::vector<int>* CInstRouter::R2L_BusGetIntArray(CString bus, int id, int out) {
    ROUTED_PULL(R2L_BusGetIntArray(bus, id), nullptr);
}
std::vector<CString>* CInstRouter::R2L_BusGetStringArray(CString bus, int id, int out) {
    ROUTED_PULL(R2L_BusGetStringArray(bus, id), nullptr);
}
CColourMatrix* CInstRouter::R2L_BusGetColourMatrix(CString bus, int id, int out) {
    ROUTED_PULL(R2L_BusGetColourMatrix(bus, id), nullptr);
}
void CInstRouter::R2L_BusSetInOutType(CString bus, int id, int type, int out) {
    if (CInstInput* source = PullSource(id, out))
        source->R2L_BusSetInOutType(bus, id, type);
}
#undef ROUTED_PULL

// ---- Routed pushes -------------------------------------------------------------------------

void CInstRouter::L2R_BusTriggerId(CString bus, int id, int in) {
    if (CInstOutput* target = PushTarget(id, in))
        target->L2R_BusTriggerId(bus, id);
}
void CInstRouter::L2R_TriggerId(int id, CMidiMessage* message, int in) {
    if (CInstOutput* target = PushTarget(id, in))
        target->L2R_TriggerId(id, message);
}
void CInstRouter::L2R_TriggerId(int id, MouseEventRecord* record, int in) {
    if (CInstOutput* target = PushTarget(id, in))
        target->L2R_TriggerId(id, record);
}
// The input index sits in the middle of this parameter list and is left out of the forwarded call,
// so the arguments after scale move up by one place.
void CInstRouter::L2R_TriggerId(int id, gfx::Graphics* g, float x, float y, float scale, int in,
                                CInst* drawRecord, const gfx::RectF* clip) {
    if (CInstOutput* target = PushTarget(id, in))
        target->L2R_TriggerId(id, g, x, y, scale, drawRecord, clip);
}
// As with preset changes, a fresh id serves the lookup alone. A dropped push returns false, the
// same answer as a target that returns false.
bool CInstRouter::L2R_TriggerId(BYTE kind, CObject* object, float x, float y, int in) {
    CInstOutput* target = PushTarget(NextTriggerId(), in);
    return target && target->L2R_TriggerId(kind, object, x, y);
}
// The target is looked up again for each voice event; nothing here remembers which output an
// earlier event of the same voice took.
void CInstRouter::L2R_VoiceNew(int id, int voice, BYTE note, BYTE velocity, void* tag, CInst* owner, int in) {
    if (CInstOutput* target = PushTarget(id, in))
        target->L2R_VoiceNew(id, voice, note, velocity, tag, owner);
}
void CInstRouter::L2R_VoiceAttack(int id, int voice, BYTE note, BYTE velocity, void* tag, int in) {
    if (CInstOutput* target = PushTarget(id, in))
        target->L2R_VoiceAttack(id, voice, note, velocity, tag);
}
void CInstRouter::L2R_VoiceUpdate(int id, int voice, BYTE note, BYTE velocity, void* tag, int in) {
    if (CInstOutput* target = PushTarget(id, in))
        target->L2R_VoiceUpdate(id, voice, note, velocity, tag);
}
void CInstRouter::L2R_VoiceRelease(int id, int voice, BYTE note, BYTE velocity, int tag, int in) {
    if (CInstOutput* target = PushTarget(id, in))
        target->L2R_VoiceRelease(id, voice, note, velocity, tag);
}

// ---- Collection flood ----------------------------------------------------------------------

void CInstRouter::Flood(int id, CPtrArray* list, bool upFirst) {
    // An id already seen ends the walk. The id is stored before any neighbour is called, so a loop
    // of links that leads back here stops instead of recursing forever. Each collection therefore
    // needs an id different from the last one.
    if (!IsStreamRouter() || m_lastCollectId == id)
        return;
    m_lastCollectId = id;
    auto down = [&] {
        for (int o = 0; o < GetOutputCount(); ++o)
            GetOutput(o)->L2R_GetCompileInsts(id, list);
    };
    // Starts at input 1, so links on input 0 are not followed. The downstream-only state is tested
    // again before each input, and links without a far end or an owner are skipped.
    auto up = [&] {
        for (int i = 1; i < GetInputCount() && !CollectingDownstreamOnly(); ++i) {
            CInstInput* input = GetInput(i);
            for (int k = 0; k < input->GetLinkCount(); ++k) {
                CInstOutput* far = input->GetLink(k)->PullEnd();
                if (far && far->GetOwner())
                    far->GetOwner()->R2L_GetCompileInsts(id, list, far->m_index);
            }
        }
    };
    // A request from downstream visits the sources first and one from upstream visits the outputs
    // first, which decides the order in which neighbours get to add to the list.
    if (upFirst) {
        up();
        down();
    } else {
        down();
        up();
    }
}

void CInstRouter::L2R_GetCompileInsts(int id, CPtrArray* list, int) { Flood(id, list, false); }
void CInstRouter::R2L_GetCompileInsts(int id, CPtrArray* list, int) { Flood(id, list, true); }

void CInstRouter::RelinkOutputs(const std::vector<CInstOutput*>& outputs) {
    CSynth* synth = GetSynth();
    if (!synth)
        return;
    // Each output is rebound to this router before its relink starts. The lock covers the relink
    // call alone and is released between outputs, and each relink carries its own fresh id.
    for (CInstOutput* output : outputs) {
        output->L2R_RebindStreamInput(this);
        synth->Lock();
        output->L2R_ReLink(NextTriggerId());
        synth->Unlock();
    }
}

// ---- Drawing -------------------------------------------------------------------------------

int CInstRouter::ShownSelection() {
    // The returned selection is dropped and m_shownIndex is read again instead. If it is still
    // negative after the call, the face shows index 0.
    if (m_shownIndex == -2)
        GetSelection(NextTriggerId());
    return m_shownIndex < 0 ? 0 : m_shownIndex;
}

// Inputs are tried before outputs, and null entries are allowed in both lists.
gfx::Color CInstRouter::TypeColour(const std::vector<CInstInput*>& inputs, const std::vector<CInstOutput*>& outputs) {
    int a = 0, r = 0, g = 0, b = 0;
    for (CInstInput* in : inputs)
        if (in && in->GetLinkColour(a, r, g, b))
            return gfx::Color(BYTE(a), BYTE(r), BYTE(g), BYTE(b));
    for (CInstOutput* out : outputs)
        if (out && out->GetLinkColour(a, r, g, b))
            return gfx::Color(BYTE(a), BYTE(r), BYTE(g), BYTE(b));
    return gfx::Color(200, 64, 64, 64);
}

void CInstRouter::DrawBody(gfx::Graphics* g, float x, float y, float z, int rows, float x1, float y1, float x2,
                           float y2, gfx::Color colour) {
    // The shadow is drawn first so that the body covers all but its offset edge. At z = 10 with 3
    // rows the body is 60 by 30, the shadow is shifted by 4 both ways and the line is 4 thick. The
    // line's ends are cut to whole pixels.
    const gfx::SolidBrush shadow(gfx::Color(128, 128, 128, 128));
    const gfx::SolidBrush body(gfx::Color(255, 96, 96, 96));
    FillRoundRect(g, &shadow, x + 0.4f * z, y + 0.4f * z, 6 * z, float(rows) * z, z);
    FillRoundRect(g, &body, x, y, 6 * z, float(rows) * z, z);
    const gfx::Pen pen(colour, 0.4f * z);
    g->DrawLine(pen, float(int(x1)), float(int(y1)), float(int(x2)), float(int(y2)));
}

void CInstRouter::Draw(gfx::Graphics* g, float zoom, int, int) {
    if (!g)
        return;
    // Grid positions become pixels by multiplying with zoom: m_x = 10 at zoom 8 gives 80.
    // Connector glyphs come after the face and so lie on top of it. The caption sits 1.5 grid
    // units above, at (10 - 1.5) * 8 = 68 for m_y = 10.
    DrawFace(g, float(m_x) * zoom, float(m_y) * zoom, zoom);
    DrawConnectorGlyphs(g, zoom);
    const gfx::ARGB caption = gfx::Color(128, 255, 255, 255).GetValue();
    DrawLabelBox(g, &caption, m_caption, float(m_x) * zoom, (float(m_y) - 1.5f) * zoom, 1.1f * zoom, int(6 * zoom));
}
