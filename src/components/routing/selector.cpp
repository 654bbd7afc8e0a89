/*
 * Passes one of a growing column of data inputs to a single output, chosen by the integer on input
 * 0. Pulls from the right go through GetSelection to the chosen input. Triggers from the left go
 * on when they come from that input, and a changed index relinks an allocated stream and triggers
 * the output afresh. The last input is a spare, so the real data inputs run from 1 to the input
 * count less 2. In the stream calls every data input gets slots and initialisation, but the
 * selected one alone gives code, whose result is copied to the output's own slot.
 */
#include "components/routing/selector.h"

#include <algorithm>

#include "engine/poly_section.h"
#include "engine/sound_process.h"
#include "engine/synth.h"
#include "model/connector_types.h"
#include "model/quiet_inputs.h"
#include "model/symbol.h"
#include "platform/base/archive.h"
#include "platform/gfx/graphics.h"

namespace {
// The connector's row follows from its index: input 0 sits at row 3, input 1 at 5, input 2 at 7.
// DrawFace relies on this spacing for the line it draws from the selected input.
CInstInput* MakeInput(CInst* owner, int index) {
    return new CInstInput(owner, 0, 2 * index + 3, ctTemplate);
}
} // namespace

CInstNSelIn::CInstNSelIn(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstRouter(synth, parent, symbol, x, y),
      m_side(std::make_unique<CRoutedSide<CInstInput>>(m_inputs, 1, this, &MakeInput)) {
    // Input 0 is the integer index and input 1 the first spare. LoadData counts on exactly these
    // two being there before it appends the saved ones.
    while (GetInputCount() < 2)
        m_side->AppendNew(GetInputCount() == 0 ? ctInt : ctTemplate);
    if (GetOutputCount() == 0) {
        auto* output = new CInstOutput(this, 6, 3, ctTemplate);
        output->SetType(ctTemplate);
        m_outputs.Add(output);
    }
}

CInstNSelIn::~CInstNSelIn() {
    // Pooled inputs go first, then the component's own connectors.
    m_side.reset();
}

CString CInstNSelIn::GetHelpText() {
    return "Selects the value at a particular input. To add another input, simply link to the bottom "
           "connector. You can add as many inputs as you like.";
}

int CInstNSelIn::GetSelection(int id) {
    // With four inputs (index, two data, spare) the highest selection is 4 - 3 = 1, so an index of
    // 7 gives 1. With only the index and the spare the upper limit is -1. The lower clamp
    // therefore has to come last: it turns that into 0, which selects the spare at input 1 instead
    // of the index input.
    int sel = GetInput(0)->R2L_GetInt(id);
    if (sel > GetInputCount() - 3)
        sel = GetInputCount() - 3;
    if (sel < 0)
        sel = 0;
    NoteSelection(sel);
    return sel;
}

CInstInput* CInstNSelIn::PullSource(int id, int out) {
    return out == 0 ? SelectedInput(id) : nullptr;
}

CInstOutput* CInstNSelIn::PushTarget(int id, int in) {
    // Selection 1 lets input 2 through. The test for in >= 1 comes first, so a question about the
    // index input does not pull the index.
    return in >= 1 && in == GetSelection(id) + 1 ? GetOutput(0) : nullptr;
}

void CInstNSelIn::ApplyType() {
    // This types the spare as well. Callers that want it open to any link set it back to Template
    // afterwards.
    for (int i = 1; i < GetInputCount(); ++i)
        GetInput(i)->SetType(m_inType);
    GetOutput(0)->SetType(m_type);
}

void CInstNSelIn::ResetTypeIfIdle() {
    // The type is given up only when nothing depends on it: just the index and the spare remain,
    // and neither the spare nor the output has a link.
    if (GetInputCount() != 2 || GetInput(1)->GetLinkCount() > 0 || GetOutput(0)->GetLinkCount() > 0)
        return;
    m_type = m_inType = ctTemplate;
    ApplyType();
}

CInstInput* CInstNSelIn::GetInputAt(short in) {
    if (in == 0)
        return GetInput(0);
    return m_side->GrowTo(in, m_inType);
}

void CInstNSelIn::InputLinksChanged(int in) {
    // The spare has to exist before the types are worked out, and surplus ones are trimmed only
    // after ApplyType. The idle check comes after the trim because it needs the final input count.
    EnsureSpare(false);
    // -2 means that no selection is shown. GetSelection returns 0 or more, so the next trigger of
    // the index can't match it and goes through.
    if (in == 0 && GetInput(0)->GetLinkCount() == 0)
        m_shownIndex = -2;
    if (in > 0) {
        int t = ctTemplate;
        if (in < GetInputCount())
            t = GetInput(in)->R2L_GetLinkedType();
        if (m_type == ctTemplate && t != 0 && t != ctTemplate)
            m_type = m_inType = t;
        // Kept as it stands: a never-loaded Selector (loaded type Template) turns back to Template.
        if (t == ctTemplate && GetInputCount() > 2)
            m_type = m_inType = m_loadedType;
    }
    ApplyType();
    TrimSpares();
    ResetTypeIfIdle();
    // The shown index must stay on a real data input. With five inputs it can be at most 2, so a
    // shown 3 becomes 2 after an input has gone.
    if (m_shownIndex != -2)
        m_shownIndex = GetInputCount() >= 3 ? std::min(m_shownIndex, GetInputCount() - 3) : -2;
}

void CInstNSelIn::OutputLinksChanged(int) {
    // The type can also come from downstream: a still untyped Selector takes the type its output's
    // links report. Zero and Template count as no answer.
    const int a = GetOutput(0)->L2R_QueryResult(NextTriggerId());
    if (m_type == ctTemplate && a != 0 && a != ctTemplate) {
        m_type = m_inType = a;
        ApplyType();
    }
    ResetTypeIfIdle();
    GetInput(GetInputCount() - 1)->SetType(ctTemplate);
}

void CInstNSelIn::L2R_TriggerId(int id, int in) {
    // The shown index is read before GetSelection, which passes the new selection to
    // NoteSelection. Read afterwards, it might already hold the new value and a change would go
    // unnoticed.
    const int shown = m_shownIndex;
    const int sel = GetSelection(id);
    if (in == 0 && sel == shown)
        return;
    // A trigger of the selected data input keeps its id. Input 0 can't match here, because sel + 1
    // is at least 1.
    if (in == sel + 1)
        GetOutput(0)->L2R_TriggerId(id);
    if (in != 0)
        return;
    // Only a changed index gets this far. The compiled code holds the copy from the old source, so
    // an allocated stream is relinked before the output is triggered, unless recompiling is
    // suspended.
    CSynth* synth = GetSynth();
    if (synth && m_streamAllocated && !synth->m_suspendRecompile && IsStreamRouter())
        RelinkOutputs({GetOutput(0)});
    RedrawIfShown();
    if (synth)
        GetOutput(0)->L2R_TriggerId(NextTriggerId());
}

void CInstNSelIn::R2L_SetInOutType(int id, int type, int) {
    if (m_lastId == id)
        return;
    // The id is stored before the inputs are called, so a request that comes round again through a
    // loop of links stops at the test above.
    m_lastId = id;
    if (SameStreamFamily(GetOutput(0)->GetType(), type))
        RetypeStream(id, type);
}

void CInstNSelIn::RetypeStream(int id, int type) {
    // The loop ends before the spare: with four inputs it retypes 1 and 2 and leaves 3 open to any
    // type.
    for (int i = 1; i < GetInputCount() - 1; ++i) {
        GetInput(i)->SetType(type);
        GetInput(i)->R2L_SetInOutType(id, type);
    }
    GetOutput(0)->SetType(type);
    m_type = m_inType = type;
}

bool CInstNSelIn::L2R_AmIRunning(int id, int) {
    // A second visit with the same id answers false, which ends loops without changing the answer
    // of the first visit.
    if (m_lastRunningId == id)
        return false;
    m_lastRunningId = id;
    return GetOutput(0)->L2R_AmIRunning(id);
}

void CInstNSelIn::L2R_ReLink(int id, int) {
    if (m_lastReLinkId == id)
        return;
    m_lastReLinkId = id;
    GetOutput(0)->L2R_RebindStreamInput(this);
    GetOutput(0)->L2R_ReLink(id);
}

void CInstNSelIn::L2R_GetCompileInsts(CString bus, int id, CPtrArray* list, int) {
    GetOutput(0)->L2R_GetCompileInsts(bus, id, list);
}

// ---- Streams -------------------------------------------------------------------------------

void CInstNSelIn::R2L_AllocateOffsets(int id, int* offset, int) {
    if (!IsStreamRouter() || !offset)
        return;
    if (PassProgramThrough(id, m_lastAllocId, &m_programPassId, offset, 1))
        return;
    if (m_lastAllocId == id)
        return;
    m_lastAllocId = id;
    // The output's slot is reserved before the inputs allocate theirs. If the offset comes in as
    // 32, the output keeps 32 and the first input starts at 48.
    m_outOffset = *offset;
    *offset += 16;
    for (int i = 1; i < GetInputCount(); ++i)
        GetInput(i)->R2L_AllocateOffsets(id, offset);
    m_streamAllocated = 1;
}

void CInstNSelIn::R2L_Compile(int id, CString* text, int stage, BYTE* code, int* pos, int) {
    if (!IsStreamRouter() || stage < 0 || stage > 3 || m_lastCompileIds[stage] == id)
        return;
    m_lastCompileIds[stage] = id;
    // The source's code has to stand before the copy that reads its result.
    CInstInput* source = SelectedInput(id);
    source->R2L_Compile(id, text, stage, code, pos);
    // A relink rebuilds code over the last allocation; before any there is no slot to fill.
    if (!m_streamAllocated)
        return;
    EmitVectorCopy(code, pos, source->R2L_GetOffset(), m_outOffset);
}

void CInstNSelIn::R2L_InitData(int id, CPolySection* section, int) {
    if (!IsStreamRouter() || m_lastInitId == id)
        return;
    m_lastInitId = id;
    // Only the selected input is compiled: envelopes behind the others join the section but not
    // its release list, or a voice would wait for a release whose code never runs.
    const int sel = GetSelection(id) + 1;
    WalkInputsQuietly(
        *this, id, section ? &section->m_collectReleases : nullptr, 1, GetInputCount(),
        [sel](int i) { return i == sel; },
        [&](int i, int walkId) { GetInput(i)->R2L_InitData(walkId, section); });
}

void CInstNSelIn::R2L_InitData(int id, CSoundProcess* process, int lane, int) {
    // The lane is part of the test because one id comes once per lane: id 7 with lane 0 and then
    // lane 1 must both go through, while a repeated lane 1 is dropped.
    if (!IsStreamRouter() || (id == m_lastInitId && lane == m_lastInitLane))
        return;
    m_lastInitId = id;
    m_lastInitLane = lane;
    // The same per lane: the other inputs register no stages.
    const int sel = GetSelection(id) + 1;
    WalkInputsQuietly(
        *this, id, process ? &process->m_bAllowRelease : nullptr, 1, GetInputCount(),
        [sel](int i) { return i == sel; },
        [&](int i, int walkId) { GetInput(i)->R2L_InitData(walkId, process, lane); });
}

// Bus forms: allocation, initialisation and names from every data input; offset and code from
// the selected one.
void CInstNSelIn::R2L_AllocateOffsets(CString bus, int id, int* offset, int) {
    for (int i = 1; i < GetInputCount(); ++i)
        GetInput(i)->R2L_AllocateOffsets(bus, id, offset);
}
int CInstNSelIn::R2L_GetOffset(CString bus, int) {
    // There is no id to pass on here, so the index is pulled under a fresh one.
    return SelectedInput(NextTriggerId())->R2L_GetOffset(bus);
}
void CInstNSelIn::R2L_Compile(CString bus, int id, CString* text, int stage, BYTE* code, int* pos, int) {
    SelectedInput(id)->R2L_Compile(bus, id, text, stage, code, pos);
}
// Releases only from the selected one, whose code alone runs.
void CInstNSelIn::R2L_InitData(CString bus, int id, CSoundProcess* process, int lane, int) {
    const int sel = GetSelection(id) + 1;
    WalkInputsQuietly(
        *this, id, process ? &process->m_bAllowRelease : nullptr, 1, GetInputCount(),
        [sel](int i) { return i == sel; },
        [&](int i, int walkId) { GetInput(i)->R2L_InitData(bus, walkId, process, lane); });
}
// The section pass: its record travels in the process slot.
void CInstNSelIn::R2L_InitSound(CString bus, int id, CSoundProcess* process, int) {
    auto* section = reinterpret_cast<CPolySection*>(process);
    const int sel = GetSelection(id) + 1;
    WalkInputsQuietly(
        *this, id, section ? &section->m_collectReleases : nullptr, 1, GetInputCount(),
        [sel](int i) { return i == sel; },
        [&](int i, int walkId) { GetInput(i)->R2L_InitSound(bus, walkId, process); });
}
void CInstNSelIn::R2L_BusGetNames(int id, CStringArray* names, int) {
    for (int i = 1; i < GetInputCount(); ++i)
        GetInput(i)->R2L_BusGetNames(id, names);
}

// ---- Drawing and records -------------------------------------------------------------------

void CInstNSelIn::GetRect(int& x, int& y, int& w, int& h, float zoom) {
    // Four inputs give 5 rows and a height of 11 units, or 22 at zoom 2. This matches the 2 *
    // inputs + 3 that DrawFace uses.
    const int rows = std::max({3, GetOutputCount() + 1, GetInputCount() + 1});
    x = int((m_x - 1) * zoom);
    y = int(m_y * zoom);
    w = int(8 * zoom);
    h = int((2 * rows + 1) * zoom);
}

void CInstNSelIn::SaveData(CArchive& ar) {
    // The index and the spare are left out of the count, since the constructor makes them. Three
    // data inputs are five connectors, saved as 3; loading adds 3 to the 2 already there.
    ar << int(GetInputCount() - 2) << m_type;
}

void CInstNSelIn::LoadData(CArchive& ar, WORD) {
    int count = 0;
    int type = 0;
    ar >> count >> type;
    // The count is checked before a connector is made, so a damaged record throws instead of
    // appending without limit.
    if (count < 0 || count >= kMaxRoutedConnectors - 1)
        throw CArchiveException(CArchiveException::badSchema, "router record: connector count out of range");
    m_type = m_inType = m_loadedType = type;
    for (int n = 0; n < count; ++n)
        m_side->AppendNew(ctTemplate);
    ApplyType();
    GetInput(GetInputCount() - 1)->SetType(ctTemplate);
}

void CInstNSelIn::DrawFace(gfx::Graphics* g, float x, float y, float zoom) {
    if (!g || zoom == 0.0f)
        return;
    const float z = zoom;
    const int rows = 2 * GetInputCount() + 3;
    // The line starts at row 5 + 2 * sel, which is the row MakeInput gives to input sel + 1: for
    // selection 1 both are 7.
    const int sel = ShownSelection();
    std::vector<CInstInput*> ins;
    for (int i = 1; i < GetInputCount(); ++i)
        ins.push_back(GetInput(i));
    const gfx::Color none(200, 64, 64, 64);
    // The output's colour comes first; the data inputs are asked only when it gives the neutral
    // grey.
    gfx::Color colour = TypeColour({}, {GetOutput(0)});
    if (colour == none)
        colour = TypeColour(ins, {});
    DrawBody(g, x, y, z, rows, x, (y / z + 5 + 2 * sel) * z, (x / z + 6) * z, float(m_y + 3) * z, colour);
    if (m_pSymbol)
        m_pSymbol->Draw(g, z, int(x / z + 0.5f), int(y / z + 0.5f));
}
