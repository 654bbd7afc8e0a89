#include "codelang/run_once.h"

#include <x86intrin.h>

#include <algorithm>
#include <functional>

#include "asm/disasm.h"
#include "common/code_buffer.h"
#include "engine/comp.h"
#include "engine/program_emit.h"
#include "engine/sound_process.h"
#include "engine/stream_schedule.h"
#include "engine/synth.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/symbol.h"
#include "platform/arena/trampoline.h"
#include "platform/base/message_sink.h"

namespace {

// The engine runs stage buffer 2 before 1 (the language's stage 1 first), then 3.
constexpr int kRunStages[] = {2, 1, 3};
constexpr int kInitStages[] = {0};

// Voice sources that collect their sections themselves: the analyser is not one of them.
constexpr int kMidiToPolyTypeId = 13;
constexpr int kVoicesToPolyTypeId = 366;

BYTE* NewBuffer(int size) {
    BYTE* buffer = nullptr;
    int have = 0;
    GrowCodeBuffer(&buffer, &have, size);
    if (buffer)
        buffer[0] = kLoneRet;
    return buffer;
}

} // namespace

CInstRunOnce::CInstRunOnce(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CSyncInst(synth, parent, symbol, x, y) {
    m_pRunCode = NewBuffer(m_codeBufferSize);
    m_pInitCode = NewBuffer(m_codeBufferSize);
    m_pProcess = new CSoundProcess(nullptr);
    // Its program holds the section's components: the engine makes it stale before one frees.
    if (synth)
        synth->AddOwnProgram(this);
}

CInstRunOnce::~CInstRunOnce() {
    if (CSynth* synth = GetSynth())
        synth->RemoveOwnProgram(this);
    if (m_pProcess)
        m_pProcess->DetachAll(this);
    int size = m_codeBufferSize;
    FreeCodeBuffer(&m_pRunCode, &size);
    size = m_codeBufferSize;
    FreeCodeBuffer(&m_pInitCode, &size);
}

CString CInstRunOnce::GetHelpText() {
    return "Allows you to analyse the signal that would be produced by a section of Poly components. You "
           "specify a number of samples and then the Recalc trigger tells the component when to start the "
           "calculation.\nThe result is a graph of the samples and a graph of the number of cpu cycles used "
           "for each sample.\nThe code used to process the signal is also an output";
}

void CInstRunOnce::UseArea(int size) {
    if (m_pProcess && m_pProcess->GetDataSize() == size)
        return;
    if (m_pProcess)
        m_pProcess->DetachAll(this);
    m_pProcess = new CSoundProcess(nullptr, size);
}

void CInstRunOnce::BuildOverLayout(int id, const std::function<void(int)>& compile) {
    CSynth* synth = GetSynth();
    if (!synth) {
        int offset = kFirstFreeOffset;
        if (CInstInput* in = GetInput(0))
            in->R2L_AllocateOffsets(id, &offset);
        UseArea(offset);
        compile(id);
        return;
    }
    // Over the one layout of the engine's programs: its slots are the ones the running programs
    // and sections use, so building here moves nothing they run.
    // The check build says nothing: only the build that stays reports a program too long.
    int wave = id;
    synth->PlaceOwnProgram(this, [&](bool check) {
        UseArea(std::max(synth->m_layoutEnd, kFirstFreeOffset));
        if (check)
            CompileSection(wave, false);
        else
            compile(wave);
        m_builtLayoutId = synth->m_layoutId;
        wave = NextTriggerId();
    });
}

void CInstRunOnce::AllocateProgramOffsets(int id, int* offset) {
    if (CInstInput* in = GetInput(0))
        in->R2L_AllocateOffsets(id, offset);
}

std::unique_ptr<CStreamProgramGate> CInstRunOnce::ScheduleFor(int id) {
    m_saved.clear();
    CSynth* synth = GetSynth();
    return synth ? synth->StreamSchedule()->AnalysisGate(this, id, &m_saved) : nullptr;
}

void CInstRunOnce::CompileSection(int id, bool report) {
    CInstInput* in = GetInput(0);
    BYTE* data = m_pProcess ? m_pProcess->GetData() : nullptr;
    const std::unique_ptr<CStreamProgramGate> gate = ScheduleFor(id);
    const CStreamGateScope scope(gate.get());
    auto roots = [&](int stage, BYTE* code, int* pos) {
        if (in)
            in->R2L_Compile(id, DataAreaContext(data), stage, code, pos);
    };
    m_bCompiled = false;
    if (!m_pRunCode || !m_pInitCode)
        return;
    // A function that does not fit leaves its buffer a lone 'ret'.
    bool runFitted = false, initFitted = false;
    const int runLength = EmitCodeFunction(m_pRunCode, m_codeBufferSize, kRunStages, 3, roots, &runFitted);
    const int initLength =
        EmitCodeFunction(m_pInitCode, m_codeBufferSize, kInitStages, 1, roots, &initFitted);
    if (report && (runLength > kCodeWarnSize || initLength > kCodeWarnSize || !runFitted || !initFitted))
        AfxMessageBox("CInstRunOnce::vCompile> error: using more than 90000 bytes", MB_OK);
    m_bCompiled = runFitted && initFitted;
}

void CInstRunOnce::vCompile(int version, BYTE* /*dataArea*/) {
    CompileSection(version);
}

void CInstRunOnce::Prepare() {
    m_bRebuildPending = false;
    const int t = NextTriggerId();
    L2R_ReLink(t, 0);
    BuildOverLayout(t, [this](int wave) { CompileSection(wave); });
    if (CInstOutput* out = GetOutput(1))
        out->L2R_TriggerId(NextTriggerId());
    Analyse(-1);
    if (CInstOutput* out = GetOutput(0))
        out->L2R_TriggerId(t);
}

void CInstRunOnce::Rebuild(int id) {
    m_bRebuildPending = false;
    // The engine's compile frame, in the engine's stage order, so both builds give the samples
    // the engine would.
    CPtrArray inputs;
    for (int i = 0; i < GetInputCount(); ++i)
        inputs.Add(GetInput(i));
    CSynth* synth = GetSynth();
    if (synth)
        synth->Lock();
    BuildOverLayout(id, [&](int wave) {
        const std::unique_ptr<CStreamProgramGate> gate = ScheduleFor(wave);
        const CStreamGateScope scope(gate.get());
        m_bCompiled = CComp::CompileAll(wave, &inputs, m_pInitCode, m_codeBufferSize, m_pRunCode,
                                        m_codeBufferSize, m_pProcess, kEngineStageOrder);
    });
    if (synth)
        synth->Unlock();
    // Its data area and code are ready: the analysis below does not prepare (build) again.
    m_bPrepared = true;
    Analyse(-1);
    for (int out = 0; out < 3; ++out)
        if (CInstOutput* o = GetOutput(out))
            o->L2R_TriggerId(NextTriggerId());
}

void CInstRunOnce::Analyse(int max) {
    if (m_bBusy)
        return;
    // A build asked for and not yet run comes first; it analyses as it ends. So does one over
    // the engine's layout when that was made again since: the code addresses the slots of the
    // layout it was built over.
    CSynth* layoutOwner = GetSynth();
    const bool laidOutAgain = layoutOwner && m_bCompiled && m_builtLayoutId != layoutOwner->m_layoutId;
    if ((m_bRebuildPending || laidOutAgain) && m_bPrepared) {
        Rebuild(NextTriggerId());
        return;
    }
    CSynth* synth = GetSynth();
    if (synth)
        synth->Lock();
    if (!m_bPrepared) {
        m_bBusy = true;
        Prepare();
        m_bBusy = false;
        m_bPrepared = true;
    }
    m_pProcess->Reset(this);
    BYTE* data = m_pProcess->GetData();
    if (!m_bCompiled || !data) {
        if (synth)
            synth->Unlock();
        return;
    }
    // It runs what it analyses on a copy: the state those components keep goes back as it was.
    std::vector<std::vector<BYTE>> kept(m_saved.size());
    for (size_t i = 0; i < m_saved.size(); ++i)
        m_saved[i]->SaveState(&kept[i]);
    const int t = NextTriggerId();
    CInstInput* in0 = GetInput(0);
    CInstInput* in1 = GetInput(1);
    const int n = std::clamp(in1 ? in1->R2L_GetInt(t) : 0, 1, kMaxSamples);
    m_samplesGraph.assign(size_t(n), 0.0f);
    m_cyclesGraph.assign(size_t(n), 0.0f);
    const int count = max == -1 ? n : std::clamp(max, 0, n);
    if (in0)
        for (int lane = 0; lane < kLaneCount; ++lane)
            in0->R2L_InitData(t, m_pProcess, lane);
    const int off = in0 ? in0->R2L_GetOffset() : 0;
    const bool offInside = off >= 0 && off + 4 <= m_pProcess->GetDataSize();
    for (int lane = 0; lane < kLaneCount; ++lane)
        reinterpret_cast<std::int32_t*>(data + kActiveOffset)[lane] = -1;

    CallRegs regs;
    regs.edi = Addr32(data);
    CallCompiled(m_pInitCode, regs);
    const CCompiledFpuScope fpu;
    for (int k = 0; k < count; ++k) {
        regs.ecx = std::uint32_t(k);
        const unsigned long long before = __rdtsc();
        CallCompiled(m_pRunCode, regs);
        const unsigned long long after = __rdtsc();
        m_samplesGraph[size_t(k)] = offInside ? *reinterpret_cast<const float*>(data + off) : 0.0f;
        m_cyclesGraph[size_t(k)] = float(std::int32_t(std::uint32_t(after) - std::uint32_t(before)));
    }
    for (size_t i = 0; i < m_saved.size(); ++i)
        m_saved[i]->RestoreState(kept[i]);
    if (synth)
        synth->Unlock();
}

void CInstRunOnce::AfterLoad() {
    Prepare();
    m_bPrepared = true;
}

void CInstRunOnce::InputLinksChanged(int /*in*/) {
    RequestRebuild();
}

void CInstRunOnce::RequestRebuild() {
    m_bCompiled = false;
    if (m_bRebuildPending || !StandsInModule())
        return;
    m_bRebuildPending = true;
    PostEvent(new SyncEvent(0));
}

void CInstRunOnce::OnSyncEvent(SyncEvent* /*event*/) {
    if (m_bRebuildPending && StandsInModule())
        Rebuild(NextTriggerId());
}

bool CInstRunOnce::StandsInModule() {
    CInstCustom* parent = GetParent();
    CInstCustomContents* contents = parent ? parent->GetContents() : nullptr;
    return contents && m_index >= 0 && m_index < contents->GetInstCount() &&
           contents->GetInst(m_index) == this;
}

CString CInstRunOnce::R2L_GetString(int /*id*/, int /*out*/, int /*flag*/) {
    CString s = "***** Init ***** \r\n";
    s += DisassembleCode(m_pInitCode, m_pInitCode ? m_codeBufferSize : 0);
    s += "***** Sample Rate ***** \r\n";
    s += DisassembleCode(m_pRunCode, m_pRunCode ? m_codeBufferSize : 0);
    return s;
}

void CInstRunOnce::L2R_TriggerId(int id, int in) {
    if (in != 1 && in != 2)
        return;
    Analyse(-1);
    if (CInstOutput* out = GetOutput(0))
        out->L2R_TriggerId(id);
    if (CInstOutput* out = GetOutput(2))
        out->L2R_TriggerId(id);
}

void CInstRunOnce::L2R_ReLink(unsigned id, int /*in*/) {
    m_lastInLinksId = int(id);
    InputLinksChanged(0);
}

void CInstRunOnce::L2R_DataChange(int /*id*/, int in) {
    if (in == 0)
        AfxMessageBox("CInstRunOnce::L2R_DataChange", MB_OK);
}

std::vector<float>* CInstRunOnce::R2L_GetFloatArray(int /*id*/, int out) {
    if (out == 0)
        return &m_samplesGraph;
    if (out == 2)
        return &m_cyclesGraph;
    return nullptr;
}

void CInstRunOnce::L2R_ReLink(int id, int /*in*/) {
    if (id == m_lastRelinkId)
        return;
    m_lastRelinkId = id;
    // Only a component standing in its module: one taken out (kept for undo) leaves its
    // section's type alone.
    if (!StandsInModule())
        return;
    if (CInstInput* in = GetInput(0))
        in->R2L_SetInOutType(NextTriggerId(), 5);
}

void CInstRunOnce::L2R_GetCompileInsts(int /*id*/, CPtrArray* list, int /*in*/) {
    if (!list)
        return;
    if (list->GetSize() > 0) {
        const auto* first = static_cast<CInst*>(list->GetAt(0));
        const int type = first && first->m_pSymbol ? int(first->m_pSymbol->m_typeId) : -1;
        if (type == kMidiToPolyTypeId || type == kVoicesToPolyTypeId)
            return;
    }
    list->Add(this);
}

void CInstRunOnce::Disconnect() {
    m_bCompiled = false;
    m_bRebuildPending = false;
    if (m_pProcess)
        m_pProcess->Reset(this);
    CInst::Disconnect();
}

void CInstRunOnce::Reconnect() {
    CInst::Reconnect();
    RequestRebuild();
}

void CInstRunOnce::L2R_RelinkInLinksChanged(int id, int in) {
    if (in != 0 || id == m_lastInLinksId)
        return;
    m_lastInLinksId = id;
    RequestRebuild();
}
