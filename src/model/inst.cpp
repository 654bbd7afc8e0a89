/*
 * Holds the behaviour components share: making connectors from the symbol, hit tests, drawing,
 * saving, loading, duplicating, and the waves that spread connector types along links. The engine
 * is reached through the parent module, and the methods that use it have a fallback for when there
 * is none. Positions are grid units held in bytes and become pixels through a zoom at the time of
 * use. Typing compares two types for a connector: the one in the symbol's definition, which says
 * whether it adapts, and the current one on the instance.
 */
#include "model/inst.h"

#include <algorithm>
#include <new>

#include "common/build_mode.h"
#include "engine/load_progress.h"
#include "engine/synth.h"
#include "model/connector_def.h"
#include "model/draw_helpers.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/schematic_stream.h"
#include "model/symbol.h"
#include "platform/base/archive.h"
#include "platform/base/message_sink.h"
#include "platform/gfx/graphics.h"

namespace {

// Trigger ids of components without an engine.
int g_triggerIdCounter = 0;

// The first two are the adaptive codes. The waves pair each signal code with its boolean one:
// kPoly with kPolyBoolean, kMono with kMonoBoolean.
constexpr int kStream = 39;
constexpr int kStreamBoolean = 44;
constexpr int kPoly = 5;
constexpr int kMono = 6;
constexpr int kPolyBoolean = 25;
constexpr int kMonoBoolean = 31;
constexpr int kTemplate = 20;

// The caption box colour callers hand to the label box.
constexpr gfx::ARGB kCaptionColour = gfx::Color::MakeARGB(128, 255, 255, 255);

// Has a side effect: unless cancelled, each call moves the progress on, so Save and Load call it
// once per component. Without an engine or a progress object nothing stops.
bool StopsOnProgress(CSynth* synth) {
    CLoadProgress* progress = synth ? synth->m_pLoadProgress : nullptr;
    if (!progress)
        return false;
    if (progress->m_cancelled)
        return true;
    progress->Step(false);
    return false;
}

// The outline of components still in testing: a patterned pen a quarter grid unit wide.
void DrawTestingOutline(gfx::Graphics* g, const CSymbol* symbol, float x, float y, float zoom) {
    gfx::LinearGradientBrush pattern(gfx::PointF(0, 0), gfx::PointF(zoom * 0.5f, zoom * 0.5f),
                                     gfx::Color(255, 255, 200, 0), gfx::Color(255, 40, 40, 40));
    gfx::Pen pen(pattern, zoom * 0.25f);
    DrawRoundRect(g, &pen, x, y, float((symbol->m_width - 2) * zoom), float(symbol->m_height * zoom), zoom);
}

} // namespace

// Connectors come from the symbol, and each is told its place in its list. A null symbol, or one
// of type 1, leaves both lists empty here. The engine argument is unused; GetSynth asks the parent
// instead.
CInst::CInst(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : m_pParentInstCustom(parent), m_pSymbol(symbol), m_x(x), m_y(y) {
    (void)synth;
    if (symbol && symbol->m_typeId != 1) {
        symbol->CreateOutputs(this, &m_outputs);
        symbol->CreateInputs(this, &m_inputs);
        for (int i = 0; i < m_outputs.GetSize(); ++i)
            GetOutput(i)->m_index = BYTE(i);
        for (int i = 0; i < m_inputs.GetSize(); ++i)
            GetInput(i)->m_index = BYTE(i);
    }
}

CInst::~CInst() {
    for (CObject* o : m_inputs)
        delete o;
    m_inputs.RemoveAll();
    for (CObject* o : m_outputs)
        delete o;
    m_outputs.RemoveAll();
}

// ---- Engine and module ---------------------------------------------------------------------

CSynth* CInst::GetSynth() {
    return m_pParentInstCustom ? m_pParentInstCustom->GetSynth() : nullptr;
}

// True the first time an id differs from the stored one while main programs are being allocated.
// The caller's stored id changes only on true, so a call at another time does not use the id up.
bool CInst::FirstProgramPass(int id, int* programPassId) {
    CSynth* synth = GetSynth();
    if (!synth || !synth->m_allocatingMainPrograms || *programPassId == id)
        return false;
    *programPassId = id;
    return true;
}

bool CInst::PassProgramThrough(int id, int laidOutId, int* programPassId, int* offset, int firstInput) {
    // The order of the tests matters: the id is recorded as seen even if it is not the laid-out
    // one, and a second call with it is then refused as well.
    if (!FirstProgramPass(id, programPassId) || id != laidOutId)
        return false;
    for (int k = firstInput; k < GetInputCount(); ++k)
        GetInputAt(short(k))->R2L_AllocateOffsets(id, offset);
    return true;
}

int CInst::NextTriggerId() {
    if (CSynth* synth = GetSynth())
        return synth->NextTriggerId();
    return g_triggerIdCounter++;
}

bool CInst::IsNestedSend() {
    CSynth* synth = GetSynth();
    return !synth || synth->m_sendDepth > 0;
}

bool CInst::IsEngineClosing() {
    CSynth* synth = GetSynth();
    return synth && synth->m_closing;
}

// The list keeps a plain pointer, so UnregisterFromModule has to run while the component still
// exists. Both test the same condition, which has to hold at both times for the entry to go.
void CInst::RegisterWithModule() {
    if (GetSynth() && m_pParentInstCustom && !g_isExported)
        m_pParentInstCustom->m_registered.push_back(this);
}

void CInst::UnregisterFromModule() {
    if (GetSynth() && m_pParentInstCustom && !g_isExported)
        m_pParentInstCustom->m_registered.remove(this);
}

void CInst::RegisterWithSynth() {
    CSynth* synth = GetSynth();
    if (synth && synth->m_collectAfterLoad)
        synth->AddToAfterLoadList(this);
}

void CInst::LockSynth() {
    if (CSynth* synth = GetSynth())
        synth->LockArrays();
}

void CInst::UnlockSynth() {
    if (CSynth* synth = GetSynth())
        synth->UnlockArrays();
}

// ---- Symbol queries ------------------------------------------------------------------------

CString CInst::GetSymbolTitle() const {
    return m_pSymbol ? m_pSymbol->m_name : CString();
}

CString CInst::GetLastTag() const {
    if (!m_pSymbol || m_pSymbol->m_tags.IsEmpty())
        return CString();
    return m_pSymbol->m_tags.GetAt(m_pSymbol->m_tags.GetSize() - 1);
}

bool CInst::HasTag(CString tag) {
    return m_pSymbol && m_pSymbol->HasTag(tag);
}

bool CInst::HasConnectorOfType(int listPos) {
    return m_pSymbol && m_pSymbol->HasConnectorOfType(listPos);
}

// The first rule that applies decides: tag high, tag low, a low category, then a low connector
// kind. So a component tagged both high and GUI is high level. Without a symbol no rule applies
// and the answer is true.
bool CInst::IsHighLevel() {
    if (m_pSymbol) {
        if (HasTag("high"))
            return true;
        if (HasTag("low"))
            return false;
        static const char* const kLowCategories[] = {"Element", "Maths",  "Compare", "Convert",
                                                     "Flow",    "GUI",    "Code",    "Array",
                                                     "Bitmap",  "System", "Wave",    "Other"};
        for (const char* tag : kLowCategories)
            if (HasTag(tag))
                return false;
    }
    // View, Area, Graph, Mouse, Colour, Pen, Font, StringFormat, Bitmap, Pointer, Frame, FloatArray,
    // IntArray, Preset, Mono4, PointArray, Rule, BitmapArray, StringArray, Mem, MemArray, MemMono,
    // MemStereo, PolyInt, MonoInt, MonoBoolean, Bus.
    static const int kLowConnectorKinds[] = {8,  9,  11, 13, 14, 15, 18, 19, 17, 20, 23, 24, 25, 28,
                                             29, 30, 31, 33, 34, 36, 37, 39, 38, 27, 35, 32, 22};
    // The numbers are list positions, not the type codes above: MonoBoolean is 32 in this list,
    // while kMonoBoolean is 31.
    for (int kind : kLowConnectorKinds)
        if (HasConnectorOfType(kind))
            return false;
    return true;
}

// ---- Geometry ------------------------------------------------------------------------------

void CInst::GetRect(int& x, int& y, int& w, int& h, float zoom) {
    // Without a symbol the four outputs keep the caller's values, so callers set them first, as
    // HitTest and DrawPreview do.
    if (!m_pSymbol)
        return;
    x = int(float(m_x) * zoom + zoom * m_pSymbol->m_left);
    y = int(zoom * float(m_y) + zoom * m_pSymbol->m_top);
    w = int(zoom * m_pSymbol->m_width);
    h = int(zoom * m_pSymbol->m_height);
}

bool CInst::HitTest(int px, int py, float zoom) {
    if (!m_pSymbol)
        return false;
    int x = 0, y = 0, w = 0, h = 0;
    GetRect(x, y, w, h, zoom);
    // Both edges count as inside: with x 5 and w 10 the hits run from 5 to 15, eleven pixels.
    return x <= px && px <= x + w && y <= py && py <= y + h;
}

namespace {

// Strictly within one zoom unit of the glyph centre, both ways.
bool NearGlyph(int px, int py, float cx, float cy, float zoom) {
    // At zoom 8 a centre at 40 accepts 33 to 47 and refuses 32 and 48.
    return cx - zoom < float(px) && float(px) < cx + zoom && cy - zoom < float(py) && float(py) < cy + zoom;
}

} // namespace

// Connector positions are relative to the component, so the two are added before scaling. Where
// glyphs overlap, the earlier one in the list is returned.
CInstOutput* CInst::FindOutputAt(int x, int y, float zoom) {
    for (int i = 0; i < m_outputs.GetSize(); ++i) {
        CInstOutput* out = GetOutput(i);
        if (NearGlyph(x, y, float(out->m_x + m_x) * zoom, float(out->m_y + m_y) * zoom, zoom))
            return out;
    }
    return nullptr;
}

CInstInput* CInst::FindInputAt(int x, int y, float zoom) {
    for (int i = 0; i < m_inputs.GetSize(); ++i) {
        CInstInput* in = GetInput(i);
        if (NearGlyph(x, y, float(in->m_x + m_x) * zoom, float(in->m_y + m_y) * zoom, zoom))
            return in;
    }
    return nullptr;
}

// Takes grid units; the zoom is unused. The casts keep the low eight bits, so 256 becomes 0 and -1
// becomes 255, and callers have to stay within 0 to 255.
void CInst::SetPosition(int x, int y, float zoom) {
    (void)zoom;
    m_x = BYTE(x);
    m_y = BYTE(y);
}

CInst* CInst::OffsetPosition(int dx, int dy, float zoom) {
    (void)zoom;
    m_x = BYTE(m_x + dx);
    m_y = BYTE(m_y + dy);
    return this;
}

void CInst::MoveBy(int dx, int dy, float zoom) {
    m_x = BYTE(m_x + dx);
    m_y = BYTE(m_y + dy);
    SetPosition(m_x, m_y, zoom);
}

// ---- Drawing -------------------------------------------------------------------------------

void CInst::DrawShadow(gfx::Graphics* g, float zoom) {
    if (!m_pSymbol)
        return;
    m_pSymbol->DrawShadows(g, zoom, m_x, m_y);
    for (int i = 0; i < m_outputs.GetSize(); ++i)
        GetOutput(i)->DrawGlyphShadow(g, zoom, m_x, m_y);
    for (int i = 0; i < m_inputs.GetSize(); ++i)
        GetInput(i)->DrawGlyphShadow(g, zoom, m_x, m_y);
}

void CInst::DrawConnectorGlyphs(gfx::Graphics* g, float zoom) {
    for (int i = 0; i < m_outputs.GetSize(); ++i)
        GetOutput(i)->DrawGlyph(g, zoom, m_x, m_y);
    for (int i = 0; i < m_inputs.GetSize(); ++i)
        GetInput(i)->DrawGlyph(g, zoom, m_x, m_y);
}

void CInst::Draw(gfx::Graphics* g, float zoom, int, int) {
    if (!m_pSymbol || !g)
        return;
    // Back to front: shadows, body, testing outline, connector glyphs, caption. Glyphs drawn
    // before the body could be covered by it.
    DrawShadow(g, zoom);
    m_pSymbol->Draw(g, zoom, m_x, m_y);
    if (m_pSymbol->HasTag("sup"))
        DrawTestingOutline(g, m_pSymbol, float(m_x) * zoom, float(m_y) * zoom, zoom);
    DrawConnectorGlyphs(g, zoom);
    DrawLabelBox(g, &kCaptionColour, m_caption, float(m_x) * zoom, (float(m_y) - 1.5f) * zoom, zoom * 1.1f,
                 int(zoom * m_pSymbol->m_width));
}

// The face at a pixel origin: the schematic layers drawn at grid (0, 0) under a translation.
void CInst::DrawFace(gfx::Graphics* g, float x, float y, float scale) {
    if (!m_pSymbol || !g || scale == 0.0f)
        return;
    // The layers are drawn at position 0, so the translation alone places the face, and m_x and
    // m_y play no part.
    g->TranslateTransform(x, y);
    m_pSymbol->DrawShadows(g, scale, 0, 0);
    for (int i = 0; i < m_outputs.GetSize(); ++i)
        GetOutput(i)->DrawGlyphShadow(g, scale, 0, 0);
    for (int i = 0; i < m_inputs.GetSize(); ++i)
        GetInput(i)->DrawGlyphShadow(g, scale, 0, 0);
    m_pSymbol->Draw(g, scale, 0, 0);
    if (m_pSymbol->HasTag("sup"))
        DrawTestingOutline(g, m_pSymbol, 0, 0, scale);
    for (int i = 0; i < m_outputs.GetSize(); ++i)
        GetOutput(i)->DrawGlyph(g, scale, 0, 0);
    for (int i = 0; i < m_inputs.GetSize(); ++i)
        GetInput(i)->DrawGlyph(g, scale, 0, 0);
    // Taken back before the caption, which gets x and y directly and would otherwise be shifted
    // twice.
    g->TranslateTransform(-x, -y);
    DrawLabelBox(g, &kCaptionColour, m_caption, x, y - 1.5f * scale, scale * 1.1f,
                 int(scale * m_pSymbol->m_width));
}

void CInst::DrawPreview(gfx::Graphics* g, int x, int y, int w, int h) {
    if (!g)
        return;
    int rx = 0, ry = 0, rw = 0, rh = 0;
    GetRect(rx, ry, rw, rh, 1.0f);
    // The 1 added to each size keeps the divisor above zero and makes room for the shift below. A
    // 9 x 4 symbol in 100 x 50 gives scale 10; moved right by 10 pixels, its 9 units end at 100.
    const float scale = std::min(float(w) / float(rw + 1), float(h) / float(rh + 1));
    const float dx = float(x + int(scale + 0.5f));
    g->TranslateTransform(dx, float(y));
    DrawFace(g, 0, 0, scale);
    g->TranslateTransform(-dx, float(-y));
}

void CInst::DrawSymbol(CDC* dc, float zoom, int x, int y) {
    if (m_pSymbol && dc)
        m_pSymbol->DrawFrame(dc, zoom, x, y);
}

// ---- Persistence and copying ---------------------------------------------------------------

void CInst::Save(CArchive& ar) {
    if (StopsOnProgress(GetSynth()))
        return;
    // The type id comes first and Load does not read it, because it has to be known before the
    // component can be created. The rest must be written in the order Load reads it.
    if (m_pSymbol)
        ar << WORD(m_pSymbol->m_typeId);
    ar << m_x << m_y << m_caption;
    SaveData(ar);
}

void CInst::Load(CArchive& ar, WORD version) {
    if (StopsOnProgress(GetSynth()))
        return;
    ar >> m_x >> m_y >> m_caption;
    LoadData(ar, version);
}

void CInst::SaveForCopy(CMemFile& file) {
    {
        // The inner block destroys the archive before the file is rewound, so the data is complete
        // when LoadCopy reads from the start.
        CArchive out(&file, CArchive::store);
        Save(out);
        out.Close();
    }
    file.SeekToBegin();
}

// Fills a component that already exists, so the type id is read only to step over it. On false the
// copy may be half filled, and the caller has to discard it.
bool CInst::LoadCopy(CMemFile& file, CInst* copy, const CString& failure) {
    try {
        CArchive in(&file, CArchive::load);
        WORD typeId = 0;
        in >> typeId;
        copy->Load(in, GetSchematicVersion());
        return true;
    } catch (const CNoRoomError&) {
        // Said already.
    } catch (const CArchiveException& e) {
        AfxMessageBox(failure + e.what(), MB_OK);
    } catch (const std::bad_alloc&) {
        AfxMessageBox(kNoRoomForComponentMessage, MB_OK | MB_ICONEXCLAMATION);
    }
    return false;
}

CInst* CInst::Duplicate(CInstCustom* target) {
    // Copies by saving to memory and loading into a new component of the same type, so it carries
    // over what Save writes. The copy starts at this component's own position.
    CMemFile file;
    SaveForCopy(file);
    // A save stopped by a cancelled progress leaves nothing to copy from.
    if (!target || !m_pSymbol || file.GetLength() < sizeof(WORD))
        return nullptr;

    CInst* copy = target->CreateInstance(target->GetSynth(), target, WORD(m_pSymbol->m_typeId), m_x, m_y);
    if (!copy)
        return nullptr;
    // The copy joins the contents before it is read back, so a failed read has to take it out
    // through DeleteInst.
    target->GetContents()->AddInst(copy);
    // A copy read back in part is not the component copied: it goes.
    if (!LoadCopy(file, copy,
                  CString::Formatted("CInst::Duplicate> copy of type %d not read back: ",
                                     int(m_pSymbol->m_typeId)))) {
        target->GetContents()->DeleteInst(copy);
        return nullptr;
    }
    copy->m_caption = m_caption;
    return copy;
}

// ---- Connectors and typing -----------------------------------------------------------------

CInstOutput* CInst::GetOutput(int out) const {
    return static_cast<CInstOutput*>(m_outputs.GetAt(out));
}

CInstInput* CInst::GetInput(int in) {
    return static_cast<CInstInput*>(m_inputs.GetAt(in));
}

CInstInput* CInst::GetInputAt(short in) {
    return static_cast<CInstInput*>(m_inputs.GetAt(in));
}

CInstOutput* CInst::GetOutputAt(short out) {
    return static_cast<CInstOutput*>(m_outputs.GetAt(out));
}

void CInst::SetInputType(int in, int type) {
    if (CInstInput* input = GetInput(in))
        input->SetType(type);
}

int CInst::SetOutputType(int out, int type) {
    if (CInstOutput* output = GetOutput(out))
        output->SetType(type);
    return type;
}

// Looks at the current type, not the definition, as do the five tests below: a stream input that a
// wave has made poly no longer counts as a stream.
bool CInst::IsInputAnyType(short in) {
    CInstInput* input = GetInputAt(in);
    return input && input->GetType() == kTemplate;
}

bool CInst::IsOutputAnyType(short out) {
    CInstOutput* output = GetOutputAt(out);
    return output && output->GetType() == kTemplate;
}

bool CInst::IsInputStream(short in) {
    CInstInput* input = GetInputAt(in);
    return input && input->GetType() == kStream;
}

bool CInst::IsOutputStream(short out) {
    CInstOutput* output = GetOutputAt(out);
    return output && output->GetType() == kStream;
}

bool CInst::IsInputBoolStream(short in) {
    CInstInput* input = GetInputAt(in);
    return input && input->GetType() == kStreamBoolean;
}

bool CInst::IsOutputBoolStream(short out) {
    CInstOutput* output = GetOutputAt(out);
    return output && output->GetType() == kStreamBoolean;
}

// ---- Waves ---------------------------------------------------------------------------------

void CInst::L2R_ReLink(int id, int in) {
    (void)in;
    // The id is stored before the wave goes on: if links lead back here, the second arrival stops
    // instead of circling without end. The three wave methods share m_lastId, so each new wave
    // needs a fresh id.
    if (id == m_lastId)
        return;
    m_lastId = id;
    for (int i = 0; i < m_outputs.GetSize(); ++i)
        GetOutput(i)->L2R_ReLink(id);
}

void CInst::L2R_RelinkInLinksChanged(int id, int in) {
    (void)in;
    if (id == m_lastId)
        return;
    m_lastId = id;
    for (int i = 0; i < m_outputs.GetSize(); ++i)
        GetOutput(i)->L2R_RelinkInLinksChanged(id);
}

void CInst::R2L_SetInOutType(int id, int type, int out) {
    (void)out;
    if (id == m_lastId)
        return;
    m_lastId = id;
    if (!m_pSymbol)
        return;
    for (int i = 0; i < m_inputs.GetSize() && i < m_pSymbol->GetInputCount(); ++i) {
        const int defType = m_pSymbol->GetInput(i)->m_type;
        int newType;
        // With type 5 a stream input becomes 5 and a boolean stream input 25. Each input then
        // passes on its own new type, not the one that arrived.
        if (defType == kStream)
            newType = type;
        else if (defType == kStreamBoolean)
            newType = type == kPoly ? kPolyBoolean : type == kMono ? kMonoBoolean : kStreamBoolean;
        else
            continue;
        CInstInput* input = GetInput(i);
        input->SetType(newType);
        input->R2L_SetInOutType(id, newType);
    }
    for (int i = 0; i < m_outputs.GetSize() && i < m_pSymbol->GetOutputCount(); ++i) {
        const int defType = m_pSymbol->GetOutput(i)->m_type;
        int newType;
        // Outputs translate both ways: type 25 makes a stream output 5 and a boolean one 25, while
        // type 39 leaves them at 39 and 44. They are only set; this method starts no wave from
        // them.
        if (defType == kStream)
            newType = type == kPolyBoolean     ? kPoly
                      : type == kMonoBoolean   ? kMono
                      : type == kStreamBoolean ? kStream
                                               : type;
        else if (defType == kStreamBoolean)
            newType = type == kPoly     ? kPolyBoolean
                      : type == kMono   ? kMonoBoolean
                      : type == kStream ? kStreamBoolean
                                        : type;
        else
            continue;
        GetOutput(i)->SetType(newType);
    }
}

// Puts connectors defined as genericType back to it and sends the change on through the inputs
// that had another type. m_pSymbol must not be null, which OutputLinksChanged checks beforehand.
void CInst::FallBackAdaptive(int genericType, int id) {
    for (int i = 0; i < m_inputs.GetSize() && i < m_pSymbol->GetInputCount(); ++i) {
        CInstInput* input = GetInput(i);
        if (m_pSymbol->GetInput(i)->m_type == genericType && input->GetType() != genericType) {
            input->SetType(genericType);
            input->R2L_SetInOutType(id, genericType);
        }
    }
    for (int i = 0; i < m_outputs.GetSize() && i < m_pSymbol->GetOutputCount(); ++i) {
        CInstOutput* output = GetOutput(i);
        if (m_pSymbol->GetOutput(i)->m_type == genericType && output->GetType() != genericType)
            output->SetType(genericType);
    }
    // Comes after the resets, so that a type set in answer to the relink is not overwritten by the
    // loops above. Outputs of both stream kinds take part, whichever was reset.
    for (int i = 0; i < m_outputs.GetSize(); ++i)
        if (IsOutputStream(short(i)) || IsOutputBoolStream(short(i)))
            GetOutput(i)->L2R_ReLink(id);
}

void CInst::OutputLinksChanged(int out) {
    if (!m_pSymbol || out < 0 || out >= m_pSymbol->GetOutputCount())
        return;
    CInstOutput* output = GetOutput(out);
    // Only the loss of the last link frees the type; any link that remains keeps it as it is.
    if (!output || output->GetLinkCount() > 0)
        return;
    for (const int generic : {kStream, kStreamBoolean}) {
        // An output defined as 39 and now 5 goes back to 39 and takes the component with it; one
        // already at 39 is left alone. A definition has one type, so at most one turn acts.
        if (m_pSymbol->GetOutput(out)->m_type != generic || output->GetType() == generic)
            continue;
        const int id = NextTriggerId();
        output->SetType(generic);
        FallBackAdaptive(generic, id);
    }
}

// ---- Life cycle ----------------------------------------------------------------------------

void CInst::GuiCompile(int /*id*/, int /*in*/) {
    if (CSynth* synth = GetSynth()) {
        RedrawRequest request;
        request.component = this;
        synth->RequestRedraw(request);
    }
}

void CInst::SendInitialValues() {
    // The pointer is fetched once, so the depth is lowered on the same engine it was raised on. It
    // stays raised for the whole of AfterLoad.
    CSynth* synth = GetSynth();
    if (synth)
        ++synth->m_changeDepth;
    AfterLoad();
    if (synth)
        --synth->m_changeDepth;
}

// Takes the component out of the graph without deleting it, so that Reconnect can put it back.
void CInst::Disconnect() {
    if (CSynth* synth = GetSynth())
        synth->ForgetMouseHolder(this);
    Unregister();
    for (int i = 0; i < m_inputs.GetSize(); ++i)
        GetInput(i)->DetachLinks();
    for (int i = 0; i < m_outputs.GetSize(); ++i)
        GetOutput(i)->DetachLinks();
}

void CInst::Reconnect() {
    // The reverse of Disconnect: each link goes back to the place it was taken from, and two links
    // of this component at one connector of another come back in their order.
    for (int i = m_outputs.GetSize() - 1; i >= 0; --i)
        GetOutput(i)->ReattachLinks();
    // With two inputs and one output, Disconnect goes input 0, input 1, output 0, and the way back
    // is output 0, input 1, input 0.
    for (int i = m_inputs.GetSize() - 1; i >= 0; --i)
        GetInput(i)->ReattachLinks();
    Register();
}

// This version reports an error yet returns a new empty array, not null, so the caller has
// something to read; each call allocates another one.
CPtrArray* CInst::GetData() {
    AfxMessageBox("Error: GetData", MB_OK);
    return new CPtrArray;
}
