/*
 * Takes channels back out of a bus: output k asks the bus on input 1 for the channel called name
 * k, and triggers or relinks from the bus go out at the outputs. Values are passed through on
 * demand. Streams are different: a layout first reserves one slot per output, then compiling runs
 * the channel's source and copies its result into that slot, so the layout must come before code
 * that uses the slots. Remembered ids keep several kinds of message from being handled twice when
 * they repeat or come round.
 */
#include "components/routing/bus_extract.h"

#include "engine/poly_section.h"
#include "model/connector_types.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "platform/base/archive.h"

namespace {
CInstOutput* MakeChannelOutput(CInst* owner, int index) {
    const int x = int(static_cast<CInstBusEnd*>(owner)->m_fWidth);
    return new CInstOutput(owner, x, 2 * index + 3, ctTemplate);
}
int LinkedOutputType(CInstOutput* output) {
    return output->L2R_QueryResult(output->m_pOwner ? output->m_pOwner->NextTriggerId() : 0);
}
// Outputs whose links take part in building the compiled program.
bool IsBuildingType(int type) { return IsBusFloatStreamType(type) || type == ctTemplate; }
} // namespace

CInstBusEnd::CInstBusEnd(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstBusBase(synth, parent, symbol, x, y),
      m_side(std::make_unique<CRoutedSide<CInstOutput>>(m_outputs, 0, this, &MakeChannelOutput)) {
    // The catalogue symbol has the names input and the bus input; make sure of them.
    while (GetInputCount() < 2) {
        // The count picks what is missing: 0 gives the String input at y 3, 1 the Bus input at y
        // 5.
        const int type = GetInputCount() == 0 ? ctString : ctBus;
        auto* input = new CInstInput(this, 0, 2 * GetInputCount() + 3, type);
        input->m_index = BYTE(GetInputCount());
        input->SetType(type);
        m_inputs.Add(input);
    }
}

CInstBusEnd::~CInstBusEnd() {
    // Spare outputs go first, then the component's own connectors.
    m_side.reset();
}

CString CInstBusEnd::GetHelpText() {
    return "Allows you to extract data from a bus. A comma separated input string determines which channels "
           "you extract from the bus and in what order";
}

bool CInstBusEnd::ReadChannelNames() {
    const bool any = CInstBusBase::ReadChannelNames();
    // One remembered trigger id per name, reset to -1 so that new names do not inherit ids from
    // the old list.
    m_lastTriggerIds.assign(size_t(NameCount()), -1);
    return any;
}

bool CInstBusEnd::ChannelName(int k, CString& name) {
    EnsureChannelNames();
    // True also means that Bus() is not null, which is why callers use Bus() without checking it
    // again.
    if (k < 0 || k >= NameCount() || !Bus())
        return false;
    name = NameAt(k);
    return true;
}

// ---- Channel outputs -----------------------------------------------------------------------

CInstOutput* CInstBusEnd::GetOutputAt(short out) {
    if (out >= 0 && out < GetOutputCount())
        return GetOutput(out);
    return m_side->GrowForLink(out);
}

void CInstBusEnd::SyncChannelOutputs() {
    m_side->Restore(NameCount(), &LinkedOutputType);
    // Outputs back from the spares take the current width.
    PlaceOutputs();
}

void CInstBusEnd::TrimChannelOutputs() { m_side->TrimTo(NameCount()); }

void CInstBusEnd::RetypeOutput(int k, bool announceStream) {
    CInstOutput* output = GetOutput(k);
    int t = output->L2R_QueryResult(NextTriggerId());
    CString name;
    const bool named = ChannelName(k, name);
    if (t != 0 && announceStream && IsRouterStreamType(t) && named)
        Bus()->R2L_BusSetInOutType(name, NextTriggerId(), t);
    if (t == 0) {
        t = ctTemplate;
        // Looks at the output's old type, so it must run before SetType below. Once the output is
        // Template, a second call does not send Stream again.
        if (output->GetLinkCount() == 0 && IsBusFloatStreamType(output->GetType()) && named)
            Bus()->R2L_BusSetInOutType(name, NextTriggerId(), ctStream);
    }
    output->SetType(t);
}

void CInstBusEnd::UpdateChannelOutputs() {
    for (int k = 0; k < GetOutputCount(); ++k) {
        CInstOutput* output = GetOutput(k);
        // Outputs have no names connector in front: with two names, outputs 0 and 1 are channels
        // and output 2 is a leftover.
        if (k >= NameCount()) {
            output->SetType(ctTemplate);
            output->m_label = kBusNotApplicable;
            continue;
        }
        output->m_label = NameAt(k);
        RetypeOutput(k, true);
    }
}

// ---- Value pulls ---------------------------------------------------------------------------

#define BUS_PULL(call, neutral)                                                                    \
    do {                                                                                           \
        CString name;                                                                              \
        return ChannelName(out, name) ? Bus()->call : neutral;                                     \
    } while (0)

float CInstBusEnd::R2L_GetFloat(int id, int out) { BUS_PULL(R2L_BusGetFloat(name, id), 0.0f); }
int CInstBusEnd::R2L_GetInt(int id, int out) { BUS_PULL(R2L_BusGetInt(name, id), 0); }
// Goes through the int pull, so 2 and -1 both count as true and a missing channel as false.
bool CInstBusEnd::R2L_GetBoolean(int id, int out) { return R2L_GetInt(id, out) != 0; }
CString CInstBusEnd::R2L_GetString(int id, int out, int) { BUS_PULL(R2L_BusGetString(name, id), CString()); }
Area* CInstBusEnd::R2L_GetArea(int id, int out) { BUS_PULL(R2L_BusGetArea(name, id), nullptr); }
gfx::ARGB* CInstBusEnd::R2L_GetColor(int id, int out) { BUS_PULL(R2L_BusGetColor(name, id), nullptr); }
gfx::Pen* CInstBusEnd::R2L_GetPen(int id, float zoom, int out) { BUS_PULL(R2L_BusGetPen(name, id, zoom), nullptr); }
CFloatBuffer* CInstBusEnd::R2L_GetGraph(int id, int out) { BUS_PULL(R2L_BusGetGraph(name, id), nullptr); }
std::vector<float>* CInstBusEnd::R2L_GetFloatArray(int id, int out) {
    BUS_PULL(R2L_BusGetFloatArray(name, id), nullptr);
}
std::vector<int>* CInstBusEnd::R2L_GetIntArray(int id, int out) { BUS_PULL(R2L_BusGetIntArray(name, id), nullptr); }
std::vector<CString>* CInstBusEnd::R2L_GetStringArray(int id, int out) {
    BUS_PULL(R2L_BusGetStringArray(name, id), nullptr);
}
CColourMatrix* CInstBusEnd::R2L_GetColourMatrix(int id, int out) {
    BUS_PULL(R2L_BusGetColourMatrix(name, id), nullptr);
}
#undef BUS_PULL

// ---- Stream build --------------------------------------------------------------------------

void CInstBusEnd::R2L_AllocateOffsets(int id, int* offset, int) {
    if (!offset)
        return;
    // A program pass over a layout already made goes on up to the channel sources but reserves
    // nothing, leaving m_baseOffset and the slots as they were.
    if (FirstProgramPass(id, &m_programPassId) && id == m_lastAllocId) {
        if (Bus())
            Bus()->R2L_AllocateOffsets(CString(), id, offset);
        return;
    }
    // Several linked outputs can bring the same layout here; the first visit reserves slots for
    // all outputs at once. The id is stored before going up the bus, so a loop back takes no
    // second set.
    if (id == m_lastAllocId)
        return;
    m_lastAllocId = id;
    EnsureChannelNames();
    // With *offset at 64 and 3 outputs, the base is 64 and the sources go on from 112;
    // R2L_GetOffset then gives 64, 80 and 96.
    m_baseOffset = *offset;
    m_laidOutOutputs = GetOutputCount();
    *offset += 16 * GetOutputCount();
    if (Bus())
        Bus()->R2L_AllocateOffsets(CString(), id, offset);
}

int CInstBusEnd::R2L_GetOffset(int out) { return m_baseOffset + 16 * out; }

void CInstBusEnd::R2L_Compile(int id, CString* text, int stage, BYTE* code, int* pos, int out) {
    CString name;
    if (!ChannelName(out, name))
        return;
    // The channel's source compiles first, so that its code stands ahead of the copy that reads
    // its result.
    Bus()->R2L_Compile(name, id, text, stage, code, pos);
    // A relink rebuilds code over the last layout; before any, or for an output added since,
    // there is no slot to fill and the channel's source has none to read.
    if (out >= m_laidOutOutputs)
        return;
    // Each run of stage 1 copies the channel's four lanes into this output's slot.
    if (stage == 1)
        EmitVectorCopy(code, pos, Bus()->R2L_GetOffset(name), R2L_GetOffset(out));
}

void CInstBusEnd::R2L_InitData(int id, CSoundProcess* process, int lane, int out) {
    CString name;
    if (ChannelName(out, name))
        Bus()->R2L_InitData(name, id, process, lane);
}

// The envelope-collection pass: the record travels in the process slot of the bus form.
void CInstBusEnd::R2L_InitData(int id, CPolySection* section, int out) {
    CString name;
    if (!section || !ChannelName(out, name))
        return;
    // The full pass names the channel it wants; the other pass sends an empty name, and Bus Create
    // then visits all channels using the marks from the full pass. Its R2L_InitSound undoes the
    // cast.
    Bus()->R2L_InitSound(section->m_fullPass ? name : CString(), id, reinterpret_cast<CSoundProcess*>(section));
}

void CInstBusEnd::R2L_GetCompileInsts(int id, CPtrArray* list, int out) {
    CString name;
    if (ChannelName(out, name))
        Bus()->R2L_AllocateOffsets(name, id, list);
}

void CInstBusEnd::R2L_SetInOutType(int id, int type, int out) {
    // The id is remembered for the component as a whole, so the first output to receive a retype
    // shuts out the others for that id.
    if (id == m_lastRetypeId)
        return;
    m_lastRetypeId = id;
    if (out >= 0 && out < GetOutputCount())
        GetOutput(out)->SetType(type);
    // The names may not have been read yet although their input is linked. Without reading them
    // here, the output has no name and the type would not reach the bus.
    if (NameCount() == 0 && GetInput(0)->GetLinkCount() > 0) {
        ReadChannelNames();
        SyncChannelOutputs();
        UpdateChannelOutputs();
    }
    CString name;
    if (ChannelName(out, name))
        Bus()->R2L_BusSetInOutType(name, id, type);
}

bool CInstBusEnd::L2R_AmIRunning(int id, int) {
    for (int k = 0; k < GetOutputCount(); ++k)
        if (IsBuildingType(GetOutput(k)->GetType()) && GetOutput(k)->L2R_AmIRunning(id))
            return true;
    return false;
}

// ---- Pushes from the bus -------------------------------------------------------------------

void CInstBusEnd::L2R_BusTriggerId(CString bus, int id, int) {
    EnsureChannelNames();
    // Ids are kept per output, so a repeated name fires each of its outputs once: for "a,b,a", a
    // trigger for a with id 7 reaches outputs 0 and 2, and a second one with id 7 reaches neither.
    for (int k = 0; k < GetOutputCount() && k < int(m_lastTriggerIds.size()); ++k) {
        if (!(NameAt(k) == bus) || m_lastTriggerIds[size_t(k)] == id)
            continue;
        m_lastTriggerIds[size_t(k)] = id;
        GetOutput(k)->L2R_TriggerId(id);
    }
}

void CInstBusEnd::L2R_GetCompileInsts(CString bus, int id, CPtrArray* list, int) {
    EnsureChannelNames();
    for (int k = 0; k < GetOutputCount(); ++k)
        if (bus.IsEmpty() || NameAt(k) == bus)
            GetOutput(k)->L2R_GetCompileInsts(id, list);
}

void CInstBusEnd::L2R_BusReLink(CString, int id, int) {
    // The name is ignored: Bus Create forwards one relink per id, so all float stream outputs have
    // to pass it on.
    EnsureChannelNames();
    for (int k = 0; k < GetOutputCount(); ++k)
        if (IsBusFloatStreamType(GetOutput(k)->GetType()))
            GetOutput(k)->L2R_ReLink(id);
}

void CInstBusEnd::L2R_BusOffsetChange(int, CString bus, int) {
    EnsureChannelNames();
    // Consumers read this component's slot, not the channel's source, so this is what they are
    // given as their upstream.
    for (int k = 0; k < GetOutputCount() && k < NameCount(); ++k)
        if (NameAt(k) == bus)
            GetOutput(k)->L2R_RebindStreamInput(this);
}

void CInstBusEnd::L2R_TriggerId(int id, int in) {
    if (in == 1) {
        EnsureChannelNames();
        for (int k = 0; k < NameCount() && k < GetOutputCount(); ++k)
            GetOutput(k)->L2R_TriggerId(id);
        return;
    }
    if (in != 0)
        return;
    // The outputs are settled first, then consumers are triggered so that they can pull through
    // the new names, and the program is rebuilt last.
    ReadChannelNames();
    SyncChannelOutputs();
    TrimChannelOutputs();
    UpdateChannelOutputs();
    for (int k = 0; k < NameCount() && k < GetOutputCount(); ++k)
        GetOutput(k)->L2R_TriggerId(id);
    // One rebuild per output that may carry a stream.
    for (int k = 0; k < GetOutputCount(); ++k)
        if (IsBuildingType(GetOutput(k)->GetType()))
            RebuildProgram();
}

void CInstBusEnd::OutputLinksChanged(int out) {
    EnsureChannelNames();
    // No announcement here: UpdateChannelOutputs below retypes the named outputs again and
    // announces their stream types, so the source would be told twice.
    if (out >= 0 && out < GetOutputCount())
        RetypeOutput(out, false);
    SyncChannelOutputs();
    TrimChannelOutputs();
    UpdateChannelOutputs();
}

void CInstBusEnd::AfterLoad() {
    ReadChannelNames();
    SyncChannelOutputs();
    UpdateChannelOutputs();
}

// ---- Drawing and record --------------------------------------------------------------------

std::vector<CInstBusBase::LabelBox> CInstBusEnd::LabelBoxes() {
    std::vector<LabelBox> boxes;
    for (int k = 0; k < GetOutputCount(); ++k)
        boxes.push_back({k, k < NameCount() ? GetOutput(k)->m_label : CString("*n/a")});
    return boxes;
}

void CInstBusEnd::SaveData(CArchive& ar) { SaveCountAndWidth(ar, GetOutputCount()); }

void CInstBusEnd::LoadData(CArchive& ar, WORD version) {
    // The width is read before the outputs are made, because MakeChannelOutput places them by it.
    // Their labels and types follow in AfterLoad.
    const int count = LoadCountAndWidth(ar, version);
    for (int n = 0; n < count; ++n)
        m_side->AppendNew(ctTemplate);
    PlaceOutputs();
}
