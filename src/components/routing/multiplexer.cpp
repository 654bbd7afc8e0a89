/*
 * Connects one data input to the output chosen by the index input, with the last output kept as a
 * spare for the next link. Triggers and queries from the left go on to the selected output, and
 * GetSelection pulls the index anew each time it is called. The connectors share m_type, which a
 * first concrete link sets and which returns to ctTemplate once nothing is linked. For streams,
 * allocation gives each output its own slot; compiling then copies the data input's slot into the
 * selected one and clears the other linked ones, so allocation has to come first.
 */
#include "components/routing/multiplexer.h"

#include <algorithm>

#include "engine/synth.h"
#include "model/connector_types.h"
#include "model/symbol.h"
#include "platform/base/archive.h"
#include "platform/gfx/graphics.h"

namespace {
// Outputs sit two units apart: index 0 at 3, index 4 at 11. DrawFace uses the same 2 * n + 3 to
// find the selected row.
CInstOutput* MakeOutput(CInst* owner, int index) { return new CInstOutput(owner, 6, 2 * index + 3, ctTemplate); }
} // namespace

CInstMultiplexer::CInstMultiplexer(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstRouter(synth, parent, symbol, x, y),
      m_side(std::make_unique<CRoutedSide<CInstOutput>>(m_outputs, 0, this, &MakeOutput)) {
    // The catalogue symbol has the index, the data input and output 0; make sure of them.
    while (GetInputCount() < 2) {
        auto* input = new CInstInput(this, 0, 2 * GetInputCount() + 3, ctTemplate);
        // The count is read before Add, so it equals the position the new input is about to take.
        // Input 0 becomes the Int index and input 1 the open data input.
        input->m_index = BYTE(GetInputCount());
        input->SetType(GetInputCount() == 0 ? ctInt : ctTemplate);
        m_inputs.Add(input);
    }
    if (GetOutputCount() == 0)
        m_side->AppendNew(ctTemplate);
}

CInstMultiplexer::~CInstMultiplexer() {
    // Pooled outputs go first, then the component's own connectors.
    m_side.reset();
}

CString CInstMultiplexer::GetHelpText() {
    return "Connects the input to a selected output. To add another output, simply link to the bottom "
           "connector. You can add as many outputs as you like.";
}

// Clamps the pulled index to the outputs before the spare. With four outputs an index of 7 becomes
// 2. With the spare alone the upper limit is -1, so the test against zero must come second to
// bring it back to 0.
int CInstMultiplexer::GetSelection(int id) {
    int sel = GetInput(0)->R2L_GetInt(id);
    if (sel > GetOutputCount() - 2)
        sel = GetOutputCount() - 2;
    if (sel < 0)
        sel = 0;
    NoteSelection(sel);
    return sel;
}

// Null tells the caller that this output is not the selected one and has no source at the moment.
CInstInput* CInstMultiplexer::PullSource(int id, int out) {
    return out == GetSelection(id) ? DataInput() : nullptr;
}

// Only messages arriving at the data input are forwarded; those at the index input get null.
CInstOutput* CInstMultiplexer::PushTarget(int id, int in) {
    return in == 1 ? GetOutput(GetSelection(id)) : nullptr;
}

void CInstMultiplexer::ApplyType() {
    for (int o = 0; o < GetOutputCount(); ++o)
        GetOutput(o)->SetType(m_type);
    if (CInstInput* data = DataInput())
        data->SetType(m_type);
}

// The type is given up only when the spare is the sole output and both it and the data input are
// unlinked. A single remaining link keeps the type for all connectors.
void CInstMultiplexer::ResetTypeIfIdle() {
    if (GetOutputCount() != 1 || GetOutput(0)->GetLinkCount() > 0)
        return;
    if (DataInput() && DataInput()->GetLinkCount() > 0)
        return;
    m_type = ctTemplate;
    ApplyType();
}

CInstOutput* CInstMultiplexer::GetOutputAt(short out) { return m_side->GrowTo(out, m_type); }

void CInstMultiplexer::InputLinksChanged(int in) {
    const int t = DataInput() ? DataInput()->R2L_GetLinkedType() : 0;
    // GetSelection never returns a negative number, so -2 matches no selection and the next index
    // trigger counts as a change.
    if (in == 0 && GetInput(0)->GetLinkCount() == 0)
        m_shownIndex = -2;
    // A linked type is adopted only while the component is still untyped, so a later link cannot
    // retype connectors already in use.
    if (m_type == ctTemplate && t != 0 && t != ctTemplate) {
        m_type = t;
        ApplyType();
    }
    EnsureSpare(false);
    TrimSpares();
    ResetTypeIfIdle();
    // ApplyType types every output, the spare included, so the spare is opened again as the last
    // step.
    GetOutput(GetOutputCount() - 1)->SetType(ctTemplate);
}

void CInstMultiplexer::OutputLinksChanged(int out) {
    EnsureSpare(false);
    int c = ctTemplate;
    if (out >= 0 && out < GetOutputCount())
        c = GetOutput(out)->L2R_QueryResult(NextTriggerId());
    if (m_type == ctTemplate && c != 0 && c != ctTemplate)
        m_type = c;
    ApplyType();
    TrimSpares();
    ResetTypeIfIdle();
}

void CInstMultiplexer::L2R_TriggerId(int id, int in) {
    // Taken before GetSelection notes the new selection, so that the test below compares the old
    // choice with the new one.
    const int shown = m_shownIndex;
    const int sel = GetSelection(id);
    // An index trigger that leaves the choice unchanged stops here: with three outputs, 5 and 9
    // both clamp to 1. Data triggers always go on.
    if (in == 0 && sel == shown)
        return;
    GetOutput(sel)->L2R_TriggerId(id);
    if (in != 0)
        return;
    CSynth* synth = GetSynth();
    // Compiled stream code has the selected slot built in, so a changed index needs the outputs
    // relinked once slots have been allocated.
    if (synth && m_streamAllocated && !synth->m_suspendRecompile && IsStreamRouter()) {
        std::vector<CInstOutput*> outputs;
        for (int o = 0; o < GetOutputCount(); ++o)
            outputs.push_back(GetOutput(o));
        RelinkOutputs(outputs);
    }
    RedrawIfShown();
}

void CInstMultiplexer::R2L_SetInOutType(int id, int type, int) {
    if (m_lastId == id)
        return;
    // Noted before the call upstream, so a loop in the links that comes back with the same id ends
    // at the test above.
    m_lastId = id;
    for (int o = 0; o < GetOutputCount() - 1; ++o)
        GetOutput(o)->SetType(type);
    if (CInstInput* data = DataInput()) {
        data->SetType(type);
        data->R2L_SetInOutType(id, type);
    }
    m_type = type;
}

void CInstMultiplexer::L2R_GetGuiInsts(int id, CPtrArray* list, int in) {
    if (CInstOutput* target = PushTarget(id, in))
        target->L2R_GetGuiInsts(id, list);
}
void CInstMultiplexer::L2R_GetWirelessOuts(int id, CPtrArray* list, int in) {
    if (CInstOutput* target = PushTarget(id, in))
        target->L2R_GetWirelessOuts(id, list);
}
void CInstMultiplexer::L2R_ViewAreaChanged(int id, int in) {
    if (CInstOutput* target = PushTarget(id, in))
        target->L2R_ViewAreaChanged(id);
}

// Asks all outputs, not just the selected one. A repeated id answers false, which ends loops
// without claiming that anything runs.
bool CInstMultiplexer::L2R_AmIRunning(int id, int) {
    if (m_lastRunningId == id)
        return false;
    m_lastRunningId = id;
    for (int o = 0; o < GetOutputCount(); ++o)
        if (GetOutput(o)->L2R_AmIRunning(id))
            return true;
    return false;
}

void CInstMultiplexer::L2R_ReLink(int id, int) {
    if (m_lastReLinkId == id)
        return;
    m_lastReLinkId = id;
    GetOutput(GetSelection(id))->L2R_ReLink(id);
}

void CInstMultiplexer::L2R_GetCompileInsts(CString bus, int id, CPtrArray* list, int) {
    GetOutput(GetSelection(id))->L2R_GetCompileInsts(bus, id, list);
}

// ---- Streams -------------------------------------------------------------------------------

void CInstMultiplexer::R2L_AllocateOffsets(int id, int* offset, int) {
    if (!IsStreamRouter() || !offset)
        return;
    // When this id already has its slots they are kept, and only the data input's side is asked
    // again.
    if (FirstProgramPass(id, &m_programPassId) && m_lastAllocId == id) {
        DataInput()->R2L_AllocateOffsets(id, offset);
        return;
    }
    if (m_lastAllocId == id)
        return;
    m_lastAllocId = id;
    m_outOffsets.clear();
    // Each output, the spare included, takes 16 from the running offset. Starting at 32, three
    // outputs get 32, 48 and 64, and the data input's side continues from 80.
    for (int o = 0; o < GetOutputCount(); ++o) {
        m_outOffsets.push_back(*offset);
        *offset += 16;
    }
    DataInput()->R2L_AllocateOffsets(id, offset);
    m_streamAllocated = 1;
}

// An output without a slot answers 0, which may also be a real offset, so R2L_Compile checks the
// size of m_outOffsets itself.
int CInstMultiplexer::R2L_GetOffset(int out) {
    return out >= 0 && out < int(m_outOffsets.size()) ? m_outOffsets[size_t(out)] : 0;
}

void CInstMultiplexer::R2L_Compile(int id, CString* text, int stage, BYTE* code, int* pos, int out) {
    // The stage indexes m_lastCompileIds below, so its range must be checked first. Ids are kept
    // per stage because one id may pass through several stages.
    if (!IsStreamRouter() || stage < 0 || stage > 3)
        return;
    const int sel = GetSelection(id);
    if (out != sel || m_lastCompileIds[stage] == id)
        return;
    m_lastCompileIds[stage] = id;
    CInstInput* data = DataInput();
    data->R2L_Compile(id, text, stage, code, pos);
    // A relink rebuilds code over the last allocation; before any there is no slot to fill.
    if (!m_streamAllocated || sel >= int(m_outOffsets.size()))
        return;
    // Comes after the data input's own code, since the copy reads the result that code leaves in
    // its slot.
    EmitVectorCopy(code, pos, data->R2L_GetOffset(), R2L_GetOffset(sel));
    if (stage != 1)
        return;
    // Unselected outputs are cleared so that their receivers read zero instead of old values. With
    // four outputs and output 1 selected, slots 0 and 2 are cleared; 3 is the spare.
    std::vector<int> zeroed;
    for (int o = 0; o < GetOutputCount() - 1 && o < int(m_outOffsets.size()); ++o)
        if (o != sel)
            zeroed.push_back(R2L_GetOffset(o));
    EmitVectorZero(code, pos, zeroed);
}

void CInstMultiplexer::R2L_InitData(int id, CPolySection* section, int out) {
    if (!IsStreamRouter())
        return;
    if (out != GetSelection(id))
        m_lastInitId = id;
    DataInput()->R2L_InitData(id, section);
}

void CInstMultiplexer::R2L_InitData(int id, CSoundProcess* process, int lane, int) {
    if (!IsStreamRouter())
        return;
    // The returned index is not needed; the call is made so that the current selection is noted.
    GetSelection(id);
    // Id and lane are compared together, so each lane of one process pass still gets its own
    // initialisation.
    if (id == m_lastInitId && lane == m_lastInitLane)
        return;
    m_lastInitId = id;
    m_lastInitLane = lane;
    DataInput()->R2L_InitData(id, process, lane);
}

// Bus forms go up the one data input.
void CInstMultiplexer::R2L_AllocateOffsets(CString bus, int id, int* offset, int) {
    DataInput()->R2L_AllocateOffsets(bus, id, offset);
}
int CInstMultiplexer::R2L_GetOffset(CString bus, int) { return DataInput()->R2L_GetOffset(bus); }
void CInstMultiplexer::R2L_Compile(CString bus, int id, CString* text, int stage, BYTE* code, int* pos, int) {
    DataInput()->R2L_Compile(bus, id, text, stage, code, pos);
}
void CInstMultiplexer::R2L_InitData(CString bus, int id, CSoundProcess* process, int lane, int) {
    DataInput()->R2L_InitData(bus, id, process, lane);
}
void CInstMultiplexer::R2L_InitSound(CString bus, int id, CSoundProcess* process, int) {
    DataInput()->R2L_InitSound(bus, id, process);
}
void CInstMultiplexer::R2L_BusGetNames(int id, CStringArray* names, int) { DataInput()->R2L_BusGetNames(id, names); }

// ---- Drawing and records -------------------------------------------------------------------

void CInstMultiplexer::GetRect(int& x, int& y, int& w, int& h, float zoom) {
    // Height is 2 * rows + 1 units: five outputs give 6 rows and 13 units. DrawFace reaches the
    // same 13 from 2 * 5 + 3, and the two must stay in step.
    int rows = 3;
    rows = std::max(rows, GetOutputCount() + 1);
    rows = std::max(rows, GetInputCount() + 1);
    x = int((m_x - 1) * zoom);
    y = int(m_y * zoom);
    w = int(8 * zoom);
    h = int((2 * rows + 1) * zoom);
}

void CInstMultiplexer::SaveData(CArchive& ar) {
    // The spare is left out of the count. Four outputs are stored as 3, and LoadData appends those
    // 3 to the one output the constructor made.
    ar << int(GetOutputCount() - 1) << m_type;
}

void CInstMultiplexer::LoadData(CArchive& ar, WORD) {
    int count = 0;
    int type = 0;
    ar >> count >> type;
    // Checked before any output is created, so a damaged count cannot grow the component without
    // limit.
    if (count < 0 || count >= kMaxRoutedConnectors)
        throw CArchiveException(CArchiveException::badSchema, "router record: connector count out of range");
    m_type = type == 0 ? int(ctTemplate) : type;
    for (int n = 0; n < count; ++n)
        m_side->AppendNew(m_type);
    ApplyType();
    GetOutput(GetOutputCount() - 1)->SetType(ctTemplate);
}

void CInstMultiplexer::DrawFace(gfx::Graphics* g, float x, float y, float zoom) {
    if (!g || zoom == 0.0f)
        return;
    const float z = zoom;
    const int rows = std::max(2 * GetOutputCount() + 3, 7);
    const int sel = ShownSelection();
    std::vector<CInstInput*> ins{DataInput()};
    std::vector<CInstOutput*> outs;
    for (int o = 0; o < GetOutputCount(); ++o)
        outs.push_back(GetOutput(o));
    DrawBody(g, x, y, z, rows, x, (y / z + 5) * z, (x / z + 6) * z,
             float(m_y + 2 * sel + 3) * z, TypeColour(ins, outs));
    if (m_pSymbol)
        m_pSymbol->Draw(g, z, int(x / z + 0.5f), int(y / z + 0.5f));
}
