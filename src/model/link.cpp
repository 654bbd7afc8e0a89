/*
 * Joins one component's output to another's input: keeps the wire in both connector lists and its
 * module's link list, saves and draws it, and carries calls across. R2L_ calls go to the output
 * through PullEnd, L2R_ calls to the input through PushEnd, with a neutral answer when that end is
 * null. Loops are cut by marks held while a call runs, by counting a repeated id, or by
 * remembering a walk's id. Taking a link out keeps its end pointers, flags and module position for
 * putting it back. Loading needs the module's components in place first.
 */
#include "model/link.h"

#include <cmath>
#include <cstring>

#include "common/app_options.h"
#include "common/build_mode.h"
#include "engine/synth.h"
#include "model/inst.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/link_order.h"
#include "model/model_services.h"
#include "model/mouse_event.h"
#include "platform/base/archive.h"
#include "platform/base/message_sink.h"
#include "platform/base/wave_marks.h"
#include "platform/gfx/graphics.h"
#include "platform/gfx/path.h"

// ---- CLinkPoints ---------------------------------------------------------------------------

CLinkPoints::~CLinkPoints() {
    delete[] m_data;
}

BYTE CLinkPoints::GetX(int i) const {
    return Exists(i) ? m_data[2 * i] : 0;
}

BYTE CLinkPoints::GetY(int i) const {
    return Exists(i) ? m_data[2 * i + 1] : 0;
}

// m_length counts bytes, two per point. The array is exactly as long as needed, so each added
// point costs a new allocation and a copy; at kMaxLength the point is dropped silently.
void CLinkPoints::Append(BYTE x, BYTE y) {
    if (m_length >= kMaxLength)
        return;
    BYTE* data = new BYTE[size_t(m_length) + 2];
    if (m_length > 0)
        std::memcpy(data, m_data, size_t(m_length));
    data[m_length] = x;
    data[m_length + 1] = y;
    delete[] m_data;
    m_data = data;
    m_length = short(m_length + 2);
}

void CLinkPoints::SetAt(int i, BYTE x, BYTE y) {
    if (!Exists(i))
        return;
    m_data[2 * i] = x;
    m_data[2 * i + 1] = y;
}

// Closes the gap in place without a new allocation: with 3 points, removing point 1 moves the last
// 2 bytes from offset 4 to offset 2. An index without a point does nothing.
void CLinkPoints::RemoveAt(int i) {
    if (!Exists(i))
        return;
    std::memmove(m_data + 2 * i, m_data + 2 * i + 2, size_t(m_length - 2 * i - 2));
    m_length = short(m_length - 2);
    // The last removal frees the array, so an empty store holds no memory.
    if (m_length == 0)
        Clear();
}

// The new point takes place i and the old one moves up. Index i must already exist, so adding
// behind the last point is left to Append.
void CLinkPoints::InsertAt(int i, BYTE x, BYTE y) {
    if (!Exists(i) || m_length >= kMaxLength)
        return;
    BYTE* data = new BYTE[size_t(m_length) + 2];
    std::memcpy(data, m_data, size_t(2 * i));
    data[2 * i] = x;
    data[2 * i + 1] = y;
    // With 3 points and i = 1, bytes 0 and 1 were copied above, the new point fills 2 and 3, and
    // the remaining 4 bytes land at offset 4.
    std::memcpy(data + 2 * i + 2, m_data + 2 * i, size_t(m_length - 2 * i));
    delete[] m_data;
    m_data = data;
    m_length = short(m_length + 2);
}

void CLinkPoints::Offset(int dx, int dy) {
    for (int i = 0; i + 1 < m_length; i += 2) {
        // Coordinates are single bytes and wrap: 250 moved by 10 becomes 4. Callers have to choose
        // an offset that keeps the points within 0 to 255.
        m_data[i] = BYTE(m_data[i] + dx);
        m_data[i + 1] = BYTE(m_data[i + 1] + dy);
    }
}

void CLinkPoints::Clear() {
    delete[] m_data;
    m_data = nullptr;
    m_length = 0;
}

// ---- Life and attachment -------------------------------------------------------------------

namespace {

// Compares addresses, not contents; -1 means the list does not hold the object.
int IndexIn(const CObArray& list, const CObject* o) {
    for (int i = 0; i < list.GetSize(); ++i)
        if (list.GetAt(i) == o)
            return i;
    return -1;
}

} // namespace

// Stores the parent but does not enter the link in the module's list; AddToModule does that. A
// null parent is reported, yet the object is still built, which is why the methods below test the
// pointer.
CLink::CLink(CInstCustom* parent) : m_pParentInstCustom(parent) {
    if (!parent)
        AfxMessageBox("CLink::CLink>pParentInstCustom==NULL", MB_OK);
}

// Owns its bend points and nothing else. The destructor does not leave the connector or module
// lists, so the link has to be out of them before it is deleted.
CLink::~CLink() {
    delete m_pPoints;
}

// Moves the input end: the link leaves the old input's list before it joins the new one, and null
// just detaches. The module list and the off flags are not touched.
void CLink::SetInput(CInstInput* input) {
    if (m_pInput)
        m_pInput->RemoveLink(this);
    m_pInput = input;
    if (m_pInput)
        m_pInput->AddLink(this, true, false);
}

void CLink::SetOutput(CInstOutput* output) {
    if (m_pOutput)
        m_pOutput->RemoveLink(this);
    m_pOutput = output;
    if (m_pOutput)
        m_pOutput->AddLink(this, true, false);
}

// Does nothing when the module already lists the link, so repeated calls create no duplicate.
void CLink::AddToModule() {
    CInstCustomContents* contents = m_pParentInstCustom ? m_pParentInstCustom->GetContents() : nullptr;
    if (!contents || IndexIn(contents->m_links, this) >= 0)
        return;
    // Goes back to the place RemoveFromModule noted. Links taken out one after another should
    // return in reverse order: from A, B, C, D, taking out B and then C notes 1 for both, and
    // putting back C and then B restores the row, while B first would give A, C, B, D.
    if (m_modulePos >= 0 && m_modulePos < contents->m_links.GetSize())
        contents->m_links.InsertAt(m_modulePos, this);
    else
        contents->AddLink(this);
}

void CLink::RemoveFromModule() {
    CInstCustomContents* contents = m_pParentInstCustom ? m_pParentInstCustom->GetContents() : nullptr;
    if (!contents)
        return;
    const int pos = IndexIn(contents->m_links, this);
    if (pos < 0)
        return;
    // The place is noted just when the link is really found, so a second removal does not
    // overwrite it.
    m_modulePos = pos;
    contents->m_links.RemoveAt(pos);
}

// Tells whichever ends are set, the output side first. Callers run this after their list and flag
// changes, so the components look at the finished state.
void CLink::NotifyBothEnds() {
    if (m_pOutput)
        m_pOutput->LinksChanged();
    if (m_pInput)
        m_pInput->LinksChanged();
}

// Takes the link out of both connectors and the module without deleting it. Whoever removed it now
// holds it, and the end pointers stay set so that Restore can find the way back.
void CLink::Remove(bool notify) {
    if (m_pOutput)
        m_pOutput->RemoveLink(this);
    if (m_pInput)
        m_pInput->RemoveLink(this);
    RemoveFromModule();
    m_linkFlags |= kOffInput | kOffOutput;
    if (notify)
        NotifyBothEnds();
}

// Counterpart of Remove. InsertLink is used here where a newly attached end uses AddLink.
void CLink::Restore() {
    if (m_pOutput)
        m_pOutput->InsertLink(this);
    if (m_pInput)
        m_pInput->InsertLink(this);
    AddToModule();
    // The link also comes back unfrozen and uncaptured, so a mouse capture or loop warning from
    // before the removal does not linger.
    m_linkFlags &= BYTE(~(kOffInput | kOffOutput | kFrozen | kCaptured));
    NotifyBothEnds();
}

// Takes the link off the output and out of the module but leaves it in the input's list. m_pOutput
// is kept, so ReconnectOutputEnd knows where it belonged.
void CLink::DisconnectOutputEnd() {
    if (m_pOutput)
        m_pOutput->RemoveLink(this);
    RemoveFromModule();
    m_linkFlags |= kOffOutput;
    NotifyBothEnds();
}

void CLink::DisconnectInputEnd() {
    if (m_pInput)
        m_pInput->RemoveLink(this);
    RemoveFromModule();
    m_linkFlags |= kOffInput;
    NotifyBothEnds();
}

// Puts back the output end alone. After Remove, which empties both ends, Restore is the right
// call, as this one clears both off flags while entering the link in just one list.
void CLink::ReconnectOutputEnd() {
    if (m_pOutput)
        m_pOutput->InsertLink(this);
    // Has to be tested before the flags are cleared below; they tell whether the link was taken
    // out of the module.
    if (m_linkFlags & (kOffInput | kOffOutput))
        AddToModule();
    m_linkFlags &= BYTE(~(kOffInput | kOffOutput | kFrozen | kCaptured));
    NotifyBothEnds();
}

// Mirror of ReconnectOutputEnd for the input side, with the same order: connector list, module
// list, flags, then the notice to both ends.
void CLink::ReconnectInputEnd() {
    if (m_pInput)
        m_pInput->InsertLink(this);
    if (m_linkFlags & (kOffInput | kOffOutput))
        AddToModule();
    m_linkFlags &= BYTE(~(kOffInput | kOffOutput | kFrozen | kCaptured));
    NotifyBothEnds();
}

// Called for an input that is going away: the link leaves the other connector and the module and
// then deletes itself. The dying input's own list is not changed here, so its owner must not
// follow this pointer again.
void CLink::RemoveEverywhere(CInstInput* dying) {
    (void)dying;
    // With kOffOutput set the output's list was already left earlier, so there is nothing to take
    // out.
    if (m_pOutput && !(m_linkFlags & kOffOutput))
        m_pOutput->RemoveLink(this);
    if (m_pParentInstCustom)
        RemoveFromModule();
    else
        AfxMessageBox("CLink::RemoveEverywhere>m_pParentInstCustom==NULL", MB_OK);
    // No member may be touched after this, and callers must drop the pointer. Neither end is
    // notified.
    delete this;
}

// The same for a dying output: its own list is left to the caller, and the link is gone on return.
void CLink::RemoveEverywhere(CInstOutput* dying) {
    (void)dying;
    if (m_pInput && !(m_linkFlags & kOffInput))
        m_pInput->RemoveLink(this);
    RemoveFromModule();
    delete this;
}

// The store is made on first need. A null m_pPoints therefore stands for a link without bends,
// which Draw treats as a straight line.
CLinkPoints* CLink::EnsurePoints() {
    if (!m_pPoints)
        m_pPoints = new CLinkPoints;
    return m_pPoints;
}

// ---- Persistence ---------------------------------------------------------------------------

void CLink::SaveBin(CArchive& ar) {
    // The record's point count is one byte: a longer store keeps only its first 255 points.
    int count = m_pPoints ? m_pPoints->GetCount() : 0;
    if (count > kMaxSavedPoints)
        count = kMaxSavedPoints;
    ar << BYTE(count);
    for (int i = 0; i < count; ++i)
        ar << m_pPoints->GetX(i) << m_pPoints->GetY(i);
    // A missing end is written as 65535, which LoadBin reads back as -1 and rejects. The connector
    // is stored as one byte beside its owner's position.
    ar << WORD(m_pOutput ? m_pOutput->GetOwnerIndex() : -1) << BYTE(m_pOutput ? m_pOutput->m_index : 0);
    ar << WORD(m_pInput ? m_pInput->GetOwnerIndex() : -1) << BYTE(m_pInput ? m_pInput->m_index : 0);
    // The order numbers saved are the link's places at its ends: numbers a paste or a load
    // brought with gaps would otherwise be renumbered by the first take-out and put-back.
    const int outPlace = m_pOutput ? linkorder::PlaceOf(m_pOutput->m_links, this) : -1;
    // A link that is not in its connector's list has no place there; the order number it carries
    // is written instead.
    const int inPlace = m_pInput ? linkorder::PlaceOf(m_pInput->m_links, this) : -1;
    ar << BYTE(outPlace < 0 ? m_outOrder : outPlace) << BYTE(inPlace < 0 ? m_inOrder : inPlace);
}

// Reads the whole record before it looks anything up, so a link that cannot be made still leaves
// the archive at the next record. On failure the link joins neither connector list; the method
// returns nothing, so the caller has to look at the ends.
void CLink::LoadBin(CArchive& ar, WORD version) {
    // Without a parent module, 108 stands in for its stored version and so selects the newer
    // layout with bend points.
    const int moduleVersion = m_pParentInstCustom ? m_pParentInstCustom->m_nStoredVersion : 108;
    if (version > 1 || moduleVersion >= 3) {
        BYTE count = 0;
        ar >> count;
        // Two bytes per point are asked for up front, before the loop starts to build the store.
        ar.CheckAvailable(size_t(count) * 2);
        for (int i = 0; i < count; ++i) {
            BYTE x = 0, y = 0;
            ar >> x >> y;
            // An exported program reads past the points but does not keep them; the bytes must be
            // consumed either way.
            if (!g_isExported)
                EnsurePoints()->Append(x, y);
        }
    } else {
        // The older layout has a single WORD in place of the point list; its value is read and
        // dropped.
        WORD legacy = 0;
        ar >> legacy;
    }
    WORD startPos = 0, endPos = 0;
    BYTE outIndex = 0, inIndex = 0;
    ar >> startPos >> outIndex >> endPos >> inIndex;
    // Records before version 62 carry no order numbers. The same test decides the last argument of
    // AddLink at the end.
    if (version >= 62)
        ar >> m_outOrder >> m_inOrder;

    CInstCustomContents* contents = m_pParentInstCustom ? m_pParentInstCustom->GetContents() : nullptr;
    const int count = contents ? contents->GetInstCount() : 0;
    // The cast to short turns a stored 65535 back into -1, so one range test catches both a
    // missing end and a position beyond the module's components.
    const int start = short(startPos);
    const int end = short(endPos);
    // An empty module or a missing parent gives count 0, so the record is refused here before
    // contents is used.
    if (start < 0 || start >= count || end < 0 || end >= count) {
        CString text;
        text.Format("Could not create link inside module %s. Please report to the software support team.",
                    m_pParentInstCustom ? m_pParentInstCustom->m_caption.GetString() : "");
        AfxMessageBox(text.GetString(), MB_OK);
        return;
    }
    CInst* pStart = contents->GetInst(start);
    CInst* pEnd = contents->GetInst(end);
    if (!pStart) {
        CString text;
        text.Format("CLink::LoadBin> pStart==NULL startArrayPosition=%d", start);
        AfxMessageBox(text.GetString(), MB_OK);
    }
    if (!pEnd) {
        CString text;
        text.Format("CLink::LoadBin> pEnd==NULL startCaption=%s endArrayPosition=%d",
                    pStart ? pStart->m_caption.GetString() : "", end);
        AfxMessageBox(text.GetString(), MB_OK);
    }
    if (!pStart || !pEnd)
        return;
    // Components with growing connector lists make the stored connector on demand.
    m_pInput = pEnd->GetInputAt(short(inIndex));
    if (!m_pInput)
        return;
    m_pOutput = pStart->GetOutputAt(short(outIndex));
    // Both ends or none: a half-found link drops its input again, so later code does not take it
    // for attached.
    if (!m_pInput || !m_pOutput) {
        m_pInput = nullptr;
        m_pOutput = nullptr;
        return;
    }
    // Lists are joined last, after both connectors are known, so the error returns above have
    // nothing to undo.
    m_pOutput->AddLink(this, false, version >= 62);
    m_pInput->AddLink(this, false, version >= 62);
}

// ---- Marks ---------------------------------------------------------------------------------

void CLink::SetFrozen(bool on) {
    const BYTE before = m_linkFlags;
    if (on)
        m_linkFlags |= kFrozen;
    else
        m_linkFlags &= BYTE(~kFrozen);
    // A redraw is requested just for a real change, and below only when the link's module is the
    // one on show.
    if (before == m_linkFlags || !m_pParentInstCustom)
        return;
    CSynth* synth = m_pParentInstCustom->GetSynth();
    if (synth && synth->m_pCurrentModule == m_pParentInstCustom)
        synth->m_pendingFullRedraw = 1;
}

void CLink::SetCaptured(bool on) {
    if (on == IsCaptured())
        return;
    if (on)
        m_linkFlags |= kCaptured;
    else
        m_linkFlags &= BYTE(~kCaptured);
}

// True when the owner of either end is a module with its left-out flag set. A missing end, or an
// owner that is no module, counts as no.
bool CLink::TouchesPurgeableModule() {
    auto purgeable = [](CInst* owner) {
        return owner && owner->IsModule() && static_cast<CInstCustom*>(owner)->HasLeftOutFlag();
    };
    return (m_pInput && purgeable(m_pInput->GetOwner())) || (m_pOutput && purgeable(m_pOutput->GetOwner()));
}

// Place in the output's list counted from 0, or -1 for a link that is detached or taken out. Draw
// uses it as the number of order strokes.
int CLink::GetOutPosition() const {
    return m_pOutput ? IndexIn(m_pOutput->m_links, this) : -1;
}

int CLink::GetInPosition() const {
    return m_pInput ? IndexIn(m_pInput->m_links, this) : -1;
}

// ---- Loop guard ----------------------------------------------------------------------------

bool CLink::PassCounted(int id, int& lastId, short& repeats) {
    // Counts how often one id crosses in a row. The first call with a new id thaws the link and
    // sets the count to 0, so a frozen link recovers with the next ordinary value. Alternating ids
    // restart the count every time, which is why the callers add a CWaveMark.
    if (id != lastId) {
        SetFrozen(false);
        lastId = id;
        repeats = 0;
        return true;
    }
    if (repeats >= kFreezeRepeats)
        SetFrozen(true);
    // One id passes kDropRepeats + 2 times altogether: the first call, then those that find the
    // count at 0 up to kDropRepeats. The count stops growing after that, so it cannot overflow its
    // short.
    if (repeats > kDropRepeats)
        return false;
    ++repeats;
    return true;
}

// ---- Loops of walks and pulls ----------------------------------------------------------------

namespace {

// What crosses a link: the build and collection walks and the pulls that components pass on
// unchanged (modules, routers, wireless links) or answer from their inputs. A pure pass-through
// loop (a module whose input feeds its output, linked outside from its output to its input)
// has no component of its own to stop any of them.
constexpr int kCrossingWords = 2; // CLink::m_crossing

// The values are bit numbers within CLink::m_crossing and are not written by SaveBin, so a kind
// may be inserted anywhere before kCrossingCount. Overloads have kinds of their own; sharing one
// would make a nested call of the other overload look like a loop.
enum Crossing : int {
    kAllocate,
    kCompile,
    kInitSection,
    kInitProcess,
    kCollectInputs,
    kCodeSize,
    kSetType,
    kOffset,
    kBusNames,
    kArea,
    kViewArea,
    kColor,
    kPen,
    kFont,
    kStringFormat,
    kPointArray,
    kKvBitmap,
    kBitmap,
    kBitmapArray,
    kImage,
    kGraph,
    kCode,
    kFloatArray,
    kIntArray,
    kStringArray,
    kMem,
    kMemArray,
    kDataBase,
    kColourMatrix,
    kInstCustom,
    kVstCanDo,
    kVstText,
    kWndArea,
    kRedraw,
    kRedrawRegion,
    kPresetChange,
    kRelink,
    kRelinkUnsigned,
    kRelinkInLinks,
    kRebind,
    kAmIRunning,
    kQueryResult,
    kGuiInsts,
    kPresetInsts,
    kWirelessOuts,
    kMouseCursor,
    kViewAreaChanged,
    kSetNProgs,
    kSetNProgsRecord,
    kRule,
    kDrawPush,
    kHitTest,
    kCaptureMouse,
    kReleaseMouse,
    kBusGetFloat,
    kBusGetInt,
    kBusGetString,
    kBusGetArea,
    kBusGetColor,
    kBusGetGraph,
    kBusGetPen,
    kBusGetFloatArray,
    kBusGetIntArray,
    kBusGetStringArray,
    kBusGetColourMatrix,
    kBusSetType,
    kBusAllocate,
    kBusAllocateList,
    kBusCompile,
    kBusInitProcess,
    kBusInitSound,
    kBusOffset,
    kMidi,
    kMouse,
    kTyped,
    kBusTrigger,
    kAllNotesOff,
    kSendData,
    kSendDataValue,
    kBusQueryResult,
    kDataChange,
    kDataBaseLoop,
    kVstParameter,
    kSetCurrentProg,
    kSaveCurrentProg,
    kSetLock,
    kBusRelink,
    kBusOffsetChange,
    kVoiceNew,
    kVoiceAttack,
    kVoiceUpdate,
    kVoiceRelease,
    kVoiceNewLayer,
    kVoiceKill,
    kVoiceNote,
    kVoiceNoteOff,
    kBusCompileInsts,
    kCrossingCount
};
// kCrossingCount is 97 here and two words give 128 bits. Raise kCrossingWords when the list
// outgrows that.
static_assert(kCrossingCount <= 64 * kCrossingWords, "one bit each");

// Marks the link crossed for one kind while it lives; false when the link was crossed already.
class CCrossingMark {
public:
    // Picks the word by kind / 64 and the bit by kind % 64: kMidi is 72, so word 1, bit 8. The old
    // bit is read before it is set, which tells a first entry from a return round a loop.
    CCrossingMark(std::uint64_t (&marks)[kCrossingWords], Crossing kind)
        : m_marks(marks[kind / 64]), m_bit(std::uint64_t(1) << (kind % 64)), m_entered((m_marks & m_bit) == 0) {
        m_marks |= m_bit;
    }
    ~CCrossingMark() {
        // A refused inner mark must leave the bit alone, since it belongs to the outer call that
        // is still running. The write goes into the link itself, so the link must not be deleted
        // while a call crosses it.
        if (m_entered)
            m_marks &= ~m_bit;
    }
    // A copy would clear the bit a second time, possibly while another crossing relies on it.
    CCrossingMark(const CCrossingMark&) = delete;
    CCrossingMark& operator=(const CCrossingMark&) = delete;
    explicit operator bool() const { return m_entered; }

private:
    // Members are initialised in declaration order and m_entered is worked out from the two above
    // it, so it has to stay last.
    std::uint64_t& m_marks;
    std::uint64_t m_bit;
    bool m_entered;
};

} // namespace

// ---- Pulls ---------------------------------------------------------------------------------

#define PULL(call, fallback) (PullEnd() ? PullEnd()->call : (fallback))
#define PULL_VOID(call)                                                                                      \
    do {                                                                                                     \
        if (CInstOutput* end_ = PullEnd())                                                                   \
            end_->call;                                                                                      \
    } while (0)
// A call across the link to one end, marked for the kind while it runs: a call that comes back
// into this link while the mark stands gets the fallback (or nothing) instead of going round.
#define CROSS_CALL(end, kind, call, fallback)                                                                \
    do {                                                                                                     \
        auto* end_ = end();                                                                                  \
        if (!end_)                                                                                           \
            return fallback;                                                                                 \
        const CCrossingMark mark_(m_crossing, kind);                                                         \
        if (!mark_)                                                                                          \
            return fallback;                                                                                 \
        return end_->call;                                                                                   \
    } while (0)
// The form for calls without a result. A missing end or a standing mark makes it do nothing, and
// the caller is not told.
#define CROSS_CALL_VOID(end, kind, call)                                                                     \
    do {                                                                                                     \
        auto* end_ = end();                                                                                  \
        const CCrossingMark mark_(m_crossing, kind);                                                         \
        if (end_ && mark_)                                                                                   \
            end_->call;                                                                                      \
    } while (0)
#define CROSS_PULL(kind, call, fallback) CROSS_CALL(PullEnd, kind, call, fallback)
#define CROSS_PULL_VOID(kind, call) CROSS_CALL_VOID(PullEnd, kind, call)

float CLink::R2L_GetFloat(int id) {
    // Float pulls pass any number of times; only a pull that comes back into itself stops.
    CInstOutput* output = PullEnd();
    if (!output || m_inFloatPull)
        return 0.0f;
    // Stands for as long as the pull runs and must drop again afterwards, or later pulls would
    // answer 0. The same id may pass repeatedly, one pull after another, without freezing the
    // link.
    m_inFloatPull = true;
    const float value = output->R2L_GetFloat(id);
    m_inFloatPull = false;
    return value;
}

// A counted pull: the neutral answer when it comes back round a loop into the link while this
// thread's pull of another id crosses it (through a component that pulls on with a fresh id,
// which the count never sees), or when its id came back too often.
#define COUNTED_PULL(call, fallback)                                                                         \
    do {                                                                                                     \
        CInstOutput* end_ = PullEnd();                                                                       \
        const CWaveMark pulling_(this, id);                                                                  \
        if (!end_ || !pulling_.Passes() || !PassCounted(id, m_lastPullId, m_pullRepeats))                    \
            return fallback;                                                                                 \
        return end_->call;                                                                                   \
    } while (0)

// The end is tested before the count, so pulls on a link without an output do not use up repeats.
// A 0 can mean a real value, no source or a cut loop.
int CLink::R2L_GetInt(int id) {
    COUNTED_PULL(R2L_GetInt(id), 0);
}

bool CLink::R2L_GetBoolean(int id) {
    COUNTED_PULL(R2L_GetBoolean(id), false);
}

CString CLink::R2L_GetString(int id) {
    COUNTED_PULL(R2L_GetString(id, 0), CString());
}

#undef COUNTED_PULL

// The typed pulls from here on share one pattern: find the output, mark the kind, ask. Separate
// kinds let a colour pull run inside an area pull on the same link. Null means no source or a
// loop, so callers have to accept it at any time.
Area* CLink::R2L_GetArea(int id) {
    CROSS_PULL(kArea, R2L_GetArea(id), nullptr);
}
gfx::ARGB* CLink::R2L_GetColor(int id) {
    CROSS_PULL(kColor, R2L_GetColor(id), nullptr);
}
gfx::Pen* CLink::R2L_GetPen(int id, float zoom) {
    CROSS_PULL(kPen, R2L_GetPen(id, zoom), nullptr);
}
gfx::Font* CLink::R2L_GetFont(int id, float zoom) {
    CROSS_PULL(kFont, R2L_GetFont(id, zoom), nullptr);
}
gfx::StringFormat* CLink::R2L_GetStringFormat(int id) {
    CROSS_PULL(kStringFormat, R2L_GetStringFormat(id), nullptr);
}
CPointArray* CLink::R2L_GetPointArray(int id) {
    CROSS_PULL(kPointArray, R2L_GetPointArray(id), nullptr);
}
CKvBitmap* CLink::R2L_GetKvBitmap(int id) {
    CROSS_PULL(kKvBitmap, R2L_GetKvBitmap(id), nullptr);
}
gfx::Bitmap* CLink::R2L_GetBitmap(int id) {
    CROSS_PULL(kBitmap, R2L_GetBitmap(id), nullptr);
}
std::vector<gfx::Bitmap*>* CLink::R2L_GetBitmapArray(int id) {
    CROSS_PULL(kBitmapArray, R2L_GetBitmapArray(id), nullptr);
}
cv::Mat* CLink::R2L_GetImage(int id) {
    CROSS_PULL(kImage, R2L_GetImage(id), nullptr);
}
CFloatBuffer* CLink::R2L_GetGraph(int id) {
    CROSS_PULL(kGraph, R2L_GetGraph(id), nullptr);
}
CCode* CLink::R2L_GetCode(int id) {
    CROSS_PULL(kCode, R2L_GetCode(id), nullptr);
}
std::vector<float>* CLink::R2L_GetFloatArray(int id) {
    CROSS_PULL(kFloatArray, R2L_GetFloatArray(id), nullptr);
}
std::vector<int>* CLink::R2L_GetIntArray(int id) {
    CROSS_PULL(kIntArray, R2L_GetIntArray(id), nullptr);
}
std::vector<CString>* CLink::R2L_GetStringArray(int id) {
    CROSS_PULL(kStringArray, R2L_GetStringArray(id), nullptr);
}
Mem* CLink::R2L_GetMem(int id) {
    CROSS_PULL(kMem, R2L_GetMem(id), nullptr);
}
std::vector<Mem*>* CLink::R2L_GetMemArray(int id) {
    CROSS_PULL(kMemArray, R2L_GetMemArray(id), nullptr);
}
CDatabase* CLink::R2L_GetDataBase(int id) {
    CROSS_PULL(kDataBase, R2L_GetDataBase(id), nullptr);
}
CColourMatrix* CLink::R2L_GetColourMatrix(int id) {
    CROSS_PULL(kColourMatrix, R2L_GetColourMatrix(id), nullptr);
}
CInstCustom* CLink::R2L_GetInstCustom(int id) {
    CROSS_PULL(kInstCustom, R2L_GetInstCustom(id), nullptr);
}
bool CLink::R2L_GetVstCanDo(int id, CString text) {
    CROSS_PULL(kVstCanDo, R2L_GetVstCanDo(id, text), false);
}
char* CLink::R2L_GetVstText(int id, char* buffer) {
    CROSS_PULL(kVstText, R2L_GetVstText(id, buffer), nullptr);
}
bool CLink::R2L_GetWndArea(int id, float* x, float* y, float* w, float* h) {
    CROSS_PULL(kWndArea, R2L_GetWndArea(id, x, y, w, h), false);
}
Area* CLink::R2L_GetViewArea(int id) {
    CROSS_PULL(kViewArea, R2L_GetViewArea(id), nullptr);
}
// 0 when there is no output. No mark is set, as the output is asked for its own type and no id
// travels on.
int CLink::R2L_GetLinkedType() const {
    return PullEnd() ? PullEnd()->GetType() : 0;
}
void CLink::R2L_Redraw(int id) {
    CROSS_PULL_VOID(kRedraw, R2L_Redraw(id));
}
void CLink::R2L_RedrawRegion(int id, const gfx::GraphicsPath* region) {
    CROSS_PULL_VOID(kRedrawRegion, R2L_RedrawRegion(id, region));
}
// The link is marked before the request travels on, since the mouse push below lets captured moves
// and releases through marked links alone. It is marked even when there is no output to ask.
void CLink::R2L_CaptureMouse(int id) {
    SetCaptured(true);
    CROSS_PULL_VOID(kCaptureMouse, R2L_CaptureMouse(id, this));
}
// The mark goes first here as well, so captured events that arrive while the release travels are
// already held back.
void CLink::R2L_ReleaseMouse(int id) {
    SetCaptured(false);
    CROSS_PULL_VOID(kReleaseMouse, R2L_ReleaseMouse(id));
}
void CLink::R2L_PresetChange(float value, CInstPresetBase* preset) {
    CROSS_PULL_VOID(kPresetChange, R2L_PresetChange(value, preset));
}
void CLink::R2L_SetInOutType(int id, int type) {
    CROSS_PULL_VOID(kSetType, R2L_SetInOutType(id, type));
}
// The list is filled by the components further on; a loop or a missing output leaves it as it
// stands. The mark ends with the call, so a later path over this link is followed again.
void CLink::R2L_CollectStreamInputs(int id, CPtrArray* list) {
    CROSS_PULL_VOID(kCollectInputs, R2L_CollectStreamInputs(id, list));
}
int CLink::R2L_GetCodeSize(int id, int stage) {
    CROSS_PULL(kCodeSize, R2L_GetCodeSize(id, stage), 0);
}
float CLink::R2L_BusGetFloat(CString bus, int id) {
    CROSS_PULL(kBusGetFloat, R2L_BusGetFloat(bus, id), 0.0f);
}
int CLink::R2L_BusGetInt(CString bus, int id) {
    CROSS_PULL(kBusGetInt, R2L_BusGetInt(bus, id), 0);
}
CString CLink::R2L_BusGetString(CString bus, int id) {
    CROSS_PULL(kBusGetString, R2L_BusGetString(bus, id), CString());
}
Area* CLink::R2L_BusGetArea(CString bus, int id) {
    CROSS_PULL(kBusGetArea, R2L_BusGetArea(bus, id), nullptr);
}
gfx::ARGB* CLink::R2L_BusGetColor(CString bus, int id) {
    CROSS_PULL(kBusGetColor, R2L_BusGetColor(bus, id), nullptr);
}
CFloatBuffer* CLink::R2L_BusGetGraph(CString bus, int id) {
    CROSS_PULL(kBusGetGraph, R2L_BusGetGraph(bus, id), nullptr);
}
gfx::Pen* CLink::R2L_BusGetPen(CString bus, int id, float zoom) {
    CROSS_PULL(kBusGetPen, R2L_BusGetPen(bus, id, zoom), nullptr);
}
std::vector<float>* CLink::R2L_BusGetFloatArray(CString bus, int id) {
    CROSS_PULL(kBusGetFloatArray, R2L_BusGetFloatArray(bus, id), nullptr);
}
std::vector<int>* CLink::R2L_BusGetIntArray(CString bus, int id) {
    CROSS_PULL(kBusGetIntArray, R2L_BusGetIntArray(bus, id), nullptr);
}
std::vector<CString>* CLink::R2L_BusGetStringArray(CString bus, int id) {
    CROSS_PULL(kBusGetStringArray, R2L_BusGetStringArray(bus, id), nullptr);
}
CColourMatrix* CLink::R2L_BusGetColourMatrix(CString bus, int id) {
    CROSS_PULL(kBusGetColourMatrix, R2L_BusGetColourMatrix(bus, id), nullptr);
}
void CLink::R2L_BusGetNames(int id, CStringArray* names) {
    CROSS_PULL_VOID(kBusNames, R2L_BusGetNames(id, names));
}
void CLink::R2L_BusSetInOutType(CString bus, int id, int type) {
    CROSS_PULL_VOID(kBusSetType, R2L_BusSetInOutType(bus, id, type));
}
// Asks the engine whether the id of the layout that last came through here still fits. Without a
// module or engine the link counts as inside, and the calls go through.
bool CLink::OutsideLayout() {
    CSynth* synth = m_pParentInstCustom ? m_pParentInstCustom->GetSynth() : nullptr;
    return synth && synth->LinkOutsideLayout(m_lastAllocId);
}

// A layout lays out the source only through a link whose output end is attached: one that an
// undo puts back later keeps the id of the layout that last reached its source, and a build over
// a newer layout then finds it outside.
void CLink::R2L_AllocateOffsets(int id, int* offset) {
    // The id is noted before the crossing, so it is kept even when the mark turns the call back,
    // but not when there is no output. OutsideLayout compares by it later.
    if (PullEnd())
        m_lastAllocId = id;
    CROSS_PULL_VOID(kAllocate, R2L_AllocateOffsets(id, offset));
}
void CLink::R2L_AllocateOffsets(CString bus, int id, int* offset) {
    if (PullEnd())
        m_lastAllocId = id;
    CROSS_PULL_VOID(kBusAllocate, R2L_AllocateOffsets(bus, id, offset));
}
// This overload leaves m_lastAllocId as it is, so it does not make the link part of a layout.
void CLink::R2L_AllocateOffsets(CString bus, int id, CPtrArray* list) {
    CROSS_PULL_VOID(kBusAllocateList, R2L_AllocateOffsets(bus, id, list));
}
// A source reached through a link made after the layout is neither compiled nor asked for a slot:
// the build that asks is redone as a full layout.
void CLink::R2L_Compile(int id, CString* text, int stage, BYTE* code, int* pos) {
    if (OutsideLayout())
        return;
    CROSS_PULL_VOID(kCompile, R2L_Compile(id, text, stage, code, pos));
}
void CLink::R2L_Compile(CString bus, int id, CString* text, int stage, BYTE* code, int* pos) {
    if (OutsideLayout())
        return;
    CROSS_PULL_VOID(kBusCompile, R2L_Compile(bus, id, text, stage, code, pos));
}
void CLink::R2L_InitData(int id, CPolySection* section) {
    CROSS_PULL_VOID(kInitSection, R2L_InitData(id, section));
}
void CLink::R2L_InitData(int id, CSoundProcess* process, int value) {
    CROSS_PULL_VOID(kInitProcess, R2L_InitData(id, process, value));
}
void CLink::R2L_InitData(CString bus, int id, CSoundProcess* process, int value) {
    CROSS_PULL_VOID(kBusInitProcess, R2L_InitData(bus, id, process, value));
}
void CLink::R2L_InitSound(CString bus, int id, CSoundProcess* process) {
    CROSS_PULL_VOID(kBusInitSound, R2L_InitSound(bus, id, process));
}
int CLink::R2L_GetOffset() {
    // A slot is asked for only within the current layout; 0 is also the answer for a missing
    // output or a loop.
    if (OutsideLayout())
        return 0;
    CROSS_PULL(kOffset, R2L_GetOffset(), 0);
}
int CLink::R2L_GetOffset(CString bus) {
    if (OutsideLayout())
        return 0;
    CROSS_PULL(kBusOffset, R2L_GetOffset(bus), 0);
}

// Remembers the id instead of holding a mark, so one walk crosses the link once even when a second
// path reaches it after the first has finished. Each walk needs a fresh id: one equal to the last
// id seen here ends at once.
void CLink::R2L_GetCompileInsts(int id, CPtrArray* list) {
    if (!PullEnd() || id == m_lastPushId)
        return;
    // Noted before going on, so that a loop coming back finds it. L2R_TriggerId and the opposite
    // collection walk use the same member, so their ids and this one must not coincide.
    m_lastPushId = id;
    PullEnd()->R2L_GetCompileInsts(id, list);
}

#undef PULL
#undef PULL_VOID
#undef CROSS_PULL
#undef CROSS_PULL_VOID

// ---- Pushes --------------------------------------------------------------------------------

#define PUSH(call)                                                                                           \
    do {                                                                                                     \
        if (CInstInput* end_ = PushEnd())                                                                    \
            end_->call;                                                                                      \
    } while (0)
#define ASK(call, fallback) (PushEnd() ? PushEnd()->call : (fallback))
// Pushes use the same kinds and marks as the pulls, with the input as the far end.
#define CROSS_PUSH(kind, call) CROSS_CALL_VOID(PushEnd, kind, call)
#define CROSS_ASK(kind, call, fallback) CROSS_CALL(PushEnd, kind, call, fallback)

void CLink::L2R_TriggerId(int id) {
    CInstInput* end = PushEnd();
    if (!end)
        return;
    // A value that comes back round a loop into an input whose component still handles one that
    // arrived there, on this thread, is not handed over again: the component keeps what it made of
    // the first, and this link, which closed the loop, is shown frozen. A component that sends on
    // with a fresh id would otherwise go round for ever; the count below sees only one id.
    const CWaveMark arriving(end);
    if (!arriving.Passes()) {
        SetFrozen(true);
        return;
    }
    // Reached only by waves the mark let in, so refused ones are not counted. The count catches a
    // single id that keeps arriving one after another, which leaves no mark standing.
    if (PassCounted(id, m_lastPushId, m_pushRepeats))
        end->L2R_TriggerId(id);
}

// A mark and no count: the same id may bring several messages in turn, and just the one that
// returns while another is still being handled is dropped.
void CLink::L2R_TriggerId(int id, CMidiMessage* message) {
    CROSS_PUSH(kMidi, L2R_TriggerId(id, message));
}

// Filters the captured kinds before the push: after a capture, moves and the release reach only
// the link that asked for them. A null record skips the filter and is passed on.
void CLink::L2R_TriggerId(int id, MouseEventRecord* record) {
    if (record) {
        const int kind = record->kind;
        if (kind == kMouseLeftUpCaptured || kind == kMouseMoveCaptured) {
            if (!IsCaptured())
                return;
        } else if (kind == kMouseLeftDown && IsCaptured()) {
            // A new press ends a capture whose release did not arrive here. The press itself still
            // goes through.
            SetCaptured(false);
        }
    }
    CROSS_PUSH(kMouse, L2R_TriggerId(id, record));
}

void CLink::L2R_TriggerId(int id, gfx::Graphics* g, float x, float y, float scale, CInst* drawRecord,
                          const gfx::RectF* clip) {
    CROSS_PUSH(kDrawPush, L2R_TriggerId(id, g, x, y, scale, drawRecord, clip));
}
// False both when nothing is hit and when the test comes back round a loop, so a caller that tries
// several links can simply go on to the next.
bool CLink::L2R_TriggerId(BYTE kind, CObject* object, float x, float y) {
    CROSS_ASK(kHitTest, L2R_TriggerId(kind, object, x, y), false);
}
void CLink::L2R_TriggerId(int id, int value, int type) {
    CROSS_PUSH(kTyped, L2R_TriggerId(id, value, type));
}
void CLink::L2R_BusTriggerId(CString bus, int id) {
    CROSS_PUSH(kBusTrigger, L2R_BusTriggerId(bus, id));
}
void CLink::L2R_MidiAllNotesOff(int id) {
    CROSS_PUSH(kAllNotesOff, L2R_MidiAllNotesOff(id));
}
void CLink::L2R_SendData(int id, const CString& data) {
    CROSS_PUSH(kSendData, L2R_SendData(id, data));
}
void CLink::L2R_SendData(int id, const CString& data, int value) {
    CROSS_PUSH(kSendDataValue, L2R_SendData(id, data, value));
}
int CLink::L2R_QueryResult(int id) {
    CROSS_ASK(kQueryResult, L2R_QueryResult(id), 0);
}
int CLink::L2R_BusQueryResult(CString bus, int id) {
    CROSS_ASK(kBusQueryResult, L2R_BusQueryResult(bus, id), 0);
}
bool CLink::L2R_AmIRunning(int id) {
    CROSS_ASK(kAmIRunning, L2R_AmIRunning(id), false);
}
CRule* CLink::L2R_GetRule(int id) {
    CROSS_ASK(kRule, L2R_GetRule(id), nullptr);
}
// Shares m_lastPushId with the walk in the other direction. A collection that crossed from the
// left is therefore not repeated when the same id returns from the right.
void CLink::L2R_GetCompileInsts(int id, CPtrArray* list) {
    if (!PushEnd() || id == m_lastPushId)
        return;
    m_lastPushId = id;
    PushEnd()->L2R_GetCompileInsts(id, list);
}
void CLink::L2R_GetCompileInsts(CString bus, int id, CPtrArray* list) {
    CROSS_PUSH(kBusCompileInsts, L2R_GetCompileInsts(bus, id, list));
}
void CLink::L2R_GetGuiInsts(int id, CPtrArray* list) {
    CROSS_PUSH(kGuiInsts, L2R_GetGuiInsts(id, list));
}
void CLink::L2R_GetPresetInsts(CPtrArray* list) {
    CROSS_PUSH(kPresetInsts, L2R_GetPresetInsts(list));
}
void CLink::L2R_GetWirelessOuts(int id, CPtrArray* list) {
    CROSS_PUSH(kWirelessOuts, L2R_GetWirelessOuts(id, list));
}
// The neutral answer is -1 here and not 0, so 0 stays free as an answer of the input.
int CLink::L2R_GetMouseCursor(int id, float x, float y) {
    CROSS_ASK(kMouseCursor, L2R_GetMouseCursor(id, x, y), -1);
}
void CLink::L2R_ViewAreaChanged(int id) {
    CROSS_PUSH(kViewAreaChanged, L2R_ViewAreaChanged(id));
}
void CLink::L2R_DataChange(int id) {
    CROSS_PUSH(kDataChange, L2R_DataChange(id));
}
void CLink::L2R_DataBaseLoop(int id, CRecordset* records) {
    CROSS_PUSH(kDataBaseLoop, L2R_DataBaseLoop(id, records));
}
void CLink::L2R_SetVstParameter(int index, int value, float fvalue) {
    CROSS_PUSH(kVstParameter, L2R_SetVstParameter(index, value, fvalue));
}
void CLink::L2R_SetNProgs(int count) {
    CROSS_PUSH(kSetNProgs, L2R_SetNProgs(count));
}
void CLink::L2R_SetNProgs(CPresetRecord* record) {
    CROSS_PUSH(kSetNProgsRecord, L2R_SetNProgs(record));
}
void CLink::L2R_SetCurrentProg(int program, BYTE flag) {
    CROSS_PUSH(kSetCurrentProg, L2R_SetCurrentProg(program, flag));
}
void CLink::L2R_SaveCurrentProg() {
    CROSS_PUSH(kSaveCurrentProg, L2R_SaveCurrentProg());
}
void CLink::L2R_SetLock(BYTE lock) {
    CROSS_PUSH(kSetLock, L2R_SetLock(lock));
}
void CLink::L2R_ReLink(int id) {
    CROSS_PUSH(kRelink, L2R_ReLink(id));
}
// Differs from the overload above only in the signedness of the id, and has its own kind so that
// one may run inside the other. Callers choose by argument type, so a changed type picks the other
// method silently.
void CLink::L2R_ReLink(unsigned id) {
    CROSS_PUSH(kRelinkUnsigned, L2R_ReLink(id));
}
void CLink::L2R_RelinkInLinksChanged(int id) {
    CROSS_PUSH(kRelinkInLinks, L2R_RelinkInLinksChanged(id));
}
void CLink::L2R_RebindStreamInput(CInst* upstream) {
    CROSS_PUSH(kRebind, L2R_RebindStreamInput(upstream));
}
void CLink::L2R_BusReLink(CString bus, int id) {
    CROSS_PUSH(kBusRelink, L2R_BusReLink(bus, id));
}
void CLink::L2R_BusOffsetChange(int id, CString bus) {
    CROSS_PUSH(kBusOffsetChange, L2R_BusOffsetChange(id, bus));
}
void CLink::L2R_VoiceNew(int id, int voice, BYTE note, BYTE velocity, void* tag, CInst* owner) {
    CROSS_PUSH(kVoiceNew, L2R_VoiceNew(id, voice, note, velocity, tag, owner));
}
void CLink::L2R_VoiceAttack(int id, int voice, BYTE note, BYTE velocity, void* tag) {
    CROSS_PUSH(kVoiceAttack, L2R_VoiceAttack(id, voice, note, velocity, tag));
}
void CLink::L2R_VoiceUpdate(int id, int voice, BYTE note, BYTE velocity, void* tag) {
    CROSS_PUSH(kVoiceUpdate, L2R_VoiceUpdate(id, voice, note, velocity, tag));
}
void CLink::L2R_VoiceRelease(int id, int voice, BYTE note, BYTE velocity, int tag) {
    CROSS_PUSH(kVoiceRelease, L2R_VoiceRelease(id, voice, note, velocity, tag));
}
void CLink::L2R_VoiceNewLayer(int id, void* layer, float pitch, float velocity, int voice, BYTE note,
                              void* owner) {
    CROSS_PUSH(kVoiceNewLayer, L2R_VoiceNewLayer(id, layer, pitch, velocity, voice, note, owner));
}
void CLink::L2R_VoiceKill(int id, int* voice) {
    CROSS_PUSH(kVoiceKill, L2R_VoiceKill(id, voice));
}
void CLink::L2R_VoiceNote(int id, void* layer, float pitch, float velocity, int voice, BYTE note) {
    CROSS_PUSH(kVoiceNote, L2R_VoiceNote(id, layer, pitch, velocity, voice, note));
}
void CLink::L2R_VoiceNoteOff(int id, void* layer, float pitch, float velocity, int voice, BYTE note) {
    CROSS_PUSH(kVoiceNoteOff, L2R_VoiceNoteOff(id, layer, pitch, velocity, voice, note));
}

#undef PUSH
#undef ASK
#undef CROSS_PUSH
#undef CROSS_ASK
#undef CROSS_CALL
#undef CROSS_CALL_VOID

// ---- Drawing -------------------------------------------------------------------------------

namespace {

// Direction in radians from -pi to pi, and 0 for a zero vector. The arc cosine yields 0 to pi and
// the sign of dy picks the side: (0, -2) gives -pi/2.
float AngleOf(float dx, float dy) {
    const float len = std::sqrt(dx * dx + dy * dy);
    if (len <= 0.0f)
        return 0.0f;
    float c = dx / len;
    // Rounding can push the quotient just past 1, where the arc cosine is not a number.
    c = c > 1.0f ? 1.0f : (c < -1.0f ? -1.0f : c);
    const float a = std::acos(c);
    return dy < 0.0f ? -a : a;
}

// k short strokes along the direction phi, starting at distance first from the point.
void DrawOrderMarks(gfx::Graphics* g, const gfx::Pen& pen, gfx::PointF from, float phi, int k, float first,
                    float zoom) {
    const float s = zoom / 3.0f + zoom / 10.0f;
    const float c = std::cos(phi);
    const float sn = std::sin(phi);
    for (int l = 0; l < k; ++l) {
        // At zoom 30 the step is 13 pixels: the first stroke runs from first + 1 to first + 10,
        // the second from first + 14 to first + 23. A count of 0 or -1 draws none.
        const float t = float(l) * s + 1.0f + first;
        const float t2 = t - 1.0f + zoom / 3.0f;
        g->DrawLine(pen, from.X + t * c, from.Y + t * sn, from.X + t2 * c, from.Y + t2 * sn);
    }
}

} // namespace

// Paints the wire, its arrowhead and the order strokes. Both ends must be set. A ghost is a dashed
// preview whose input end can follow a given point instead of the real connector.
void CLink::Draw(gfx::Graphics* g, float zoom, bool ghost, float endX, float endY) {
    if (!g || !m_pInput || !m_pOutput)
        return;
    const float z = zoom;
    const gfx::PointF p0(float(m_pOutput->GetX()) * z, float(m_pOutput->GetY()) * z);
    gfx::PointF p1(float(m_pInput->GetX()) * z, float(m_pInput->GetY()) * z);
    // Both coordinates must be above 0 to count; otherwise the ghost ends at the input itself.
    if (ghost && endX > 0.0f && endY > 0.0f)
        p1 = gfx::PointF(endX, endY);
    if (p1 == p0)
        return;

    int ca = 128, cr = 0, cg = 0, cb = 0;
    // When the output offers no colour, whatever it left in the four values is replaced by
    // half-transparent black.
    if (!m_pOutput->GetLinkColour(ca, cr, cg, cb)) {
        ca = 128;
        cr = cg = cb = 0;
    }
    gfx::PointF a = p0; // neighbour of the end along the link
    gfx::PointF b = p1; // neighbour of the start

    const float tension = GetAppOptions()->m_linkCurvature;
    std::vector<gfx::PointF> bends;
    if (m_pPoints) {
        std::vector<gfx::PointF> q;
        // The curve is built in grid units, the unit of the stored points, and its flattened
        // points are scaled by the zoom below. The choice of neighbour points thus does not change
        // with the zoom.
        q.emplace_back(p0.X / z, p0.Y / z);
        for (int i = 0; i < m_pPoints->GetCount(); ++i)
            q.emplace_back(float(m_pPoints->GetX(i)), float(m_pPoints->GetY(i)));
        q.emplace_back(p1.X / z, p1.Y / z);
        gfx::GraphicsPath path;
        path.AddCurve(q.data(), int(q.size()), tension);
        path.Flatten(nullptr, 1.0f);
        const auto& pts = path.Points();
        // The second and the last but one point give the directions in which the curve leaves and
        // arrives, so arrow and strokes follow the bend. A link without bends keeps the opposite
        // ends as neighbours.
        if (pts.size() > 1) {
            a = gfx::PointF(pts[pts.size() - 2].X * z, pts[pts.size() - 2].Y * z);
            b = gfx::PointF(pts[1].X * z, pts[1].Y * z);
        }
        bends.push_back(p0);
        for (int i = 0; i < m_pPoints->GetCount(); ++i)
            bends.emplace_back(float(m_pPoints->GetX(i)) * z, float(m_pPoints->GetY(i)) * z);
        bends.push_back(p1);
    }

    const float dx = p1.X - a.X;
    const float dy = p1.Y - a.Y;
    const float len = std::sqrt(dx * dx + dy * dy);
    const float w = 0.5f * z;
    // Makes u 0.85 zoom units long along the arriving direction: at zoom 10, w is 5 and u is 8.5
    // pixels. A zero length gives a zero vector instead of a division by zero.
    const float f = len > 0.0f ? (w / len) * 1.7f : 0.0f;
    const gfx::PointF u(dx * f, dy * f);

    bool whiteMode = false, whiteLink = false, yellowLink = false;
    CSynth* synth = m_pParentInstCustom ? m_pParentInstCustom->GetSynth() : nullptr;
    // The callback may be absent, in which case the normal colours stay. On a white background
    // links become opaque, and pure white or light yellow ones get the grey or pale colour so that
    // they remain visible.
    if (synth && GetModelServices().isWhiteBackground && GetModelServices().isWhiteBackground(synth)) {
        whiteMode = true;
        whiteLink = cr == 255 && cg == 255 && cb == 255;
        yellowLink = cr == 255 && cg == 255 && cb == 128;
        ca = 255;
    }
    const gfx::Color grey(128, 192, 192, 192);
    const gfx::Color pale(128, 230, 230, 90);
    gfx::Color c{BYTE(ca), BYTE(cr), BYTE(cg), BYTE(cb)};

    gfx::Pen linePen(c, 0.3f * z);
    if (whiteMode && whiteLink)
        linePen.SetColor(grey);
    else if (whiteMode && yellowLink)
        linePen.SetColor(pale);
    // Ghost is tested before frozen, so a preview of a frozen link looks like any other preview.
    if (ghost) {
        linePen.SetDashStyle(gfx::DashStyle::Dash);
        linePen.SetColor(gfx::Color(100, 0, 0, 0));
        linePen.SetWidth(z / 4.0f);
    } else if (IsFrozen()) {
        linePen.SetDashStyle(gfx::DashStyle::Dash);
        // c is changed along with the line pen because the arrow pen further down starts from it.
        c = gfx::Color(96, 255, 64, 64);
        linePen.SetColor(c);
    }

    // The line stops short of the connector glyphs and leaves room for the arrowhead.
    const gfx::GraphicsState state = g->Save();
    {
        gfx::GraphicsPath clip;
        // At zoom 10 the circles have radii of 12 pixels at the output and 20.5 at the input. The
        // arrow begins 20.4 pixels before the end, so the line meets it without a gap.
        const float d0 = 2.4f * z;
        const float d1 = 2.4f * z + 3.4f * w;
        clip.AddEllipse(p0.X - d0 / 2, p0.Y - d0 / 2, d0, d0);
        clip.AddEllipse(p1.X - d1 / 2, p1.Y - d1 / 2, d1, d1);
        g->SetClip(clip, gfx::CombineMode::Exclude);
        if (bends.empty())
            g->DrawLine(linePen, p0, p1);
        else
            g->DrawCurve(linePen, bends.data(), int(bends.size()), tension);
    }
    g->Restore(state);

    gfx::Pen arrowPen(c, w);
    if (whiteMode && whiteLink)
        arrowPen.SetColor(grey);
    else if (whiteMode && yellowLink)
        arrowPen.SetColor(pale);
    if (ghost)
        arrowPen.SetColor(gfx::Color(100, 0, 0, 0));
    arrowPen.SetEndCap(gfx::LineCap::ArrowAnchor);
    // Runs from 2.4 u to 1.4 u before the input, which at zoom 10 is from 20.4 to 11.9 pixels,
    // leaving the connector itself clear.
    g->DrawLine(arrowPen, p1.X - 2.4f * u.X, p1.Y - 2.4f * u.Y, p1.X - 1.4f * u.X, p1.Y - 1.4f * u.Y);

    gfx::Pen markPen(gfx::Color(128, 0, 0, 0), z / 2.0f);
    // The number of strokes is the link's place in the list: the first link has none, the third
    // has two. They start 1.2 units out, where the line becomes visible.
    DrawOrderMarks(g, markPen, p0, AngleOf(b.X - p0.X, b.Y - p0.Y), GetOutPosition(), 1.2f * z, z);
    // Starts at 2.2 units, just past the cut-out radius of 2.05, so the strokes do not cover the
    // arrowhead.
    DrawOrderMarks(g, markPen, p1, AngleOf(a.X - p1.X, a.Y - p1.Y), GetInPosition(), 2.2f * z, z);
}

// ---- Services ------------------------------------------------------------------------------

CModelServices& GetModelServices() {
    // One shared set, created on first use, so code that runs during start-up can fill it in
    // whatever order. Entries may be unset; test them before the call, as Draw does.
    static CModelServices services;
    return services;
}
