/*
 * Builds the code text that records a poly stream while passing it on, then turns the recording
 * into a graph. The constructor writes the addresses of the record area and of m_recordIndex into
 * that text, so both must outlive every program that contains it; the destructor drops the
 * programs before freeing. R2L_InitData rewinds the recording and lists the process, and
 * RemoveRegistered copies lane 0 into m_pGraph and triggers output 1 if there is one. Draw plots
 * the live record area, not that graph.
 */
#include "components/gui/displays/poly_display.h"

#include <algorithm>

#include "asm/snippet_asm.h"
#include "engine/audio_lock.h"
#include "engine/sound_process.h"
#include "engine/synth.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "platform/arena/arena.h"
#include "platform/gfx/graphics.h"

namespace {

CString Line(const char* format, unsigned value) {
    CString s;
    s.Format(format, value);
    return s;
}

} // namespace

CInstPolyDisplay::CInstPolyDisplay(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynBase(synth, parent, symbol, x, y) {
    // Arena blocks are 16-byte aligned and never move: the addresses go into the code text.
    m_pRecordAlloc = static_cast<BYTE*>(ArenaAlloc(kAllocBytes));
    m_pRecord = reinterpret_cast<float*>(m_pRecordAlloc);
    CString& t = m_codeText[0];
    if (!m_pRecord) {
        // No record area: only the pass-through, never a write through a null address.
        t = "movaps xmm0,in0;movaps out0,xmm0;";
        return;
    }
    const unsigned record = Addr32(m_pRecord);
    const unsigned index = Addr32(&m_recordIndex);
    CString increment = Line("mov eax,%u;", index);
    // One write stores four lanes, so the float index moves on by four for each sample.
    for (int i = 0; i < 4; ++i)
        increment += "inc [eax];";
    t += "movaps xmm0,in0;";
    t += "push ebp;";
    t += Line("mov ebp,%u;", record);
    t += Line("mov eax,%u;", index);
    t += "mov eax,[eax];";
    t += "movaps dword ptr [ebp + eax*4 +0],xmm0;";
    t += Line("mov eax,%u;", index);
    t += "mov eax,[eax];\n";
    // The index counts floats: 2044 still passes and grows to 2048, where the increments are
    // skipped. Later samples then keep overwriting slot 512.
    t += Line("cmp eax,%u;\n", unsigned(kSlots - 1));
    // The jump distance is the measured size of the increment text, so that text must follow
    // directly; pop ebp comes after it because both paths need it.
    t += Line("jg %u;", unsigned(MeasureSnippet(increment)));
    t += increment;
    t += "pop ebp;";
    t += "movaps out0,xmm0;";
}

CInstPolyDisplay::~CInstPolyDisplay() {
    // The running program writes into the record area and the index: it is emitted again
    // without this component before either goes.
    CSynth* s = GetSynth();
    if (s && !s->m_closing) {
        s->DropFromPrograms(this);
        // A process still listing this component would call it when reset.
        CAudioLock lock(s);
        // Find repeats until it fails, so duplicate entries go too.
        for (CSoundProcess* p : m_processes)
            for (int i = p->m_components.Find(this); i >= 0; i = p->m_components.Find(this))
                p->m_components.RemoveAt(i);
    }
    ArenaFree(m_pRecordAlloc);
}

float CInstPolyDisplay::Recorded(int slot, int lane) const {
    if (!m_pRecord || slot < 0 || slot >= kSlots || lane < 0 || lane > 3)
        return 0.0f;
    return m_pRecord[4 * slot + lane];
}

void CInstPolyDisplay::R2L_InitData(int id, CSoundProcess* process, int lane, int out) {
    // The recording restarts once per initialisation pass; the base visits every lane.
    if (id != m_recordInitId) {
        m_recordInitId = id;
        // Clearing lane 0 is enough for the graph and Draw, which read no other lane.
        if (m_pRecord)
            for (int s = 0; s < kSlots; ++s)
                m_pRecord[4 * s] = 0.0f;
        m_recordIndex = 0;
    }
    CInstDynBase::R2L_InitData(id, process, lane, out);
    if (process) {
        process->AddComponent(this);
        if (std::find(m_processes.begin(), m_processes.end(), process) == m_processes.end())
            m_processes.push_back(process);
    }
}

void CInstPolyDisplay::RemoveRegistered(CSoundProcess* process) {
    std::erase(m_processes, process);
    auto graph = std::make_unique<CFloatBuffer>(kSlots);
    for (int i = 0; i < graph->GetCount(); ++i)
        graph->GetData()[i] = Recorded(i, 0);
    // Replacing m_pGraph frees the former buffer, so a pointer from an earlier R2L_GetGraph must
    // not be kept.
    m_pGraph = std::move(graph);
    m_recordIndex = 0;
    CSynth* synth = GetSynth();
    if (synth && GetParent() == synth->m_pCurrentModule)
        synth->RequestRedraw(RedrawRequest{});
    if (GetOutputCount() > 1)
        GetOutput(1)->L2R_TriggerId(NextTriggerId());
}

void CInstPolyDisplay::Draw(gfx::Graphics* g, float zoom, int a, int b) {
    CInst::Draw(g, zoom, a, b);
    if (!g)
        return;
    const gfx::Pen pen(gfx::Color(128, 255, 255, 0), 2.0f);
    const float ox = zoom * float(GetX()) + 2 * zoom;
    const float oy = zoom * float(GetY()) + 2 * zoom;
    // A value of 0 lies at oy + 20 and a value of 1 at oy.
    gfx::PointF prev(ox, oy + 20 - Recorded(0, 0) * 20);
    for (int s = 0; s < 100; ++s) {
        const gfx::PointF p(ox + float(s), oy + 20 - Recorded(s, 0) * 20);
        g->DrawLine(pen, prev, p);
        prev = p;
    }
}
