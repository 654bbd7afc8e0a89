/*
 * Sending end of a wireless link: what reaches input 0 is passed on to output 0 of the receivers,
 * and type requests from the receivers travel back to input 0. Forwarded calls walk a snapshot of
 * the receiver list. m_typeFlags and the current wireless type decide together whether the output
 * is untyped, adaptive or fixed, and so whether a relink goes on to the receivers or turns back
 * upstream. Saved receivers are read as index paths in LoadData and become links only in
 * ResolveSavedReceivers, which needs the instances they point at to exist by then.
 */
#include "components/routing/wireless_out.h"

#include <algorithm>

#include "engine/synth.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/inst_ref.h"
#include "model/link.h"
#include "model/symbol.h"
#include "platform/base/archive.h"
#include "platform/base/message_sink.h"
#include "platform/gfx/graphics.h"

namespace {

// SaveData writes the wireless type as a plain number and LoadData puts it back unchanged, so
// these values must keep matching the types in stored files.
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
constexpr short kPropertiesGuiTypeId = 400;

bool IsPolyMono(int t) {
    return t == kPoly || t == kMono || t == kMono4;
}

bool IsBoolStream(int t) {
    return t == kPolyBoolean || t == kMonoBoolean;
}

// Each receiver's output 0, first to last: the copy taken at the start keeps the walk valid while
// the GUI thread edits the list.
template <class F> void EachReceiverOutput(const CWirelessOutBase& w, F f) {
    const auto receivers = w.Snapshot();
    for (CWirelessInBase* in : *receivers)
        if (in->GetOutputCount() > 0)
            f(in->GetOutput(0));
}

} // namespace

// ==== Type flags ==============================================================================

namespace wireless {

// Bit 2 makes the output adaptive whatever its current type is. Without it, only an untyped output
// counts, and only while it carries a stream type: flags 0 with type 5 gives true, flags kTyped
// with type 5 gives false.
bool IsAdaptiveStream(BYTE flags, int type) {
    return (flags & 2) != 0 || ((flags & kTyped) == 0 && (IsPolyMono(type) || type == kStream));
}

bool IsAdaptiveBoolStream(BYTE flags, int type) {
    return (flags & 4) != 0 || ((flags & kTyped) == 0 && (IsBoolStream(type) || type == kStreamBoolean));
}

// Fixed means the type was chosen explicitly and receivers cannot change it. The adaptive test is
// needed because an adaptive output can currently hold a concrete type such as 5, and bit 2 must
// win then. Type 39 never counts as fixed, since IsPolyMono leaves it out.
bool IsFixedPolyMono(BYTE flags, int type) {
    return (flags & kTyped) != 0 && !IsAdaptiveStream(flags, type) && IsPolyMono(type);
}

bool IsFixedBoolStream(BYTE flags, int type) {
    return (flags & kTyped) != 0 && !IsAdaptiveBoolStream(flags, type) && IsBoolStream(type);
}

// Before version 60 the stored byte only tells typed from untyped, so the adaptive bits 2 and 4
// are dropped: a stored 3 gives 1 at version 59 and stays 3 at version 60.
BYTE FlagsAtVersion(BYTE stored, WORD version) {
    if (version < 60)
        return stored != 0 ? 1 : 0;
    return stored;
}

bool IsPropertiesGui(CInst* c) {
    return c && c->m_pSymbol && c->m_pSymbol->m_typeId == kPropertiesGuiTypeId;
}

} // namespace wireless

// ==== Construction ============================================================================

CInstWirelessOut::CInstWirelessOut(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CWirelessOutBase(synth, parent, symbol, x, y) {
    // An instance without an engine skips this list but still registers with its module.
    if (CSynth* engine = GetSynth())
        engine->AddWirelessOutput(this);
    RegisterWithModule();
}

// During engine shutdown the destructor leaves the engine, module and receiver lists alone.
// Otherwise it must leave all three, or they would keep a pointer to a deleted instance.
CInstWirelessOut::~CInstWirelessOut() {
    if (IsEngineClosing())
        return;
    if (CSynth* engine = GetSynth())
        engine->RemoveWirelessOutput(this);
    UnregisterFromModule();
    DetachReceivers();
}

CString CInstWirelessOut::GetTypeName() {
    return IsModuleWirelessOut() ? "Module Wireless Output" : "Wireless Output";
}

CString CInstWirelessOut::GetHelpText() {
    if (IsModuleWirelessOut())
        return "Makes the parent module into a wireless transmitter. This automatically creates a wireless "
               "link "
               "between the parent module and matching wirelss inputs below the parent module it in the "
               "module "
               "hierarchy";
    return "Wireless link output connector. This automatically creates a wireless link between itself and "
           "matching wirelss inputs below it in the module hierarchy";
}

// ==== Typing ==================================================================================

bool CInstWirelessOut::IsAdaptiveStream() {
    return wireless::IsAdaptiveStream(m_typeFlags, GetWirelessType());
}

bool CInstWirelessOut::IsAdaptiveBoolStream() {
    return wireless::IsAdaptiveBoolStream(m_typeFlags, GetWirelessType());
}

bool CInstWirelessOut::IsFixedPolyMono() {
    return wireless::IsFixedPolyMono(m_typeFlags, GetWirelessType());
}

bool CInstWirelessOut::IsFixedBoolStream() {
    return wireless::IsFixedBoolStream(m_typeFlags, GetWirelessType());
}

// An untyped output takes a link of any type; InputLinksChanged then adopts the type of what was
// linked.
bool CInstWirelessOut::IsInputAnyType(short in) {
    return CInst::IsInputAnyType(in) || !IsTyped();
}

bool CInstWirelessOut::IsInputStream(short in) {
    return CInst::IsInputStream(in) || IsAdaptiveStream();
}

bool CInstWirelessOut::IsInputBoolStream(short in) {
    return CInst::IsInputBoolStream(in) || IsAdaptiveBoolStream();
}

// Each call draws a new trigger id, so the request starts a pass of its own and is not mistaken
// for a repeat of an earlier one.
void CInstWirelessOut::SendToUpstream(int type) {
    if (GetInputCount() > 0)
        GetInput(0)->R2L_SetInOutType(NextTriggerId(), type);
}

// Sets the flags from the chosen type and then tells the side that has to follow. Type 20 clears
// them, 39 and 44 make the output adaptive and relink the receivers, and a concrete stream type
// such as 5 becomes fixed and is sent upstream. Other types, such as 9, only set kTyped.
void CInstWirelessOut::SetInputType(int in, int type) {
    CInst::SetInputType(in, type);
    // The flags must be stored before the IsFixed tests below, which read them.
    m_typeFlags = type != kTemplate ? wireless::kTyped : 0;
    if (type == kStream || type == kStreamBoolean) {
        m_typeFlags = type == kStream ? wireless::kAdaptiveStream : wireless::kAdaptiveBoolStream;
        const int id = NextTriggerId();
        EachReceiverOutput(*this, [id](CInstOutput* o) { o->L2R_ReLink(id); });
        return;
    }
    if (IsFixedPolyMono() || IsFixedBoolStream())
        SendToUpstream(type);
}

// A fixed output ends the relink here: it answers by sending its own type upstream and does not
// forward to the receivers. Untyped, adaptive and non-stream outputs pass it on.
void CInstWirelessOut::L2R_ReLink(int id, int) {
    if (IsFixedPolyMono() || IsFixedBoolStream()) {
        // The same pass can arrive more than once when paths join, and the type is sent upstream
        // only the first time. L2R_GetWirelessOuts uses the same field, so an id spent there is
        // also ignored here.
        if (id == m_lastRelinkId)
            return;
        m_lastRelinkId = id;
        SendToUpstream(GetWirelessType());
        return;
    }
    EachReceiverOutput(*this, [id](CInstOutput* o) { o->L2R_ReLink(id); });
}

// A receiver asks for a stream type. The request is taken and handed further upstream unless the
// output is fixed or carries no stream type: an adaptive output now at 5 that is asked for 6
// changes to 6, while one fixed at 5 ignores the request.
void CInstWirelessOut::R2L_SetInOutType(int id, int type, int) {
    if (GetInputCount() < 1)
        return;
    const int t = GetWirelessType();
    const bool untyped = !IsTyped();
    const bool adopt = t == kStream || ((untyped || IsAdaptiveStream()) && IsPolyMono(t)) ||
                       t == kStreamBoolean || ((untyped || IsAdaptiveBoolStream()) && IsBoolStream(t));
    if (!adopt)
        return;
    // The type is set on the connector and not through SetInputType, which would recompute
    // m_typeFlags and turn an adaptive output into a fixed one.
    GetInput(0)->SetType(type);
    GetInput(0)->R2L_SetInOutType(id, type);
}

// Sends a fixed type upstream once more after loading, through the fixed branch of L2R_ReLink. The
// fresh id gets past the repeat check there.
void CInstWirelessOut::AfterLoad() {
    if (GetSynth() && (IsFixedPolyMono() || IsFixedBoolStream()))
        L2R_ReLink(NextTriggerId(), 0);
}

// An input at type 20 takes the type of its first usable link, and an untyped one falls back to 20
// once its last link is gone. A typed output keeps its type without links.
void CInstWirelessOut::InputLinksChanged(int) {
    if (GetInputCount() < 1)
        return;
    CInstInput* input = GetInput(0);
    if (input->GetType() == kTemplate) {
        const int linked = input->R2L_GetLinkedType();
        // A result of 0 or 20 names no concrete type, so the input stays open for a later link.
        if (linked != 0 && linked != kTemplate)
            input->SetType(linked);
    } else if (!IsTyped() && input->GetLinkCount() == 0) {
        input->SetType(kTemplate);
    }
    // Only an empty caption is filled in, so a name that was already given is kept.
    if (input->GetLinkCount() > 0 && m_caption.IsEmpty()) {
        CLink* first = input->GetLink(0);
        CInstOutput* from = first ? first->GetOutput() : nullptr;
        if (from && wireless::IsPropertiesGui(from->GetOwner()))
            m_caption = "Properties";
    }
}

// Copies the instance and then restores its kind of typing. The current type may be a concrete one
// picked up from a link, so an adaptive output now at 5 is set back to 39 in the copy, and an
// untyped one to 20.
CInst* CInstWirelessOut::Duplicate(CInstCustom* target) {
    const bool untyped = !IsTyped();
    const bool stream = IsAdaptiveStream();
    const bool boolStream = IsAdaptiveBoolStream();
    CInst* copy = CInst::Duplicate(target);
    if (!copy)
        return nullptr;
    // The copied record carries this output's receiver paths; the copy searches its own.
    if (copy->IsKindOfName("CInstWirelessOut"))
        static_cast<CInstWirelessOut*>(copy)->m_pPendingPaths.reset();
    // Untyped has to be tested first: flags 0 with type 5 also satisfies IsAdaptiveStream, and the
    // copy would otherwise come out as a stream output.
    if (untyped)
        copy->SetInputType(0, kTemplate);
    else if (stream)
        copy->SetInputType(0, kStream);
    else if (boolStream)
        copy->SetInputType(0, kStreamBoolean);
    return copy;
}

// ==== Life cycle ==============================================================================

void CInstWirelessOut::Register() {
    if (CSynth* engine = GetSynth())
        engine->AddWirelessOutput(this);
}

// Dropping the receivers is part of leaving the engine. Register puts back only the engine entry
// and does not restore them.
void CInstWirelessOut::Unregister() {
    if (CSynth* engine = GetSynth()) {
        engine->RemoveWirelessOutput(this);
        DetachReceivers();
    }
}

void CInstWirelessOut::Disconnect() {
    CInst::Disconnect();
    UnregisterFromModule();
}

void CInstWirelessOut::Reconnect() {
    CInst::Reconnect();
    RegisterWithModule();
}

// Triggers the receivers once so that they pull the current value. The stream types and types 7, 9
// and 27 are left out.
void CInstWirelessOut::SendInitialValues() {
    if (!HasReceivers())
        return;
    switch (GetWirelessType()) {
    case kStream:
    case kMono:
    case kMono4:
    case kPoly:
    case kStreamBoolean:
    case kPolyBoolean:
    case kMonoBoolean:
    case kTrigger:
    case kView:
    case kPreset:
        return;
    default:
        break;
    }
    CSynth* engine = GetSynth();
    // The depth counter stays raised for the whole round of triggers and has to be lowered again
    // on the same engine.
    if (engine)
        ++engine->m_changeDepth;
    const int id = NextTriggerId();
    EachReceiverOutput(*this, [id](CInstOutput* o) { o->L2R_TriggerId(id); });
    if (engine)
        --engine->m_changeDepth;
}

// ==== Persistence =============================================================================

void CInstWirelessOut::SaveData(CArchive& ar) {
    ar << GetWirelessType();
    ar << m_typeFlags;
    SaveReceivers(ar);
}

// Writes a count and then one path per receiver, each as its length followed by its indices,
// relative to the start module: the path 2, 0, 5 is stored as 3, 2, 0, 5.
void CInstWirelessOut::SaveReceivers(CArchive& ar) {
    const CInstRef start(GetStartModule());
    ar << GetReceiverCount();
    for (CWirelessInBase* in : ReceiverList()) {
        std::vector<int> path;
        // A receiver with no path still writes a length of 0, so the number of records agrees with
        // the count already written. LoadSavedReceivers skips such records.
        if (!start.IsValid() || !CInstRef(in).GetIndexPath(start, path))
            path.clear();
        ar << int(path.size());
        for (int index : path)
            ar << index;
    }
}

// Restores type and flags as stored. The type goes straight to the connector, because SetInputType
// would overwrite the flags and start relinking in the middle of loading.
void CInstWirelessOut::LoadData(CArchive& ar, WORD version) {
    int type = 0;
    // The type is read even when there is no input to receive it, so that the flags are read from
    // the right position.
    ar >> type;
    if (GetInputCount() > 0)
        GetInput(0)->SetType(type);
    BYTE flags = 0;
    ar >> flags;
    m_typeFlags = wireless::FlagsAtVersion(flags, version);
    // Streams before version 101 hold no receiver list, and reading one would consume the data
    // that follows.
    if (version >= 101)
        LoadSavedReceivers(ar);
    if (GetSynth() && (IsFixedPolyMono() || IsFixedBoolStream()))
        RegisterWithSynth();
}

// Reads the paths without looking up any instance. They are collected in a local list and stored
// at the end, so an exception leaves m_pPendingPaths as it was.
void CInstWirelessOut::LoadSavedReceivers(CArchive& ar) {
    int count = 0;
    ar >> count;
    // Every path takes at least its own count: a larger number cannot come from this stream.
    if (count < 0 || ULONGLONG(count) > ar.Remaining() / 4)
        throw CArchiveException(CArchiveException::badSchema, "Wireless output: bad receiver count");
    auto paths = std::make_unique<Paths>();
    for (int i = 0; i < count; ++i) {
        int length = 0;
        ar >> length;
        // Checked before the vector is sized, so a damaged length cannot cause a huge allocation.
        // Each index takes 4 bytes: with 40 bytes remaining, a length of 10 passes and 11 throws.
        if (length < 0 || ULONGLONG(length) > ar.Remaining() / 4)
            throw CArchiveException(CArchiveException::badSchema, "Wireless output: bad receiver path");
        std::vector<int> path(size_t(length), 0);
        for (int& index : path)
            ar >> index;
        if (length > 0)
            paths->push_back(std::move(path));
    }
    m_pPendingPaths = std::move(paths);
}

// Collects the parents from the inside out and joins them in reverse, so the outermost module
// comes first: modules A and B inside it with caption c give A\B\c.
CString CInstWirelessOut::GetPathCaption() const {
    std::vector<CInstCustom*> modules;
    for (CInstCustom* m = m_pParentInstCustom; m; m = m->m_pParentInstCustom)
        modules.push_back(m);
    CString text;
    for (auto it = modules.rbegin(); it != modules.rend(); ++it)
        text += (*it)->m_caption + "\\";
    return text + m_caption;
}

// Turns the saved paths into links, all or nothing: the first path that fails stops the loop, and
// the links already made are dropped again.
void CInstWirelessOut::ResolveSavedReceivers() {
    if (!m_pPendingPaths)
        return;
    // Taking the list out of the member makes a second call do nothing, also after a failure.
    const std::unique_ptr<Paths> paths = std::move(m_pPendingPaths);
    const CInstRef start(GetStartModule());
    bool failed = false;
    for (const std::vector<int>& path : *paths) {
        CInstRef found;
        // The indices only make sense from the start module that SaveReceivers used.
        if (!found.FromIndexPath(start, path)) {
            CString text = "Error: loading wireless - could not find wireless input";
            if (!m_caption.IsEmpty())
                text = CString::Formatted("Error: loading wireless - could not find wireless input for %s",
                                          GetPathCaption().GetString());
            AfxMessageBox(text.GetString(), MB_OK);
            failed = true;
            break;
        }
        // The path may lead to some other instance if the module's contents have changed, so the
        // kind is checked before the cast.
        if (found.GetTypeId() == kWirelessInTypeId && found.GetInst()->IsWirelessIn()) {
            auto* in = static_cast<CWirelessInBase*>(found.GetInst());
            // Both ends have to record the link: this list drives forwarding, and the receiver's
            // source list answers its pulls.
            AppendReceiver(in);
            in->AddSource(this);
            continue;
        }
        CInst* holder = found.GetInst() ? found.GetInst()->m_pParentInstCustom : nullptr;
        CString text =
            CString::Formatted("Error: loading wireless - found non wireless in - Type=%d, %s",
                               int(found.GetTypeId()), holder ? holder->m_caption.GetString() : "");
        AfxMessageBox(text.GetString(), MB_OK);
        failed = true;
        break;
    }
    if (failed) {
        // Removes the links made from earlier paths before Relink runs, so it does not start from
        // a half-restored list.
        DetachReceivers();
        Relink();
    }
}

// ==== Drawing =================================================================================

void CInstWirelessOut::DrawGlyph(gfx::Graphics* g, float px, float py, float z) {
    const gfx::Color colour = HasReceivers() ? gfx::Color(150, 255, 150) : gfx::Color(140, 140, 140);
    gfx::Pen pen(colour, 0.2f * z);
    gfx::SolidBrush brush(colour);
    g->DrawArc(pen, px + 5.5f * z, py + 0.25f * z, z, 1.5f * z, 280.0f, 160.0f);
    g->DrawArc(pen, px + 5.6f * z, py + 0.55f * z, 0.5f * z, 0.9f * z, 275.0f, 170.0f);
    g->FillEllipse(brush, px + 5.59f * z, py + 0.865f * z, 0.27f * z, 0.27f * z);
}

void CInstWirelessOut::Draw(gfx::Graphics* g, float zoom, int a, int b) {
    CInst::Draw(g, zoom, a, b);
    if (g)
        DrawGlyph(g, float(m_x) * zoom, float(m_y) * zoom, zoom);
}

// Here x and y are already final drawing coordinates, whereas Draw has to scale the grid position
// by the zoom first.
void CInstWirelessOut::DrawFace(gfx::Graphics* g, float x, float y, float scale) {
    CInst::DrawFace(g, x, y, scale);
    if (g)
        DrawGlyph(g, x, y, scale);
}

// ==== Forwarding ==============================================================================

void CInstWirelessOut::L2R_TriggerId(int id, int) {
    EachReceiverOutput(*this, [id](CInstOutput* o) { o->L2R_TriggerId(id); });
}

void CInstWirelessOut::L2R_TriggerId(int id, CMidiMessage* message, int) {
    EachReceiverOutput(*this, [&](CInstOutput* o) { o->L2R_TriggerId(id, message); });
}

// Mouse events go last to first, the reverse of the drawing order below, so the receiver painted
// on top hears of them first. All receivers with an output get the event.
void CInstWirelessOut::L2R_TriggerId(int id, MouseEventRecord* record, int) {
    const auto receivers = Snapshot();
    for (auto it = receivers->rbegin(); it != receivers->rend(); ++it)
        if ((*it)->GetOutputCount() > 0)
            (*it)->GetOutput(0)->L2R_TriggerId(id, record);
}

void CInstWirelessOut::L2R_TriggerId(int id, gfx::Graphics* g, float x, float y, float scale, int,
                                     CInst* drawRecord, const gfx::RectF* clip) {
    EachReceiverOutput(*this,
                       [&](CInstOutput* o) { o->L2R_TriggerId(id, g, x, y, scale, drawRecord, clip); });
}

// Stops at the first receiver that reports true, so later ones do not see the object.
bool CInstWirelessOut::L2R_TriggerId(BYTE kind, CObject* object, float x, float y, int) {
    const auto receivers = Snapshot();
    for (CWirelessInBase* in : *receivers)
        if (in->GetOutputCount() > 0 && in->GetOutput(0)->L2R_TriggerId(kind, object, x, y))
            return true;
    return false;
}

void CInstWirelessOut::L2R_BusTriggerId(CString bus, int id, int) {
    EachReceiverOutput(*this, [&](CInstOutput* o) { o->L2R_BusTriggerId(bus, id); });
}

void CInstWirelessOut::L2R_MidiAllNotesOff(int id, int) {
    EachReceiverOutput(*this, [id](CInstOutput* o) { o->L2R_MidiAllNotesOff(id); });
}

// This instance does not add itself to the list; only what lies behind the receivers can appear in
// it.
void CInstWirelessOut::L2R_GetCompileInsts(int id, CPtrArray* list, int) {
    EachReceiverOutput(*this, [&](CInstOutput* o) { o->L2R_GetCompileInsts(id, list); });
}

void CInstWirelessOut::L2R_GetCompileInsts(CString bus, int id, CPtrArray* list, int) {
    EachReceiverOutput(*this, [&](CInstOutput* o) { o->L2R_GetCompileInsts(bus, id, list); });
}

void CInstWirelessOut::L2R_GetGuiInsts(int id, CPtrArray* list, int) {
    EachReceiverOutput(*this, [&](CInstOutput* o) { o->L2R_GetGuiInsts(id, list); });
}

void CInstWirelessOut::L2R_GetPresetInsts(CPtrArray* list, int) {
    EachReceiverOutput(*this, [&](CInstOutput* o) { o->L2R_GetPresetInsts(list); });
}

void CInstWirelessOut::L2R_SetVstParameter(int index, int value, float fvalue, int) {
    EachReceiverOutput(*this, [&](CInstOutput* o) { o->L2R_SetVstParameter(index, value, fvalue); });
}

void CInstWirelessOut::L2R_SetNProgs(int count, int) {
    EachReceiverOutput(*this, [count](CInstOutput* o) { o->L2R_SetNProgs(count); });
}

void CInstWirelessOut::L2R_SetNProgs(CPresetRecord* record, int) {
    EachReceiverOutput(*this, [record](CInstOutput* o) { o->L2R_SetNProgs(record); });
}

void CInstWirelessOut::L2R_SetCurrentProg(int program, int, BYTE flag) {
    EachReceiverOutput(*this, [&](CInstOutput* o) { o->L2R_SetCurrentProg(program, flag); });
}

void CInstWirelessOut::L2R_SaveCurrentProg(int) {
    EachReceiverOutput(*this, [](CInstOutput* o) { o->L2R_SaveCurrentProg(); });
}

void CInstWirelessOut::L2R_SetLock(BYTE lock, int) {
    EachReceiverOutput(*this, [lock](CInstOutput* o) { o->L2R_SetLock(lock); });
}

// A rule has a single answer, so only the first receiver is asked. If it has no output the result
// is null, even when later receivers could answer.
CRule* CInstWirelessOut::L2R_GetRule(int id, int) {
    const auto receivers = Snapshot();
    if (receivers->empty() || receivers->front()->GetOutputCount() < 1)
        return nullptr;
    return receivers->front()->GetOutput(0)->L2R_GetRule(id);
}

// Unlike the overload with an int id, this one forwards for fixed outputs too and keeps no record
// of the id.
void CInstWirelessOut::L2R_ReLink(unsigned id, int) {
    EachReceiverOutput(*this, [id](CInstOutput* o) { o->L2R_ReLink(id); });
}

void CInstWirelessOut::L2R_RebindStreamInput(CInst* upstream, int) {
    EachReceiverOutput(*this, [upstream](CInstOutput* o) { o->L2R_RebindStreamInput(upstream); });
}

void CInstWirelessOut::L2R_BusReLink(CString bus, int id, int) {
    EachReceiverOutput(*this, [&](CInstOutput* o) { o->L2R_BusReLink(bus, id); });
}

// Asks in the same order as the mouse events, topmost receiver first. The value -1 means no
// opinion, so the search goes on until a receiver names a cursor.
int CInstWirelessOut::L2R_GetMouseCursor(int id, int, float x, float y) {
    const auto receivers = Snapshot();
    for (auto it = receivers->rbegin(); it != receivers->rend(); ++it) {
        if ((*it)->GetOutputCount() < 1)
            continue;
        const int cursor = (*it)->GetOutput(0)->L2R_GetMouseCursor(id, x, y);
        if (cursor != -1)
            return cursor;
    }
    return -1;
}

void CInstWirelessOut::L2R_ViewAreaChanged(int id, int) {
    EachReceiverOutput(*this, [id](CInstOutput* o) { o->L2R_ViewAreaChanged(id); });
}

void CInstWirelessOut::L2R_RelinkInLinksChanged(int id, int) {
    EachReceiverOutput(*this, [id](CInstOutput* o) { o->L2R_RelinkInLinksChanged(id); });
}

bool CInstWirelessOut::L2R_AmIRunning(int id, int) {
    const auto receivers = Snapshot();
    for (CWirelessInBase* in : *receivers)
        if (in->GetOutputCount() > 0 && in->GetOutput(0)->L2R_AmIRunning(id))
            return true;
    return false;
}

// Collects the wireless outputs a walk arrives at: it adds itself and does not go on to the
// receivers. The id check keeps it from being listed twice in one walk, so each walk needs an id
// that L2R_ReLink has not just used.
void CInstWirelessOut::L2R_GetWirelessOuts(int id, CPtrArray* list, int) {
    if (id == m_lastRelinkId)
        return;
    m_lastRelinkId = id;
    if (list)
        list->Add(this);
}

// The four voice calls hand the same voice number to each receiver, so a new voice and its later
// attack, update and release reach the same branches as long as the receiver list does not change.
void CInstWirelessOut::L2R_VoiceNew(int id, int voice, BYTE note, BYTE velocity, void* tag, CInst* owner,
                                    int) {
    EachReceiverOutput(*this,
                       [&](CInstOutput* o) { o->L2R_VoiceNew(id, voice, note, velocity, tag, owner); });
}

void CInstWirelessOut::L2R_VoiceAttack(int id, int voice, BYTE note, BYTE velocity, void* tag, int) {
    EachReceiverOutput(*this, [&](CInstOutput* o) { o->L2R_VoiceAttack(id, voice, note, velocity, tag); });
}

void CInstWirelessOut::L2R_VoiceUpdate(int id, int voice, BYTE note, BYTE velocity, void* tag, int) {
    EachReceiverOutput(*this, [&](CInstOutput* o) { o->L2R_VoiceUpdate(id, voice, note, velocity, tag); });
}

// The tag is an int here, not the pointer that the other voice calls carry, so the two cannot be
// exchanged.
void CInstWirelessOut::L2R_VoiceRelease(int id, int voice, BYTE note, BYTE velocity, int tag, int) {
    EachReceiverOutput(*this, [&](CInstOutput* o) { o->L2R_VoiceRelease(id, voice, note, velocity, tag); });
}
