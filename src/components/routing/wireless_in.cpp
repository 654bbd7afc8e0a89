/*
 * Acts as the receiving end of wireless links: it has one output and, instead of drawn inputs, a
 * list of sources whose first inputs it pulls. Numbers and strings of several sources are added
 * up, redraws and mouse calls go to all of them, and values such as pens, areas or bitmaps come
 * from the first source. A single stream source is passed through with its own offset, while
 * several are summed into a slot held in a merge record. Allocation therefore has to run before
 * compiling, and the source list must not change between the two. Types travel both ways: the
 * output adopts one from its links and hands it on to the sources.
 */
#include "components/routing/wireless_in.h"

#include <algorithm>

#include "common/code_buffer.h"
#include "components/routing/wireless_out.h"
#include "engine/synth.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/link.h"
#include "model/symbol.h"
#include "platform/base/archive.h"
#include "platform/gfx/graphics.h"

namespace {

// LoadData gives the saved type byte straight to the output, so these numbers are part of the
// record format and can't be renumbered freely.
constexpr int kPoly = 5;
constexpr int kMono = 6;
constexpr int kView = 7;
constexpr int kTrigger = 9;
constexpr int kTemplate = 20;
constexpr int kPolyBoolean = 25;
constexpr int kPreset = 27;
constexpr int kMono4 = 28;
constexpr int kMonoBoolean = 31;
constexpr int kStream = 39;
constexpr int kStreamBoolean = 44;

bool IsPolyMono(int t) {
    return t == kPoly || t == kMono || t == kMono4;
}

// The boolean stream a downstream channel type stands for.
int BoolStreamTypeOf(int type) {
    // Poly (5) becomes 25 and mono (6) becomes 31. The two boolean types stay as they are, and
    // anything else, mono4 (28) for example, gives the general boolean stream 44.
    switch (type) {
    case kPoly:
        return kPolyBoolean;
    case kMono:
        return kMonoBoolean;
    case kPolyBoolean:
    case kMonoBoolean:
        return type;
    default:
        return kStreamBoolean;
    }
}

// Stage 1 code that sums the sources' lanes into the target, never past the code buffer's limit.
void EmitSum(BYTE* code, int* pos, const std::vector<int>& offsets, int target) {
    if (!pos || offsets.empty())
        return;
    // With a null code pointer the writer gets a limit of 0, and the position is still taken from
    // the writer's length.
    CCodeWriter w(code, code ? GetMaxCodeSize() : 0, *pos);
    CInstInput::EmitStreamSum(w, offsets.data(), int(offsets.size()), target);
    *pos = w.Length();
}

// Element-wise merge of the sources' arrays into target; null entries count as empty.
template <class T, class Add>
std::vector<T>* MergeArrays(std::unique_ptr<std::vector<T>>& target,
                            const std::vector<std::vector<T>*>& parts, Add add) {
    if (!target)
        target = std::make_unique<std::vector<T>>();
    // Clearing before the resize makes every element start from zero or an empty string. {1, 2}
    // and {10, 20, 30} then give {11, 22, 30}: the longest array sets the length and shorter ones
    // add nothing at the end.
    target->clear();
    size_t length = 0;
    for (const auto* part : parts)
        if (part)
            length = std::max(length, part->size());
    target->resize(length);
    for (const auto* part : parts)
        if (part)
            for (size_t i = 0; i < part->size(); ++i)
                add((*target)[i], (*part)[i]);
    return target.get();
}

} // namespace

// ==== Construction ============================================================================

CInstWirelessIn::CInstWirelessIn(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CWirelessInBase(synth, parent, symbol, x, y) {
    RegisterWithModule();
}

CInstWirelessIn::~CInstWirelessIn() {
    // While the engine closes, sources and module may already be gone, so neither is touched.
    if (IsEngineClosing())
        return;
    Unregister();
    UnregisterFromModule();
}

CString CInstWirelessIn::GetHelpText() {
    return "Wireless link input connector. This automatically creates a wireless link between itself and "
           "matching wirelss outputs above it in the module hierarchy";
}

// Gives null for a missing source or one without inputs; the loops below skip such entries instead
// of stopping.
CInstInput* CInstWirelessIn::SourceInput(int i) const {
    CWirelessOutBase* source = GetSource(i);
    return source && source->GetInputCount() > 0 ? source->GetInput(0) : nullptr;
}

// Made on first use and then kept, since it holds the slot and the ids of earlier passes. It also
// owns the merged arrays handed out by the array pulls.
CWirelessMerge* CInstWirelessIn::GetMerge() {
    if (!m_pMerge)
        m_pMerge = std::make_unique<CWirelessMerge>();
    return m_pMerge.get();
}

CWirelessBusMerge* CInstWirelessIn::GetBusMerge() {
    if (!m_pBusMerge)
        m_pBusMerge = std::make_unique<CWirelessBusMerge>();
    return m_pBusMerge.get();
}

// ==== Typing ==================================================================================

bool CInstWirelessIn::IsAdaptiveStream() {
    return wireless::IsAdaptiveStream(m_typeFlags, GetWirelessType());
}

bool CInstWirelessIn::IsAdaptiveBoolStream() {
    return wireless::IsAdaptiveBoolStream(m_typeFlags, GetWirelessType());
}

bool CInstWirelessIn::IsFixedPolyMono() {
    return wireless::IsFixedPolyMono(m_typeFlags, GetWirelessType());
}

bool CInstWirelessIn::IsFixedBoolStream() {
    return wireless::IsFixedBoolStream(m_typeFlags, GetWirelessType());
}

// Gate for the stream calls without a bus name: with any other output type they return before a
// source is reached. Type 0 and Template pass too, so a still untyped output does not block its
// sources.
bool CInstWirelessIn::IsStreamCapable() {
    if (GetOutputCount() < 1)
        return false;
    switch (GetOutput(0)->GetType()) {
    case 0:
    case kPoly:
    case kMono:
    case kTemplate:
    case kPolyBoolean:
    case 26:
    case kMono4:
    case kMonoBoolean:
    case kStream:
    case kStreamBoolean:
        return true;
    default:
        return false;
    }
}

bool CInstWirelessIn::IsOutputAnyType(short out) {
    // An untyped input stays open to any link even after its output has adopted a concrete type.
    return CInst::IsOutputAnyType(out) || !IsTyped();
}

bool CInstWirelessIn::IsOutputStream(short out) {
    return CInst::IsOutputStream(out) || IsAdaptiveStream();
}

bool CInstWirelessIn::IsOutputBoolStream(short out) {
    return CInst::IsOutputBoolStream(out) || IsAdaptiveBoolStream();
}

int CInstWirelessIn::SetOutputType(int out, int type) {
    // The requested type is returned even when Retype has put a different one, found downstream,
    // on the output.
    Retype(out, type, true);
    return type;
}

void CInstWirelessIn::Retype(int out, int type, bool storeFlags) {
    // With storeFlags false the declared kind survives and only the output's current type changes.
    // OutputLinksChanged uses that to let an adaptive stream settle again.
    if (storeFlags)
        m_typeFlags = type != kTemplate ? wireless::kTyped : 0;
    if (type == kStream || type == kStreamBoolean) {
        if (storeFlags)
            m_typeFlags = type == kStream ? wireless::kAdaptiveStream : wireless::kAdaptiveBoolStream;
        if (GetOutputCount() > 0)
            GetOutput(0)->L2R_ReLink(NextTriggerId());
    }
    // For Template the links downstream are asked first, and a concrete answer replaces the
    // request. Failing that, a fixed stream kind sends the request to the first source and leaves
    // its own output as it is.
    if (type == kTemplate && out == 0 && GetOutputCount() > 0) {
        const int found = GetOutput(0)->L2R_QueryResult(NextTriggerId());
        if (found != 0 && found != kTemplate) {
            type = found;
        } else if ((IsFixedPolyMono() || IsFixedBoolStream()) && FirstSourceInput()) {
            FirstSourceInput()->R2L_SetInOutType(NextTriggerId(), type);
            return;
        }
    }
    CInst::SetOutputType(out, type);
    // The relink may itself settle the output on a concrete type through R2L_SetInOutType. The
    // type is therefore read again, and the source hears of the general stream only if that still
    // stands.
    if (type == kStream && out == 0 && GetOutputCount() > 0) {
        GetOutput(0)->L2R_ReLink(NextTriggerId());
        if (GetOutput(0)->GetType() == kStream && FirstSourceInput())
            FirstSourceInput()->R2L_SetInOutType(NextTriggerId(), kStream);
    }
}

void CInstWirelessIn::R2L_SetInOutType(int id, int type, int) {
    if (GetOutputCount() < 1)
        return;
    // A general stream (39) takes the requested type as it is. So does a poly or mono output that
    // is untyped or adaptive, which lets an earlier choice be replaced. A boolean stream
    // translates the request, so 5 arrives as 25. Outputs of a fixed type ignore it.
    const int t = GetOutput(0)->GetType();
    int adopted;
    if (t == kStream || (IsPolyMono(t) && (!IsTyped() || IsAdaptiveStream())))
        adopted = type;
    else if (t == kStreamBoolean || IsAdaptiveBoolStream())
        adopted = BoolStreamTypeOf(type);
    else
        return;
    GetOutput(0)->SetType(adopted);
    // The loop runs over a copy, because a source's reaction to the new type may change m_sources.
    const Sources sources = m_sources;
    for (CWirelessOutBase* source : sources)
        source->R2L_SetInOutType(id, adopted, 0);
}

void CInstWirelessIn::OutputLinksChanged(int) {
    if (GetOutputCount() < 1)
        return;
    CInstOutput* output = GetOutput(0);
    // An output at Template takes the type its links report. An untyped one that has lost its last
    // link returns to Template, and an adaptive stream settles anew without losing its flags.
    if (output->GetType() == kTemplate) {
        const int found = output->L2R_QueryResult(NextTriggerId());
        if (found != 0 && found != kTemplate)
            output->SetType(found);
    } else if (!IsTyped() && output->GetLinkCount() == 0) {
        output->SetType(kTemplate);
    } else if (IsAdaptiveStream()) {
        Retype(0, kStream, false);
    }
    // The caption is filled in only while empty, so one already set is kept.
    if (output->GetLinkCount() > 0 && m_caption.IsEmpty()) {
        CLink* first = output->GetLink(0);
        CInstInput* to = first ? first->GetInput() : nullptr;
        if (to && wireless::IsPropertiesGui(to->GetOwner()))
            m_caption = "Properties";
    }
}

CInst* CInstWirelessIn::Duplicate(CInstCustom* target) {
    // Both answers are read before the copy is made. The output may currently carry a type adopted
    // from a link, so the copy is given its declared kind again through SetOutputType, which also
    // sets its flags.
    const bool untyped = !IsTyped();
    const bool stream = IsAdaptiveStream();
    CInst* copy = CInst::Duplicate(target);
    if (!copy)
        return nullptr;
    if (untyped)
        copy->SetOutputType(0, kTemplate);
    else if (stream)
        copy->SetOutputType(0, kStream);
    return copy;
}

// ==== Life cycle ==============================================================================

void CInstWirelessIn::ForgetStaleSources() {
    CSynth* synth = GetSynth();
    if (!synth)
        return;
    // Compared by address only: a stale source must not be touched, not even by a cast.
    const auto& live = synth->m_wirelessOutputs;
    // The live outputs are cast to the base, not the stored pointers to the derived class: the two
    // addresses of one object can differ, and only the base address is in m_sources. Without a
    // synth there is nothing to compare with, and the list stays as it is.
    std::erase_if(m_sources, [&live](CWirelessOutBase* source) {
        return std::none_of(live.begin(), live.end(), [source](CInstWirelessOut* w) {
            return static_cast<CWirelessOutBase*>(w) == source;
        });
    });
}

// Stale sources go first, since the loop calls into each one left. m_order gives the place this
// receiver takes in a source's list.
void CInstWirelessIn::Register() {
    ForgetStaleSources();
    for (CWirelessOutBase* source : m_sources)
        source->InsertReceiverAt(this, m_order);
}

void CInstWirelessIn::Unregister() {
    // A source withdrawn meanwhile has dropped its receivers; a deleted one is not asked.
    ForgetStaleSources();
    for (CWirelessOutBase* source : m_sources)
        source->RemoveReceiver(this);
}

void CInstWirelessIn::Disconnect() {
    CInst::Disconnect();
    UnregisterFromModule();
}

void CInstWirelessIn::Reconnect() {
    CInst::Reconnect();
    RegisterWithModule();
}

void CInstWirelessIn::SendInitialValues() {
    if (!HasSources() || GetOutputCount() < 1)
        return;
    // Streams, views, triggers and presets are not pushed here; the remaining types get one
    // trigger, on which the components downstream can pull their value.
    switch (GetOutput(0)->GetType()) {
    case kPoly:
    case kMono:
    case kView:
    case kTrigger:
    case kPolyBoolean:
    case kPreset:
    case kMono4:
    case kMonoBoolean:
    case kStream:
    case kStreamBoolean:
        return;
    default:
        break;
    }
    CSynth* synth = GetSynth();
    // The depth is raised around the trigger and lowered again after it. A return added between
    // the two would leave it raised.
    if (synth)
        ++synth->m_changeDepth;
    if (GetOutput(0)->GetLinkCount() > 0)
        GetOutput(0)->L2R_TriggerId(NextTriggerId());
    if (synth)
        --synth->m_changeDepth;
}

void CInstWirelessIn::SaveData(CArchive& ar) {
    // LoadData reads in this order: type byte, flags, then the order as a 16-bit word.
    ar << BYTE(GetWirelessType());
    ar << m_typeFlags;
    ar << WORD(m_order);
}

void CInstWirelessIn::LoadData(CArchive& ar, WORD version) {
    BYTE type = 0;
    ar >> type;
    // Set directly on the output: SetOutputType would overwrite the flags and query links while
    // the record is still being read.
    if (GetOutputCount() > 0)
        GetOutput(0)->SetType(type);
    BYTE flags = 0;
    ar >> flags;
    m_typeFlags = wireless::FlagsAtVersion(flags, version);
    // Older records end after the flags, so reading on would take bytes of whatever follows.
    // m_order then keeps its value.
    if (version >= 58) {
        WORD order = 0;
        ar >> order;
        // The cast back restores the sign: -1 is stored as 65535 and read as -1 again.
        m_order = short(order);
    }
}

void CInstWirelessIn::DrawGlyph(gfx::Graphics* g, float px, float py, float z) {
    // Green shows that at least one source is connected, grey that there is none.
    const gfx::Color colour = HasSources() ? gfx::Color(150, 255, 150) : gfx::Color(140, 140, 140);
    gfx::Pen pen(colour, 0.2f * z);
    gfx::SolidBrush brush(colour);
    g->DrawArc(pen, px + 0.5f * z, py + 0.25f * z, z, 1.5f * z, 100.0f, 160.0f);
    g->DrawArc(pen, px + 0.9f * z, py + 0.55f * z, 0.5f * z, 0.9f * z, 95.0f, 170.0f);
    g->FillEllipse(brush, px + 1.14f * z, py + 0.865f * z, 0.27f * z, 0.27f * z);
}

void CInstWirelessIn::Draw(gfx::Graphics* g, float zoom, int a, int b) {
    CInst::Draw(g, zoom, a, b);
    if (g)
        DrawGlyph(g, float(m_x) * zoom, float(m_y) * zoom, zoom);
}

void CInstWirelessIn::DrawFace(gfx::Graphics* g, float x, float y, float scale) {
    CInst::DrawFace(g, x, y, scale);
    if (g)
        DrawGlyph(g, x, y, scale);
}

void CInstWirelessIn::GetGuiItems(CPtrArray* items) {
    // Items are appended; the list is not emptied first.
    if (items && GetOutputCount() > 0)
        GetOutput(0)->L2R_GetGuiInsts(NextTriggerId(), items);
}

bool CInstWirelessIn::FeedsGuiItem(CInst* component) {
    CPtrArray items;
    GetGuiItems(&items);
    return component && items.Find(component) >= 0;
}

namespace {

// One query shared by all wireless inputs. While it is null, no item has an area and the bounds
// below stay empty.
CInstWirelessIn::GuiItemAreaQuery g_guiItemArea = nullptr;

// Smallest rectangle around both: (0, 0, 10, 10) and (5, 5, 10, 10) give (0, 0, 15, 15).
gfx::RectF UnionOf(const gfx::RectF& a, const gfx::RectF& b) {
    const float l = std::min(a.X, b.X), t = std::min(a.Y, b.Y);
    const float r = std::max(a.GetRight(), b.GetRight()), bt = std::max(a.GetBottom(), b.GetBottom());
    return gfx::RectF(l, t, r - l, bt - t);
}

} // namespace

// Returns the previous query so that the caller can put it back.
CInstWirelessIn::GuiItemAreaQuery CInstWirelessIn::SetGuiItemAreaQuery(GuiItemAreaQuery query) {
    const GuiItemAreaQuery old = g_guiItemArea;
    g_guiItemArea = query;
    return old;
}

void CInstWirelessIn::GetGuiItemAreas(std::vector<gfx::RectF>& areas) {
    // The fresh trigger id of the query needs an engine's counter to be meaningful.
    if (!GetSynth())
        return;
    CPtrArray items;
    GetGuiItems(&items);
    for (int i = 0; i < items.GetSize(); ++i) {
        gfx::RectF area;
        auto* item = static_cast<CInst*>(items.GetAt(i));
        // Items for which the query answers false are left out, so the areas do not line up with
        // the item list by index.
        if (item && g_guiItemArea && g_guiItemArea(item, area))
            areas.push_back(area);
    }
}

gfx::RectF CInstWirelessIn::GetGuiItemBounds() {
    std::vector<gfx::RectF> areas;
    GetGuiItemAreas(areas);
    if (areas.empty())
        return gfx::RectF();
    // The union starts from the first area. Starting from an empty rectangle would stretch the
    // bounds to the origin.
    gfx::RectF bounds = areas[0];
    for (size_t i = 1; i < areas.size(); ++i)
        bounds = UnionOf(bounds, areas[i]);
    return bounds;
}

void CInstWirelessIn::GetSourceAreas(std::vector<gfx::RectF>& areas) {
    // These are the areas of the GUI items reached through the output, not of the components in
    // m_sources.
    GetGuiItemAreas(areas);
}

gfx::RectF CInstWirelessIn::GetSourceBounds() {
    return GetGuiItemBounds();
}

bool CInstWirelessIn::IsFedBy(CInst* component) {
    if (!component)
        return false;
    // The listed sources are compared first, which needs no synth. The GUI items come second,
    // because finding them takes a fresh trigger id.
    for (int i = 0; i < GetSourceCount(); ++i)
        if (static_cast<CInst*>(GetSource(i)) == component)
            return true;
    return GetSynth() && FeedsGuiItem(component);
}

// ==== Merged pulls ============================================================================

float CInstWirelessIn::R2L_GetFloat(int id, int) {
    // Sources add up: 0.25 and 0.5 give 0.75, and no source gives 0. The integer and bus forms
    // below work the same way.
    float sum = 0.0f;
    for (int i = 0; i < GetSourceCount(); ++i)
        if (CInstInput* in = SourceInput(i))
            sum += in->R2L_GetFloat(id);
    return sum;
}

int CInstWirelessIn::R2L_GetInt(int id, int) {
    int sum = 0;
    for (int i = 0; i < GetSourceCount(); ++i)
        if (CInstInput* in = SourceInput(i))
            sum += in->R2L_GetInt(id);
    return sum;
}

CString CInstWirelessIn::R2L_GetString(int id, int, int) {
    // Strings are joined in source order with nothing between them, so "ab" and "cd" give "abcd".
    CString text;
    for (int i = 0; i < GetSourceCount(); ++i)
        if (CInstInput* in = SourceInput(i))
            text += in->R2L_GetString(id);
    return text;
}

float CInstWirelessIn::R2L_BusGetFloat(CString bus, int id, int) {
    float sum = 0.0f;
    for (int i = 0; i < GetSourceCount(); ++i)
        if (CInstInput* in = SourceInput(i))
            sum += in->R2L_BusGetFloat(bus, id);
    return sum;
}

int CInstWirelessIn::R2L_BusGetInt(CString bus, int id, int) {
    int sum = 0;
    for (int i = 0; i < GetSourceCount(); ++i)
        if (CInstInput* in = SourceInput(i))
            sum += in->R2L_BusGetInt(bus, id);
    return sum;
}

CString CInstWirelessIn::R2L_BusGetString(CString bus, int id, int) {
    CString text;
    for (int i = 0; i < GetSourceCount(); ++i)
        if (CInstInput* in = SourceInput(i))
            text += in->R2L_BusGetString(bus, id);
    return text;
}

namespace {

// One source: its array as it stands; several: the element-wise merge.
template <class T, class Pull, class Add>
std::vector<T>* MergedArray(CInstWirelessIn* self, std::unique_ptr<std::vector<T>>& target, Pull pull,
                            Add add) {
    // The result is null without sources. With one source the caller gets that source's own array,
    // not a copy, so writing to it would change the source. With several, the array belongs to
    // this component's merge record.
    const int n = self->GetSourceCount();
    if (n == 0)
        return nullptr;
    std::vector<std::vector<T>*> parts;
    for (int i = 0; i < n; ++i) {
        CWirelessOutBase* source = self->GetSource(i);
        CInstInput* in = source && source->GetInputCount() > 0 ? source->GetInput(0) : nullptr;
        // A source without an input stays in the list as null, which MergeArrays treats as empty.
        parts.push_back(in ? pull(in) : nullptr);
    }
    if (n == 1)
        return parts[0];
    return MergeArrays(target, parts, add);
}

} // namespace

std::vector<float>* CInstWirelessIn::R2L_GetFloatArray(int id, int) {
    // The plain and the bus form share one merged array per element type. With several sources a
    // returned pointer therefore shows the new content after the next pull of that type.
    return MergedArray(
        this, GetMerge()->floats, [id](CInstInput* in) { return in->R2L_GetFloatArray(id); },
        [](float& a, float b) { a += b; });
}

std::vector<int>* CInstWirelessIn::R2L_GetIntArray(int id, int) {
    return MergedArray(
        this, GetMerge()->ints, [id](CInstInput* in) { return in->R2L_GetIntArray(id); },
        [](int& a, int b) { a += b; });
}

std::vector<CString>* CInstWirelessIn::R2L_GetStringArray(int id, int) {
    return MergedArray(
        this, GetMerge()->strings, [id](CInstInput* in) { return in->R2L_GetStringArray(id); },
        [](CString& a, const CString& b) { a += b; });
}

std::vector<float>* CInstWirelessIn::R2L_BusGetFloatArray(CString bus, int id, int) {
    return MergedArray(
        this, GetMerge()->floats, [&](CInstInput* in) { return in->R2L_BusGetFloatArray(bus, id); },
        [](float& a, float b) { a += b; });
}

std::vector<int>* CInstWirelessIn::R2L_BusGetIntArray(CString bus, int id, int) {
    return MergedArray(
        this, GetMerge()->ints, [&](CInstInput* in) { return in->R2L_BusGetIntArray(bus, id); },
        [](int& a, int b) { a += b; });
}

std::vector<CString>* CInstWirelessIn::R2L_BusGetStringArray(CString bus, int id, int) {
    return MergedArray(
        this, GetMerge()->strings, [&](CInstInput* in) { return in->R2L_BusGetStringArray(bus, id); },
        [](CString& a, const CString& b) { a += b; });
}

bool CInstWirelessIn::R2L_GetWndArea(int id, float* x, float* y, float* w, float* h, int) {
    if (!x || !y || !w || !h)
        return false;
    // A source may change the four values and still answer false. Each one therefore starts from
    // the caller's values, and these are put back if none succeeds. The first source that answers
    // true wins.
    const float x0 = *x, y0 = *y, w0 = *w, h0 = *h;
    for (int i = 0; i < GetSourceCount(); ++i) {
        CInstInput* in = SourceInput(i);
        if (!in)
            continue;
        *x = x0, *y = y0, *w = w0, *h = h0;
        if (in->R2L_GetWndArea(id, x, y, w, h))
            return true;
    }
    *x = x0, *y = y0, *w = w0, *h = h0;
    return false;
}

void CInstWirelessIn::R2L_Redraw(int id, int) {
    for (int i = 0; i < GetSourceCount(); ++i)
        if (CInstInput* in = SourceInput(i))
            in->R2L_Redraw(id);
}

void CInstWirelessIn::R2L_RedrawRegion(int id, const gfx::GraphicsPath* region, int) {
    for (int i = 0; i < GetSourceCount(); ++i)
        if (CInstInput* in = SourceInput(i))
            in->R2L_RedrawRegion(id, region);
}

void CInstWirelessIn::R2L_CaptureMouse(int id, CLink*, int) {
    for (int i = 0; i < GetSourceCount(); ++i)
        if (CInstInput* in = SourceInput(i))
            in->R2L_CaptureMouse(id);
}

void CInstWirelessIn::R2L_ReleaseMouse(int id, int) {
    for (int i = 0; i < GetSourceCount(); ++i)
        if (CInstInput* in = SourceInput(i))
            in->R2L_ReleaseMouse(id);
}

void CInstWirelessIn::R2L_PresetChange(float value, CInstPresetBase* preset, int) {
    // The change goes to every source, so all controls linked here follow the same preset value.
    for (int i = 0; i < GetSourceCount(); ++i)
        if (CInstInput* in = SourceInput(i))
            in->R2L_PresetChange(value, preset);
}

// ---- First source only -----------------------------------------------------------------------

#define FIRST_SOURCE(call, neutral)                                                                          \
    do {                                                                                                     \
        CInstInput* first = FirstSourceInput();                                                              \
        return first ? first->call : neutral;                                                                \
    } while (0)

bool CInstWirelessIn::R2L_GetBoolean(int id, int) {
    // From here on the first source alone answers and its result is handed on as received.
    // Pointers stay the property of whoever made them, and without a source the answer is false or
    // null.
    FIRST_SOURCE(R2L_GetBoolean(id), false);
}
Area* CInstWirelessIn::R2L_GetArea(int id, int) {
    FIRST_SOURCE(R2L_GetArea(id), nullptr);
}
Area* CInstWirelessIn::R2L_GetViewArea(int id, int) {
    FIRST_SOURCE(R2L_GetViewArea(id), nullptr);
}
gfx::ARGB* CInstWirelessIn::R2L_GetColor(int id, int) {
    FIRST_SOURCE(R2L_GetColor(id), nullptr);
}
gfx::Pen* CInstWirelessIn::R2L_GetPen(int id, float zoom, int) {
    FIRST_SOURCE(R2L_GetPen(id, zoom), nullptr);
}
gfx::Font* CInstWirelessIn::R2L_GetFont(int id, float zoom, int) {
    FIRST_SOURCE(R2L_GetFont(id, zoom), nullptr);
}
gfx::StringFormat* CInstWirelessIn::R2L_GetStringFormat(int id, int) {
    FIRST_SOURCE(R2L_GetStringFormat(id), nullptr);
}
CKvBitmap* CInstWirelessIn::R2L_GetKvBitmap(int id, int) {
    FIRST_SOURCE(R2L_GetKvBitmap(id), nullptr);
}
gfx::Bitmap* CInstWirelessIn::R2L_GetBitmap(int id, int) {
    FIRST_SOURCE(R2L_GetBitmap(id), nullptr);
}
std::vector<gfx::Bitmap*>* CInstWirelessIn::R2L_GetBitmapArray(int id, int) {
    FIRST_SOURCE(R2L_GetBitmapArray(id), nullptr);
}
CFloatBuffer* CInstWirelessIn::R2L_GetGraph(int id, int) {
    FIRST_SOURCE(R2L_GetGraph(id), nullptr);
}
Mem* CInstWirelessIn::R2L_GetMem(int id, int) {
    FIRST_SOURCE(R2L_GetMem(id), nullptr);
}
std::vector<Mem*>* CInstWirelessIn::R2L_GetMemArray(int id, int) {
    FIRST_SOURCE(R2L_GetMemArray(id), nullptr);
}
CColourMatrix* CInstWirelessIn::R2L_GetColourMatrix(int id, int) {
    FIRST_SOURCE(R2L_GetColourMatrix(id), nullptr);
}
CInstCustom* CInstWirelessIn::R2L_GetInstCustom(int id, int) {
    FIRST_SOURCE(R2L_GetInstCustom(id), nullptr);
}
bool CInstWirelessIn::R2L_GetVstCanDo(int id, CString text, int) {
    FIRST_SOURCE(R2L_GetVstCanDo(id, text), false);
}
Area* CInstWirelessIn::R2L_BusGetArea(CString bus, int id, int) {
    FIRST_SOURCE(R2L_BusGetArea(bus, id), nullptr);
}
gfx::ARGB* CInstWirelessIn::R2L_BusGetColor(CString bus, int id, int) {
    FIRST_SOURCE(R2L_BusGetColor(bus, id), nullptr);
}
CFloatBuffer* CInstWirelessIn::R2L_BusGetGraph(CString bus, int id, int) {
    FIRST_SOURCE(R2L_BusGetGraph(bus, id), nullptr);
}
gfx::Pen* CInstWirelessIn::R2L_BusGetPen(CString bus, int id, float zoom, int) {
    FIRST_SOURCE(R2L_BusGetPen(bus, id, zoom), nullptr);
}
CColourMatrix* CInstWirelessIn::R2L_BusGetColourMatrix(CString bus, int id, int) {
    FIRST_SOURCE(R2L_BusGetColourMatrix(bus, id), nullptr);
}

#undef FIRST_SOURCE

void CInstWirelessIn::R2L_BusGetNames(int id, CStringArray* names, int) {
    // Names shown downstream are those of the first source, while the allocation of offsets for
    // several sources collects the names of all of them.
    if (CInstInput* first = FirstSourceInput())
        first->R2L_BusGetNames(id, names);
}

void CInstWirelessIn::R2L_BusSetInOutType(CString bus, int id, int type, int) {
    if (CInstInput* first = FirstSourceInput())
        first->R2L_BusSetInOutType(bus, id, type);
}

void CInstWirelessIn::R2L_AllocateOffsets(CString bus, int id, CPtrArray* list, int) {
    // This form, which fills a list, asks the first source alone; the form with an offset further
    // down visits all sources.
    if (CInstInput* first = FirstSourceInput())
        first->R2L_AllocateOffsets(bus, id, list);
}

// ==== Streams =================================================================================

void CInstWirelessIn::R2L_AllocateOffsets(int id, int* offset, int) {
    if (!IsStreamCapable() || !offset)
        return;
    const int n = GetSourceCount();
    // One source needs no slot here: its own offset is passed on by R2L_GetOffset, so no sum has
    // to be emitted.
    if (n == 1) {
        if (CInstInput* in = SourceInput(0))
            in->R2L_AllocateOffsets(id, offset);
        return;
    }
    if (n == 0)
        return;
    CWirelessMerge* merge = GetMerge();
    // When FirstProgramPass reports a new pass for an id that is already allocated, the sources
    // are visited again but the merge keeps the slot it has.
    if (FirstProgramPass(id, &merge->programPassId) && merge->allocId == id) {
        for (int i = 0; i < n; ++i)
            if (CInstInput* in = SourceInput(i))
                in->R2L_AllocateOffsets(id, offset);
        return;
    }
    if (merge->allocId == id)
        return;
    // The id is stored and the slot reserved before the sources are called. With an offset of 64
    // the sum gets 64 and the sources start at 80.
    merge->allocId = id;
    merge->offset = *offset;
    *offset += 16;
    for (int i = 0; i < n; ++i)
        if (CInstInput* in = SourceInput(i))
            in->R2L_AllocateOffsets(id, offset);
}

void CInstWirelessIn::R2L_InitData(int id, CPolySection* section, int) {
    if (!IsStreamCapable())
        return;
    const int n = GetSourceCount();
    if (n == 1) {
        if (CInstInput* in = SourceInput(0))
            in->R2L_InitData(id, section);
        return;
    }
    if (n == 0)
        return;
    CWirelessMerge* merge = GetMerge();
    // The id is tested for merged sources only; a single source gets every call and has to handle
    // repeats itself.
    if (merge->initId == id)
        return;
    merge->initId = id;
    for (int i = 0; i < n; ++i)
        if (CInstInput* in = SourceInput(i))
            in->R2L_InitData(id, section);
}

void CInstWirelessIn::R2L_InitData(int id, CSoundProcess* process, int value, int) {
    if (!IsStreamCapable())
        return;
    const int n = GetSourceCount();
    if (n == 1) {
        if (CInstInput* in = SourceInput(0))
            in->R2L_InitData(id, process, value);
        return;
    }
    if (n == 0)
        return;
    CWirelessMerge* merge = GetMerge();
    // A repeat needs the same id and the same value to be skipped, so one id with the values 0 and
    // 1 reaches the sources twice.
    if (merge->initId != id || merge->initValue != value)
        for (int i = 0; i < n; ++i)
            if (CInstInput* in = SourceInput(i))
                in->R2L_InitData(id, process, value);
    merge->initId = id;
    merge->initValue = value;
}

void CInstWirelessIn::R2L_Compile(int id, CString* text, int stage, BYTE* code, int* pos, int) {
    if (!IsStreamCapable())
        return;
    const int n = GetSourceCount();
    if (n == 0)
        return;
    if (CInstInput* first = SourceInput(0))
        first->R2L_Compile(id, text, stage, code, pos);
    if (n < 2 || stage < 0 || stage > 3)
        return;
    CWirelessMerge* merge = GetMerge();
    // Several links downstream may ask for the same stage. One pass per id and stage keeps the sum
    // from being emitted twice.
    if (merge->compileId[stage] == id)
        return;
    merge->compileId[stage] = id;
    for (int i = 0; i < n; ++i)
        if (CInstInput* in = SourceInput(i))
            in->R2L_Compile(id, text, stage, code, pos);
    // The sum belongs to stage 1; in the other stages the sources' own code is all there is.
    if (stage != 1)
        return;
    std::vector<int> offsets;
    for (int i = 0; i < n; ++i) {
        CInstInput* in = SourceInput(i);
        offsets.push_back(in ? in->R2L_GetOffset() : 0);
    }
    // The sources have been compiled by now, so their lanes hold results when the sum reads them.
    // With sources at 80 and 96 and the merge at 64, both are added into 64.
    EmitSum(code, pos, offsets, merge->offset);
}

int CInstWirelessIn::R2L_GetOffset(int) {
    if (!IsStreamCapable())
        return 0;
    const int n = GetSourceCount();
    if (n == 1) {
        CInstInput* in = SourceInput(0);
        return in ? in->R2L_GetOffset() : 0;
    }
    // Has to match the allocation: one source gives its own offset, several give the slot of the
    // sum. A change from one source to two therefore needs a new allocation before this is read.
    return n == 0 ? 0 : GetMerge()->offset;
}

void CInstWirelessIn::R2L_AllocateOffsets(CString bus, int id, int* offset, int) {
    const int n = GetSourceCount();
    if (n == 1) {
        if (CInstInput* in = SourceInput(0))
            in->R2L_AllocateOffsets(bus, id, offset);
        return;
    }
    if (n == 0 || !offset)
        return;
    CWirelessBusMerge* merge = GetBusMerge();
    if (FirstProgramPass(id, &merge->programPassId) && merge->allocId == id) {
        for (int i = 0; i < n; ++i)
            if (CInstInput* in = SourceInput(i))
                in->R2L_AllocateOffsets(bus, id, offset);
        return;
    }
    if (merge->allocId == id)
        return;
    merge->allocId = id;
    CStringArray names;
    // Here the sources allocate first and the sums follow, because the number of slots is known
    // only after each source has added its names.
    for (int i = 0; i < n; ++i) {
        if (CInstInput* in = SourceInput(i)) {
            in->R2L_AllocateOffsets(bus, id, offset);
            in->R2L_BusGetNames(id, &names);
        }
    }
    merge->names = names;
    // Offsets and names share their index. With two names and an offset of 128 the slots are 128
    // and 144, and the caller goes on at 160.
    merge->offsets.assign(size_t(names.GetSize()), 0);
    for (int i = 0; i < names.GetSize(); ++i) {
        merge->offsets[size_t(i)] = *offset;
        *offset += 16;
    }
}

void CInstWirelessIn::R2L_InitData(CString bus, int id, CSoundProcess* process, int value, int) {
    const int n = GetSourceCount();
    if (n == 1) {
        if (CInstInput* in = SourceInput(0))
            in->R2L_InitData(bus, id, process, value);
        return;
    }
    if (n == 0)
        return;
    CWirelessBusMerge* merge = GetBusMerge();
    if (merge->initId == id && merge->initBus == bus)
        return;
    merge->initId = id;
    merge->initBus = bus;
    for (int i = 0; i < n; ++i)
        if (CInstInput* in = SourceInput(i))
            in->R2L_InitData(bus, id, process, value);
}

void CInstWirelessIn::R2L_InitSound(CString bus, int id, CSoundProcess* process, int) {
    // No id is kept here, so each call reaches every source.
    for (int i = 0; i < GetSourceCount(); ++i)
        if (CInstInput* in = SourceInput(i))
            in->R2L_InitSound(bus, id, process);
}

void CInstWirelessIn::R2L_Compile(CString bus, int id, CString* text, int stage, BYTE* code, int* pos, int) {
    const int n = GetSourceCount();
    if (n == 0)
        return;
    if (CInstInput* first = SourceInput(0))
        first->R2L_Compile(bus, id, text, stage, code, pos);
    if (n < 2 || stage < 0 || stage > 3)
        return;
    CWirelessBusMerge* merge = GetBusMerge();
    // The first call for a new id in a stage clears the names but keeps their number, so the slots
    // stay allocated and can be claimed again by name below.
    if (merge->compileId[stage] != id) {
        for (int i = 0; i < merge->names.GetSize(); ++i)
            merge->names.SetAt(i, CString());
        merge->compileId[stage] = id;
    }
    for (int i = 0; i < n; ++i)
        if (CInstInput* in = SourceInput(i))
            in->R2L_Compile(bus, id, text, stage, code, pos);
    if (stage != 1)
        return;
    // A bus that already holds a slot keeps it; otherwise it claims a cleared one and writes its
    // name there, so that R2L_GetOffset can find it. Slots thus go to the buses in the order they
    // are compiled.
    int slot = merge->names.Find(bus);
    if (slot < 0) {
        slot = merge->names.Find(CString());
        if (slot >= 0)
            merge->names.SetAt(slot, bus);
    }
    // With no slot left for the bus the sum is left out, instead of writing past the allocated
    // offsets.
    if (slot < 0 || size_t(slot) >= merge->offsets.size())
        return;
    std::vector<int> offsets;
    for (int i = 0; i < n; ++i) {
        CInstInput* in = SourceInput(i);
        offsets.push_back(in ? in->R2L_GetOffset(bus) : 0);
    }
    EmitSum(code, pos, offsets, merge->offsets[size_t(slot)]);
}

int CInstWirelessIn::R2L_GetOffset(CString bus, int) {
    const int n = GetSourceCount();
    if (n == 1) {
        CInstInput* in = SourceInput(0);
        return in ? in->R2L_GetOffset(bus) : 0;
    }
    // Reads the record directly instead of through GetBusMerge, so a question asked before any
    // allocation gives 0 and creates nothing.
    if (n == 0 || !m_pBusMerge)
        return 0;
    // A bus name without a slot also gives 0, so the result alone does not tell a missing bus from
    // one at offset 0.
    const int slot = m_pBusMerge->names.Find(bus);
    return slot >= 0 && size_t(slot) < m_pBusMerge->offsets.size() ? m_pBusMerge->offsets[size_t(slot)] : 0;
}
