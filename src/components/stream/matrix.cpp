/*
 * Mixes several stream inputs into outputs as a routing text says, and writes the machine code
 * that does it. The text at input 0 is parsed into two tables that the other methods share: one by
 * input, deciding which inputs are compiled, and one by output, deciding which signals are summed.
 * In a build, offsets must be laid out before the compile pass can write the sums, and ids keep a
 * pass from being handled again when it arrives over several connectors. Connectors come and go
 * with their links, and the text is then parsed again because the valid index range has changed.
 */
#include "components/stream/matrix.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "catalogue/component_factory.h"
#include "common/code_buffer.h"
#include "engine/poly_section.h"
#include "engine/sound_process.h"
#include "engine/synth.h"
#include "model/quiet_inputs.h"
#include "platform/base/archive.h"

namespace {

// Marks a type that is still open; a link with a real type settles it in Review.
constexpr int kTemplate = 20;
constexpr int kStream = 39;

CInstInput* MakeInput(CInst* owner, int index) {
    return new CInstInput(owner, 0, 2 * index + 3, kTemplate);
}
CInstOutput* MakeOutput(CInst* owner, int index) {
    return new CInstOutput(owner, 6, 2 * index + 3, kTemplate);
}

// Integer conversion of a piece: leading digits, 0 when there are none; clamped to int.
int PieceToInt(const CString& piece) {
    errno = 0;
    // strtol stops at the limits of long, which can be wider than int, hence the checks below. An
    // empty piece gives 0 and so counts as index 0.
    const long v = std::strtol(piece.GetString(), nullptr, 10);
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return int(v);
}

void PutInt(CCodeWriter& w, int v) {
    const BYTE b[4] = {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
    w.Put(b, 4);
}
// 0F op 85 disp32: movaps/addps xmm0 with [ebp + offset], or the store.
void PutOp(CCodeWriter& w, BYTE op, int offset) {
    // 0x85 selects xmm0 and [ebp + 32-bit offset], so each operation takes 7 bytes. These
    // instructions need the address to be a multiple of 16.
    const BYTE head[3] = {0x0F, op, 0x85};
    w.Put(head, 3);
    PutInt(w, offset);
}

} // namespace

CInstModMatrix::CInstModMatrix(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y),
      m_inSide(std::make_unique<CRoutedSide<CInstInput>>(m_inputs, 1, this, &MakeInput)),
      m_outSide(std::make_unique<CRoutedSide<CInstOutput>>(m_outputs, 0, this, &MakeOutput)) {
    // Without a catalogue symbol: the routing input, one signal input and one output.
    if (GetInputCount() == 0)
        m_inputs.Add(new CInstInput(this, 0, 3, 1));
    // Input 0 carries the routing text and stays outside m_inSide, which handles the inputs from 1
    // on.
    if (GetInputCount() == 1)
        m_inSide->AppendNew(kTemplate);
    if (GetOutputCount() == 0)
        m_outSide->AppendNew(kTemplate);
}

CInstModMatrix::~CInstModMatrix() {
    m_inSide.reset();
    m_outSide.reset();
}

CString CInstModMatrix::GetHelpText() {
    return "Routes signals from one or more inputs to one or more outputs, ideal for creating a "
           "modulation matrix.\nConnections should be pairs of input and output indexes, comma "
           "separated eg. 1,1,2,0,0,1";
}

// ---- Routing text -----------------------------------------------------------------------------

void CInstModMatrix::ResetTables() {
    m_inRoutes.assign(size_t(std::max(0, SignalInputs())), {});
    m_outRoutes.assign(size_t(std::max(0, SignalOutputs())), {});
    // Empty tables count as unparsed; R2L_Compile parses the stored text again if it finds this
    // mark.
    m_dirty = 1;
}

// Reads pairs of input and output indexes, both from 0 and not counting the routing input. With
// three signal inputs and two outputs, "1,1,2,0,0,1" gives m_inRoutes {1}, {1}, {0} and
// m_outRoutes {2}, {1, 0}. A pair given twice is kept twice, so that input is added twice to the
// sum.
void CInstModMatrix::ParseRouting(const CString& text) {
    ResetTables();
    if (!text.IsEmpty()) {
        std::vector<CString> pieces;
        int start = 0;
        for (;;) {
            const int comma = text.Find(',', start);
            CString piece = comma < 0 ? text.Mid(start) : text.Mid(start, comma - start);
            pieces.push_back(piece.Trim());
            if (comma < 0)
                break;
            start = comma + 1;
        }
        // A last index without a partner is dropped.
        for (size_t k = 0; k + 1 < pieces.size(); k += 2) {
            const int i = PieceToInt(pieces[k]);
            const int o = PieceToInt(pieces[k + 1]);
            // Pairs beyond the present connectors are skipped, but the caller keeps the text, so
            // they take effect once a later parse finds enough connectors.
            if (i < 0 || i >= SignalInputs() || o < 0 || o >= SignalOutputs())
                continue;
            m_inRoutes[size_t(i)].push_back(o);
            m_outRoutes[size_t(o)].push_back(i);
        }
    }
    m_dirty = 0;
}

void CInstModMatrix::RedrawIfShown() {
    CSynth* synth = GetSynth();
    if (synth && synth->m_pCurrentModule && synth->m_pCurrentModule == GetParent()) {
        RedrawRequest request;
        request.component = this;
        synth->RequestRedraw(request);
    }
}

bool CInstModMatrix::ReadRouting(int id) {
    const CString text = GetInput(0)->R2L_GetString(id);
    // Parsed even when the text is the same, since the number of connectors may have changed. The
    // return value tells only whether the text is new.
    ParseRouting(text);
    if (text == m_routingText)
        return false;
    m_routingText = text;
    RedrawIfShown();
    return true;
}

void CInstModMatrix::L2R_TriggerId(int id, int in) {
    if (in != 0 || !ReadRouting(id))
        return;
    CSynth* synth = GetSynth();
    // Without a layout, or while recompiling is suspended, the new tables simply wait for the next
    // compile.
    if (synth && m_laidOut && !synth->m_suspendRecompile && IsStream()) {
        // Rebuild the section with the new routing.
        for (int o = 0; o < GetOutputCount(); ++o) {
            CInstOutput* output = GetOutput(o);
            output->L2R_RebindStreamInput(this);
            synth->Lock();
            output->L2R_ReLink(id);
            synth->Unlock();
        }
    }
    RedrawIfShown();
}

// ---- Connectors -------------------------------------------------------------------------------

void CInstModMatrix::Retype() {
    if (!IsRouterStreamType(m_outType) && m_outType != kTemplate && m_outType != 0)
        m_outType = m_inType = kStream;
    for (int i = 1; i < GetInputCount(); ++i)
        GetInput(i)->SetType(m_inType);
    for (int o = 0; o < GetOutputCount(); ++o)
        GetOutput(o)->SetType(m_outType);
}

// Runs after a link change on either side. The type is looked up before surplus spares are
// trimmed, because index refers to the connectors as they were when the change was reported.
void CInstModMatrix::Review(bool input, int index) {
    m_inSide->EnsureSpare(false, m_inType);
    m_outSide->EnsureSpare(false, m_outType);
    if (input && index == 0 && GetInput(0)->GetLinkCount() == 0)
        ResetTables();
    if (input) {
        int t = kTemplate;
        if (index >= 1 && index < GetInputCount() && GetInput(index)->GetLinkCount() > 0)
            t = GetInput(index)->R2L_GetLinkedType();
        // Only an undecided matrix takes its type from an input link; later links of another type
        // do not change it. With several signal inputs and no usable link type, the type from the
        // loaded record is used.
        if (m_outType == kTemplate && t != kTemplate && t != 0)
            m_outType = m_inType = t;
        else if (m_outType == kTemplate && GetInputCount() > 2)
            m_outType = m_inType = m_savedType;
    } else {
        const int t = index >= 0 && index < GetOutputCount()
                          ? GetOutput(index)->L2R_QueryResult(NextTriggerId())
                          : kTemplate;
        if (m_inType == kTemplate && t != kTemplate && t != 0)
            m_inType = t;
    }
    Retype();
    m_inSide->TrimSpares();
    m_outSide->TrimSpares();
    // A matrix back at its smallest size with no signal linked forgets its type, so that the next
    // link can choose another.
    if (GetInputCount() == 2 && GetOutputCount() == 1 && GetInput(1)->GetLinkCount() == 0 &&
        GetOutput(0)->GetLinkCount() == 0) {
        m_outType = m_inType = kTemplate;
        Retype();
    }
    // Connectors may have been added or removed, which moves the range of valid pairs, so the
    // tables are filled afresh.
    ReadRouting(NextTriggerId());
}

void CInstModMatrix::InputLinksChanged(int in) {
    Review(true, in);
}

void CInstModMatrix::OutputLinksChanged(int out) {
    Review(false, out);
}

CInstInput* CInstModMatrix::GetInputAt(short in) {
    if (in == 0)
        return GetInput(0);
    return m_inSide->GrowTo(in, m_inType);
}

CInstOutput* CInstModMatrix::GetOutputAt(short out) {
    return m_outSide->GrowTo(out, m_outType);
}

// ---- Stream build -----------------------------------------------------------------------------

void CInstModMatrix::R2L_AllocateOffsets(int id, int* offset, int) {
    if (!IsStream() || !offset)
        return;
    if (PassProgramThrough(id, m_lastOffsetsId, &m_programPassId, offset, 1))
        return;
    // Several outputs can ask in one pass; the first call places all of them and the rest stop
    // here.
    if (id == m_lastOffsetsId)
        return;
    m_lastOffsetsId = id;
    m_outOffsets.clear();
    for (int o = 0; o < GetOutputCount(); ++o) {
        // Each output takes 16 bytes. Starting from 4112, two outputs get 4112 and 4128, and the
        // inputs go on from 4144.
        m_outOffsets.push_back(*offset);
        *offset += 16;
    }
    // Inputs without routes are laid out too, because the R2L_InitData walks still visit them.
    for (int i = 1; i < GetInputCount(); ++i)
        GetInput(i)->R2L_AllocateOffsets(id, offset);
    m_laidOut = 1;
}

int CInstModMatrix::R2L_GetOffset(int out) {
    return out >= 0 && out < int(m_outOffsets.size()) ? m_outOffsets[size_t(out)] : 0;
}

void CInstModMatrix::R2L_Compile(int id, CString* context, int stage, BYTE* code, int* pos, int) {
    // Each stage keeps its own last id, so one id can pass once through every stage.
    if (!IsStream() || stage < 0 || stage > 3 || !pos || m_lastCompileIds[stage] == id)
        return;
    m_lastCompileIds[stage] = id;
    if (m_dirty)
        ParseRouting(m_routingText);
    // Inputs are numbered from 0 in the text; routes may name inputs that have since gone.
    auto input = [this](int i) { return i >= 0 && i + 1 < GetInputCount() ? GetInput(i + 1) : nullptr; };
    // Upstream code must come first, because the sums below read what it leaves at the inputs'
    // offsets. Inputs without routes are not compiled here.
    for (size_t i = 0; i < m_inRoutes.size(); ++i)
        if (!m_inRoutes[i].empty())
            if (CInstInput* in = input(int(i)))
                in->R2L_Compile(id, context, stage, code, pos);
    // A relink can rebuild code before any layout: no offsets to ask or fill yet.
    if (!m_laidOut)
        return;
    CCodeWriter w(code, code ? GetMaxCodeSize() : 0, *pos);
    std::vector<int> unrouted;
    for (size_t o = 0; o < m_outRoutes.size(); ++o) {
        // An output added since the last layout has no data of its own to write.
        if (o >= m_outOffsets.size())
            continue;
        const std::vector<int>& routes = m_outRoutes[o];
        if (routes.empty()) {
            unrouted.push_back(m_outOffsets[o]);
            continue;
        }
        // For routes {1, 0}, movaps loads input 1, addps adds input 0 and movaps stores the sum,
        // 21 bytes in all. The first operation must be a load, since xmm0 may still hold the
        // previous output's sum.
        bool first = true;
        for (int i : routes) {
            CInstInput* in = input(i);
            PutOp(w, first ? 0x28 : 0x58, in ? in->R2L_GetOffset() : 0);
            first = false;
        }
        PutOp(w, 0x29, m_outOffsets[o]);
    }
    // No route writes these outputs, so stage 1 fills them with zeros, while the sums above are
    // written in every stage. One load serves all the stores.
    if (stage == 1 && !unrouted.empty()) {
        PutOp(w, 0x28, 4096); // zero-filled bytes below the first component offset
        for (int offset : unrouted)
            PutOp(w, 0x29, offset);
    }
    *pos = w.Length();
}

void CInstModMatrix::R2L_InitData(int id, CSoundProcess* process, int lane, int) {
    if (!IsStream() || (id == m_lastInitId && lane == m_lastInitLane))
        return;
    // The lane is part of the check because one id comes back for further lanes; the id alone
    // would stop after the first.
    m_lastInitId = id;
    m_lastInitLane = lane;
    // Inputs that route nowhere are not compiled: they initialise with the flag down.
    WalkInputsQuietly(
        *this, id, process ? &process->m_bInit : nullptr, 1, GetInputCount() - 1,
        [&](int i) { return size_t(i - 1) < m_inRoutes.size() && !m_inRoutes[size_t(i - 1)].empty(); },
        [&](int i, int walkId) { GetInput(i)->R2L_InitData(walkId, process, lane); });
}

// Every input joins the section; those that do not feed the output asked about join without
// collecting releases.
void CInstModMatrix::R2L_InitData(int id, CPolySection* section, int out) {
    if (!IsStream())
        return;
    WalkInputsQuietly(
        *this, id, section ? &section->m_collectReleases : nullptr, 1, GetInputCount() - 1,
        [&](int i) {
            const std::vector<int>* routes =
                size_t(i - 1) < m_inRoutes.size() ? &m_inRoutes[size_t(i - 1)] : nullptr;
            // An input added since the last parse has no list and counts as not feeding the
            // output.
            return routes && std::find(routes->begin(), routes->end(), out) != routes->end();
        },
        [&](int i, int walkId) { GetInput(i)->R2L_InitData(walkId, section); });
}

void CInstModMatrix::L2R_GetCompileInsts(int id, CPtrArray* list, int) {
    if (!IsStream() || id == m_lastCollectId)
        return;
    // This id is shared with R2L_GetCompileInsts: whichever direction arrives first collects both
    // sides, and a walk that returns by a loop or another link ends here.
    m_lastCollectId = id;
    for (int o = 0; o < GetOutputCount(); ++o)
        GetOutput(o)->L2R_GetCompileInsts(id, list);
    for (int i = 1; i < GetInputCount(); ++i)
        GetInput(i)->CollectUpstream(id, list);
}

void CInstModMatrix::R2L_GetCompileInsts(int id, CPtrArray* list, int) {
    if (!IsStream() || id == m_lastCollectId)
        return;
    m_lastCollectId = id;
    for (int i = 1; i < GetInputCount(); ++i)
        GetInput(i)->CollectUpstream(id, list);
    for (int o = 0; o < GetOutputCount(); ++o)
        GetOutput(o)->L2R_GetCompileInsts(id, list);
}

void CInstModMatrix::L2R_ReLink(int id, int) {
    if (id == m_lastRelinkId)
        return;
    m_lastRelinkId = id;
    // The last output is the spare, so it is left out; outputs without routes have no signal to
    // relink.
    for (int o = 0; o < GetOutputCount() - 1; ++o) {
        if (o >= int(m_outRoutes.size()) || m_outRoutes[size_t(o)].empty())
            continue;
        GetOutput(o)->L2R_RebindStreamInput(this);
        GetOutput(o)->L2R_ReLink(id);
    }
}

void CInstModMatrix::R2L_SetInOutType(int id, int type, int) {
    if (id == m_lastId)
        return;
    m_lastId = id;
    const int current = GetOutput(0)->GetType();
    // A new type is accepted only within the same family: a matrix at 39 can become 28, but a
    // request for 25 leaves it as it is.
    const bool floats =
        (current == 28 || current == 39) && (type == 5 || type == 6 || type == 28 || type == 39);
    const bool bools =
        (current == 25 || current == 31 || current == 44) && (type == 25 || type == 31 || type == 44);
    if (!floats && !bools)
        return;
    // The spare at the end of each side is left out and keeps its open type.
    for (int i = 1; i < GetInputCount() - 1; ++i) {
        GetInput(i)->SetType(type);
        GetInput(i)->R2L_SetInOutType(id, type);
    }
    for (int o = 0; o < GetOutputCount() - 1; ++o)
        GetOutput(o)->SetType(type);
    m_outType = m_inType = type;
}

bool CInstModMatrix::L2R_AmIRunning(int id, int) {
    // A repeat visit answers false, which ends loops; the first visit already asks every output,
    // so no result is lost.
    if (id == m_lastRunningId)
        return false;
    m_lastRunningId = id;
    for (int o = 0; o < GetOutputCount(); ++o)
        if (GetOutput(o)->L2R_AmIRunning(id))
            return true;
    return false;
}

// ---- Record and drawing -----------------------------------------------------------------------

void CInstModMatrix::SaveData(CArchive& ar) {
    // The counts leave out the routing input and the spares: five inputs and three outputs are
    // written as 3 and 2.
    ar << m_inType << int(GetInputCount() - 2) << int(GetOutputCount() - 1) << m_routingText;
}

void CInstModMatrix::LoadData(CArchive& ar, WORD) {
    int type = 0, inputs = 0, outputs = 0;
    CString text;
    ar >> type >> inputs >> outputs;
    // Connector indexes are one byte: larger counts are a damaged record.
    if (inputs < 0 || inputs > kMaxRoutedConnectors - 2 || outputs < 0 || outputs > kMaxRoutedConnectors - 1)
        throw CArchiveException(CArchiveException::badSchema, "matrix record: connector count out of range");
    ar >> text;
    m_outType = m_inType = m_savedType = type;
    // A new matrix already has one signal input and one output, so adding the stored counts leaves
    // one spare on each side: 2 + 3 gives five inputs again.
    for (int n = 0; n < inputs; ++n)
        m_inSide->AppendNew(kTemplate);
    for (int n = 0; n < outputs; ++n)
        m_outSide->AppendNew(type);
    Retype();
    // Retype has just given the spares the matrix's type, so they are set back to open.
    GetInput(GetInputCount() - 1)->SetType(kTemplate);
    GetOutput(GetOutputCount() - 1)->SetType(kTemplate);
    m_routingText = text;
    // Must follow the creation of the connectors, as pairs beyond their number would be skipped.
    ParseRouting(text);
}

void CInstModMatrix::GetRect(int& x, int& y, int& w, int& h, float zoom) {
    // Rows are 2 units apart like the connectors, with one row to spare and at least 3 in all.
    // Five inputs and two outputs give 6 rows, a height of 13 units before zoom.
    const int rows = std::max({GetInputCount() + 1, GetOutputCount() + 1, 3});
    x = int((m_x - 1) * zoom);
    y = int(m_y * zoom);
    w = int(8 * zoom);
    h = int((2 * rows + 1) * zoom);
}

namespace {
template <class T> CInst* Create(const ComponentCreateArgs& a) {
    return new T(a.synth, a.parent, a.symbol, a.x, a.y);
}
} // namespace

void RegisterMatrixComponent() {
    RegisterComponentClass("CInstModMatrix", &Create<CInstModMatrix>);
}
