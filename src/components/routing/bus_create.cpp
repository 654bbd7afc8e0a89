/*
 * Joins separately typed inputs into one bus output, where a channel is known by its name rather
 * than its position. The list read from input 0 ties the two together: name i belongs to input i +
 * 1. Value pulls, type changes and stream building arrive from the bus with a name and go up
 * through the matching input, while triggers and relinks at an input go down the bus. A change of
 * names resizes and relabels the inputs before the program is rebuilt. Value pulls are tracked per
 * thread, so a channel that feeds itself ends in a default value.
 */
#include "components/routing/bus_create.h"

#include "engine/poly_section.h"
#include "model/connector_types.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "platform/base/archive.h"

namespace {
CInstInput* MakeChannelInput(CInst* owner, int index) {
    return new CInstInput(owner, 0, 2 * index + 3, ctTemplate);
}
int LinkedInputType(CInstInput* input) { return input->R2L_GetLinkedType(); }
} // namespace

CInstBusGroup::CInstBusGroup(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstBusBase(synth, parent, symbol, x, y),
      m_side(std::make_unique<CRoutedSide<CInstInput>>(m_inputs, 1, this, &MakeChannelInput)) {
    // The catalogue symbol has the names input and the bus output; make sure of them.
    if (GetInputCount() == 0) {
        auto* names = new CInstInput(this, 0, 3, ctString);
        names->SetType(ctString);
        m_inputs.Add(names);
    }
    if (GetOutputCount() == 0) {
        auto* bus = new CInstOutput(this, 6, 3, ctBus);
        bus->SetType(ctBus);
        m_outputs.Add(bus);
    }
}

CInstBusGroup::~CInstBusGroup() {
    // Spare inputs go first, then the component's own connectors.
    m_side.reset();
}

CString CInstBusGroup::GetHelpText() {
    return "Allows you to combine several channels of data into just one. This can greatly simplify a "
           "schematic as data can be passed in just a single bus link.\nThe channels are defined by a comma "
           "separated string which provides a name for each channel. You can extract data from a bus using "
           "the Bus Extract component";
}

// ---- Channel inputs ------------------------------------------------------------------------

CInstInput* CInstBusGroup::GetInput(int in) {
    // Indexes past the live inputs run on into the spares: with 3 inputs and 2 spares, 3 and 4
    // give the spares and 5 gives null.
    const int count = GetInputCount();
    if (in >= 0 && in < count)
        return CInst::GetInput(in);
    const std::vector<CInstInput*>& spares = m_side->Pool();
    if (in >= count && in - count < int(spares.size()))
        return spares[size_t(in - count)];
    return nullptr;
}

CInstInput* CInstBusGroup::GetInputAt(short in) {
    if (in >= 0 && in < GetInputCount())
        return CInst::GetInput(in);
    return in >= 1 ? m_side->GrowForLink(in) : nullptr;
}

void CInstBusGroup::SyncChannelInputs() { m_side->Restore(NameCount(), &LinkedInputType); }

void CInstBusGroup::TrimChannelInputs() { m_side->TrimTo(NameCount()); }

void CInstBusGroup::UpdateChannelInputs() {
    // Input 0 holds the names and is left alone. With two names, inputs 1 and 2 take labels and
    // input 3, if still there, becomes not applicable.
    for (int k = 1; k < GetInputCount(); ++k) {
        CInstInput* input = CInst::GetInput(k);
        if (k > NameCount()) {
            input->SetType(ctTemplate);
            input->m_label = kBusNotApplicable;
            continue;
        }
        input->m_label = NameAt(k - 1);
        // Typed once only, when it was made: take the type from its link.
        if (input->GetPrevType() <= 0) {
            const int t = input->R2L_GetLinkedType();
            input->SetType(t == 0 ? int(ctTemplate) : t);
        }
    }
}

// Both limits matter: leftover inputs can outnumber the names, and names can outnumber the inputs
// once the connector limit is reached.
CInstInput* CInstBusGroup::ChannelInput(int k) {
    return k >= 1 && k <= NameCount() && k < GetInputCount() ? CInst::GetInput(k) : nullptr;
}

// The first match wins when a name is repeated: for "a,b,a", asking for a gives input 1, whereas
// ForEachNamed visits inputs 1 and 3.
CInstInput* CInstBusGroup::FindChannel(const CString& name) {
    EnsureChannelNames();
    for (int i = 0; i < NameCount(); ++i)
        if (NameAt(i) == name)
            return ChannelInput(i + 1);
    return nullptr;
}

template <class F>
void CInstBusGroup::ForEachNamed(const CString& name, F f) {
    EnsureChannelNames();
    for (int i = 0; i < NameCount(); ++i)
        if (NameAt(i) == name)
            if (CInstInput* input = ChannelInput(i + 1))
                f(input);
}

// ---- Bus value pulls -----------------------------------------------------------------------

namespace {

// The channel inputs whose pull runs on this thread. Each pull takes a fresh id, so a channel fed
// from its own bus (through a Bus Extract) is never seen coming round by the links' repeat counts:
// a pull that comes back to a channel still being pulled gets the default instead.
struct ChannelPull {
    const CInstInput* input;
    ChannelPull* outer;
};
// One chain per thread, so a pull of the same channel running on another thread is not taken for a
// loop.
thread_local ChannelPull* t_channelPulls = nullptr;

bool PullingChannel(const CInstInput* input) {
    for (const ChannelPull* p = t_channelPulls; p; p = p->outer)
        if (p->input == input)
            return true;
    return false;
}

struct ChannelPullFrame : ChannelPull {
    // The base is filled with the old head before the body makes this frame the new one. The
    // destructor puts the old head back, so frames must end in reverse order of creation; a copy
    // would restore it twice, hence no copying.
    explicit ChannelPullFrame(const CInstInput* in) : ChannelPull{in, t_channelPulls} {
        t_channelPulls = this;
    }
    ~ChannelPullFrame() { t_channelPulls = outer; }
    ChannelPullFrame(const ChannelPullFrame&) = delete;
    ChannelPullFrame& operator=(const ChannelPullFrame&) = delete;
};

} // namespace

// Expects the caller's parameter to be called bus. The chain is checked before the frame is
// pushed, otherwise each pull would find itself. The frame lives until the return value has been
// computed, so the whole upstream pull is covered.
#define CHANNEL_PULL(call, neutral)                                                                \
    do {                                                                                           \
        CInstInput* input = FindChannel(bus);                                                      \
        if (!input || PullingChannel(input))                                                       \
            return neutral;                                                                        \
        const ChannelPullFrame pulling(input);                                                     \
        return input->call;                                                                        \
    } while (0)

float CInstBusGroup::R2L_BusGetFloat(CString bus, int, int) { CHANNEL_PULL(R2L_GetFloat(NextTriggerId()), 0.0f); }
int CInstBusGroup::R2L_BusGetInt(CString bus, int, int) { CHANNEL_PULL(R2L_GetInt(NextTriggerId()), 0); }
CString CInstBusGroup::R2L_BusGetString(CString bus, int, int) {
    CHANNEL_PULL(R2L_GetString(NextTriggerId()), CString());
}
Area* CInstBusGroup::R2L_BusGetArea(CString bus, int, int) { CHANNEL_PULL(R2L_GetArea(NextTriggerId()), nullptr); }
gfx::ARGB* CInstBusGroup::R2L_BusGetColor(CString bus, int, int) {
    CHANNEL_PULL(R2L_GetColor(NextTriggerId()), nullptr);
}
CFloatBuffer* CInstBusGroup::R2L_BusGetGraph(CString bus, int, int) {
    CHANNEL_PULL(R2L_GetGraph(NextTriggerId()), nullptr);
}
gfx::Pen* CInstBusGroup::R2L_BusGetPen(CString bus, int, float zoom, int) {
    CHANNEL_PULL(R2L_GetPen(NextTriggerId(), zoom), nullptr);
}
std::vector<float>* CInstBusGroup::R2L_BusGetFloatArray(CString bus, int, int) {
    CHANNEL_PULL(R2L_GetFloatArray(NextTriggerId()), nullptr);
}
std::vector<int>* CInstBusGroup::R2L_BusGetIntArray(CString bus, int, int) {
    CHANNEL_PULL(R2L_GetIntArray(NextTriggerId()), nullptr);
}
std::vector<CString>* CInstBusGroup::R2L_BusGetStringArray(CString bus, int, int) {
    CHANNEL_PULL(R2L_GetStringArray(NextTriggerId()), nullptr);
}
CColourMatrix* CInstBusGroup::R2L_BusGetColourMatrix(CString bus, int, int) {
    CHANNEL_PULL(R2L_GetColourMatrix(NextTriggerId()), nullptr);
}
#undef CHANNEL_PULL

void CInstBusGroup::R2L_BusGetNames(int, CStringArray* names, int) {
    EnsureChannelNames();
    if (!names)
        return;
    // Appended to what the caller's list already holds, duplicates included, along with names that
    // have no input.
    for (int i = 0; i < NameCount(); ++i)
        names->Add(NameAt(i));
}

void CInstBusGroup::R2L_BusSetInOutType(CString bus, int id, int type, int) {
    ForEachNamed(bus, [&](CInstInput* input) {
        input->SetType(type);
        input->R2L_SetInOutType(id, type);
    });
}

// ---- Bus stream messages -------------------------------------------------------------------

void CInstBusGroup::R2L_AllocateOffsets(CString bus, int id, int* offset, int) {
    EnsureChannelNames();
    // An empty name stands for the whole bus: the inputs are visited in name order and share the
    // same offset pointer.
    if (!bus.IsEmpty()) {
        ForEachNamed(bus, [&](CInstInput* input) { input->R2L_AllocateOffsets(id, offset); });
        return;
    }
    for (int i = 0; i < NameCount(); ++i)
        if (CInstInput* input = ChannelInput(i + 1))
            input->R2L_AllocateOffsets(id, offset);
}

// The collection flood going upstream: stream-typed channel inputs pass it to their links.
void CInstBusGroup::R2L_AllocateOffsets(CString bus, int id, CPtrArray* list, int) {
    auto up = [&](CInstInput* input) {
        if (IsStreamConnectorType(input->GetType()))
            input->CollectUpstream(id, list);
    };
    EnsureChannelNames();
    if (!bus.IsEmpty()) {
        ForEachNamed(bus, up);
        return;
    }
    for (int i = 0; i < NameCount(); ++i)
        if (CInstInput* input = ChannelInput(i + 1))
            up(input);
}

void CInstBusGroup::R2L_Compile(CString bus, int id, CString* text, int stage, BYTE* code, int* pos, int) {
    ForEachNamed(bus, [&](CInstInput* input) { input->R2L_Compile(id, text, stage, code, pos); });
}

void CInstBusGroup::R2L_InitData(CString bus, int id, CSoundProcess* process, int lane, int) {
    ForEachNamed(bus, [&](CInstInput* input) { input->R2L_InitData(id, process, lane); });
}

// Answers for the first channel of the name, the same one value pulls use, even though R2L_Compile
// runs each input of that name. An unknown name gives 0.
int CInstBusGroup::R2L_GetOffset(CString bus, int) {
    CInstInput* input = FindChannel(bus);
    return input ? input->R2L_GetOffset() : 0;
}

// The envelope-collection pass: its section record travels in the process slot.
void CInstBusGroup::R2L_InitSound(CString bus, int id, CSoundProcess* process, int) {
    auto* record = reinterpret_cast<CPolySection*>(process);
    if (!record)
        return;
    EnsureChannelNames();
    // A new full pass starts with no marks. Further calls with the same id keep them, so requests
    // for several channels add up.
    if (id != m_lastInitSoundId && record->m_fullPass) {
        m_lastInitSoundId = id;
        m_requested.assign(size_t(GetInputCount()), false);
    }
    if (bus.IsEmpty()) {
        if (m_lastInitSoundId != record->m_passId)
            m_requested.clear();
        // For "a,b" with only b asked for in the full pass, the marks are false, true, false: a is
        // visited with m_collectReleases at 0, b with the caller's value. Both are visited either
        // way.
        const int registerSecond = record->m_collectReleases;
        for (int i = 0; i < NameCount(); ++i) {
            CInstInput* input = ChannelInput(i + 1);
            if (!input)
                continue;
            if (m_requested.empty() || size_t(i) >= m_requested.size() || !m_requested[size_t(i)])
                record->m_collectReleases = 0;
            input->R2L_InitData(id, record);
            // Put back before the next channel, and for the caller, who shares this record.
            record->m_collectReleases = registerSecond;
        }
        // The marks serve one sweep; a second one would find none and run each channel with
        // m_collectReleases at 0.
        m_requested.clear();
        return;
    }
    for (int i = 0; i < NameCount(); ++i) {
        if (!(NameAt(i) == bus))
            continue;
        if (CInstInput* input = ChannelInput(i + 1))
            input->R2L_InitData(id, record);
        if (size_t(i) < m_requested.size())
            m_requested[size_t(i)] = true;
    }
}

// ---- Pushes at the inputs ------------------------------------------------------------------

void CInstBusGroup::L2R_TriggerId(int id, int in) {
    // New names: the order matters. The inputs are grown to the new count and trimmed, then
    // relabelled as they now stand, and the program is rebuilt last from the finished set.
    if (in == 0) {
        ReadChannelNames();
        SyncChannelInputs();
        TrimChannelInputs();
        UpdateChannelInputs();
        RebuildProgram();
        return;
    }
    EnsureChannelNames();
    if (in > 0 && in < GetInputCount())
        GetOutput(0)->L2R_BusTriggerId(CInst::GetInput(in)->GetLabel(), id);
}

// The empty name makes Bus Extract pass the request on from all its outputs, whichever channel it
// came in on.
void CInstBusGroup::L2R_GetCompileInsts(int id, CPtrArray* list, int in) {
    EnsureChannelNames();
    if (ChannelInput(in))
        GetOutput(0)->L2R_GetCompileInsts(CString(), id, list);
}

void CInstBusGroup::L2R_ReLink(int id, int in) {
    // One relink per id for the whole component, not per input. That is enough for Bus Extract,
    // which ignores the name and relinks all its float stream outputs. The id is stored before
    // sending, so a message coming round stops here.
    if (id == m_lastReLinkId)
        return;
    m_lastReLinkId = id;
    EnsureChannelNames();
    if (CInstInput* input = ChannelInput(in))
        GetOutput(0)->L2R_BusReLink(input->GetLabel(), id);
}

void CInstBusGroup::L2R_RebindStreamInput(CInst*, int in) {
    EnsureChannelNames();
    if (CInstInput* input = ChannelInput(in))
        GetOutput(0)->L2R_BusOffsetChange(NextTriggerId(), input->GetLabel());
}

bool CInstBusGroup::L2R_AmIRunning(int id, int) { return GetOutput(0)->L2R_AmIRunning(id); }

void CInstBusGroup::InputLinksChanged(int in) {
    if (in == 0)
        return;
    EnsureChannelNames();
    if (in > 0 && in < GetInputCount()) {
        // UpdateChannelInputs skips the type of inputs typed before, so a new link's type is taken
        // here; an unlinked input falls back to Template.
        CInstInput* input = CInst::GetInput(in);
        const int t = input->R2L_GetLinkedType();
        input->SetType(t == 0 ? int(ctTemplate) : t);
    }
    SyncChannelInputs();
    TrimChannelInputs();
    UpdateChannelInputs();
}

void CInstBusGroup::OutputLinksChanged(int out) {
    CInst::OutputLinksChanged(out);
    UpdateChannelInputs();
}

void CInstBusGroup::AfterLoad() {
    ReadChannelNames();
    SyncChannelInputs();
    UpdateChannelInputs();
}

// ---- Drawing and record --------------------------------------------------------------------

std::vector<CInstBusBase::LabelBox> CInstBusGroup::LabelBoxes() {
    std::vector<LabelBox> boxes;
    // Input 0 has a row too, so the names start at row 1. With two names, a leftover input on row
    // 3 shows "*n/a", shorter than its stored label.
    for (int i = 0; i < GetInputCount(); ++i)
        boxes.push_back({i, i > NameCount() ? CString("*n/a") : CInst::GetInput(i)->m_label});
    return boxes;
}

// The names input is not counted, since the constructor makes sure of it: 4 inputs are stored as
// 3, and LoadData appends 3.
void CInstBusGroup::SaveData(CArchive& ar) { SaveCountAndWidth(ar, GetInputCount() - 1); }

void CInstBusGroup::LoadData(CArchive& ar, WORD version) {
    const int count = LoadCountAndWidth(ar, version);
    for (int n = 0; n < count; ++n)
        m_side->AppendNew(ctTemplate);
    PlaceOutputs();
}
