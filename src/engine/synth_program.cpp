// The audio program: which rebuild a change needs, the engine's own per-sample and init
// functions in plug-in mode, relinking the sections around a running output, and the per-block
// voice housekeeping.
#include <algorithm>
#include <cstring>
#include <vector>

#include "common/code_buffer.h"
#include "engine/audio_drivers.h"
#include "engine/component_calls.h"
#include "engine/engine_env.h"
#include "engine/program_emit.h"
#include "engine/sound_process.h"
#include "engine/stream_schedule.h"
#include "engine/synth.h"
#include "model/inst.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/link.h"
#include "model/stream_gate.h"
#include "platform/arena/trampoline.h"
#include "platform/base/byte_hold.h"

namespace {

// Per-sample stage order of the engine's builders (stage buffers 2, 1, 3); init: stage 0.
constexpr int kMainStages[] = {2, 1, 3};
constexpr int kInitStages[] = {0};

// The Mono Out's calls pass through its input 0.
CInstInput* MonoOutInput(CInst* out) {
    return out && out->GetInputCount() > 0 ? static_cast<CInstInput*>(out->m_inputs.GetAt(0)) : nullptr;
}

int SelectedIndex(CInst* output) {
    auto selected = EngineComponentCalls().outputSelectedIndex;
    return output && selected ? selected(output) : -1;
}

CSoundProcess* OutputProcess(CInst* output) {
    auto process = EngineComponentCalls().outputSoundProcess;
    return output && process ? process(output) : nullptr;
}

void CompileSection(CInst* output) {
    auto compile = EngineComponentCalls().outputCompileSection;
    if (output && compile)
        compile(output);
}

} // namespace

// ---- Which process plays ----------------------------------------------------------------------

CSoundProcess* CSynth::GetActiveSoundProcess() {
    CInst* running = nullptr;
    if (m_pAsioOut && g_driverState == 2 && SelectedIndex(m_pAsioOut) >= 0)
        running = m_pAsioOut;
    else if (m_pDirectSoundOut && g_driverState == 1 && SelectedIndex(m_pDirectSoundOut) >= 0)
        running = m_pDirectSoundOut;
    else if (m_pHostOut)
        running = m_pHostOut;
    if (running) {
        if (CSoundProcess* process = OutputProcess(running))
            return process;
    }
    return m_pSoundProcess;
}

void CSynth::Recompile(bool releaseVoices) {
    if (m_suspendRecompile || DeferBuild(releaseVoices))
        return;
    const bool asioRuns = m_pAsioOut && g_driverState == 2 && SelectedIndex(m_pAsioOut) >= 0;
    const bool directSoundRuns =
        m_pDirectSoundOut && g_driverState == 1 && SelectedIndex(m_pDirectSoundOut) >= 0;
    if (asioRuns || directSoundRuns || m_pHostOut)
        RelinkSections(releaseVoices);
    else if (IsPluginMode())
        RebuildStreamCode(releaseVoices);
}

// ---- Builds -----------------------------------------------------------------------------------

void CSynth::RelinkSections(bool releaseVoices) {
    // The engine's own program, once laid out, runs beside the outputs': it shares their layout.
    BuildAllPrograms(releaseVoices, m_pSoundProcess != nullptr);
}

std::vector<CInst*> CSynth::RunningOutputs(CInst* asking) {
    std::vector<CInst*> outputs;
    if (m_pHostOut)
        outputs.push_back(m_pHostOut);
    if (m_pAsioOut && g_driverState == 2 && SelectedIndex(m_pAsioOut) >= 0)
        outputs.push_back(m_pAsioOut);
    if (m_pDirectSoundOut && g_driverState == 1 && SelectedIndex(m_pDirectSoundOut) >= 0)
        outputs.push_back(m_pDirectSoundOut);
    if (asking && std::find(outputs.begin(), outputs.end(), asking) == outputs.end())
        outputs.push_back(asking);
    return outputs;
}

bool CSynth::ProgramsLaidOut() {
    return m_layoutId >= 0 && (m_pSoundProcess || !RunningOutputs().empty());
}

void CSynth::LayOutPrograms(int version, bool ownProgram, CInst* asking) {
    int offset = kFirstFreeOffset;
    AllocatePolySections(version, &offset);
    if (auto allocate = EngineComponentCalls().ownProgramAllocateOffsets) {
        for (int i = 0; i < m_ownPrograms.GetSize(); ++i)
            allocate(m_ownPrograms[i], version, &offset);
    }
    {
        const CByteHold programs(m_allocatingMainPrograms, 1);
        if (auto allocate = EngineComponentCalls().outputAllocateOffsets) {
            for (CInst* out : RunningOutputs(asking))
                allocate(out, version, &offset);
        }
        if (ownProgram) {
            for (CInst* out : m_hostOutputs) {
                if (CInstInput* input = MonoOutInput(out))
                    input->R2L_AllocateOffsets(version, &offset);
            }
        }
        AllocateMonoToFloatOffsets(version, &offset);
        AllocateMonoToGraphOffsets(version, &offset);
        // An end no program reads may still run from every one, for a tap its section holds: its
        // sum has a slot (a no-op for an end laid out above).
        if (auto allocate = EngineComponentCalls().polyToMonoAllocateSum)
            for (int i = 0; i < m_polyToMonos.GetSize(); ++i)
                allocate(m_polyToMonos[i], version, &offset);
    }
    m_layoutId = version;
    m_layoutEnd = offset;
}

int CSynth::ProgramAreas(CSoundProcess** areas) {
    int n = 0;
    auto add = [&](CSoundProcess* area) {
        for (int i = 0; i < n; ++i)
            if (areas[i] == area)
                return;
        if (area && n < kMaxProgramAreas)
            areas[n++] = area;
    };
    add(m_pSoundProcess);
    if (m_pHostOut)
        add(OutputProcess(m_pHostOut));
    if (m_pAsioOut && g_driverState == 2 && SelectedIndex(m_pAsioOut) >= 0)
        add(OutputProcess(m_pAsioOut));
    if (m_pDirectSoundOut && g_driverState == 1 && SelectedIndex(m_pDirectSoundOut) >= 0)
        add(OutputProcess(m_pDirectSoundOut));
    return n;
}

int CSynth::PlaceOwnProgram(CInst* program, const std::function<void(bool check)>& compile) {
    if (m_layoutId >= 0) {
        BeginLayoutCheck(m_layoutId);
        compile(true);
        if (!EndLayoutCheck()) {
            compile(false);
            return m_layoutEnd;
        }
    }
    // Its sources are not all in the layout: every program that runs is built again over one
    // that holds them, or, when none runs, the layout is made for it alone to use.
    if (ProgramsLaidOut() && ProgramsMayRun())
        BuildAllPrograms(false, m_pSoundProcess != nullptr);
    else
        LayOutPrograms(NextTriggerId(), IsPluginMode() || m_pSoundProcess != nullptr);
    (void)program;
    compile(false);
    return m_layoutEnd;
}

namespace {

void EmitInto(BYTE** buffer, int* capacity, const int* stages, int count, const StageRoots& roots) {
    if (!*buffer)
        return;
    // A buffer the arena could not grow to the producers' limit is never written.
    int length = *capacity + 1;
    if (*capacity >= GetMaxCodeSize()) {
        bool fitted = false;
        length = EmitCodeFunction(*buffer, *capacity, stages, count, roots, &fitted);
        if (!fitted && length <= *capacity)
            length = *capacity + 1;
    }
    FinishCodeBuffer(buffer, capacity, length, "Memory error");
}

// Both code functions of the roots (Mono Outs, Mono to Float, Mono to Graph) for one build wave,
// as the schedule has the engine's own program; an overflow leaves a lone 'ret' and says "Memory
// error". The program's gate is handed back (its roots' data is still to be initialised).
std::unique_ptr<CStreamProgramGate> EmitStreamFunctions(CSynth& synth, int version, BYTE* data) {
    std::unique_ptr<CStreamProgramGate> gate = synth.StreamSchedule()->MainGate(nullptr, version);
    const CStreamGateScope scope(gate.get());
    auto roots = [&synth, &gate, version, data](int stage, BYTE* code, int* length) {
        if (gate)
            gate->RunLoops(DataAreaContext(data), stage, code, length);
        for (CInst* out : synth.m_hostOutputs) {
            if (CInstInput* input = MonoOutInput(out))
                input->R2L_Compile(version, DataAreaContext(data), stage, code, length);
        }
        synth.CompileMonoToFloats(version, data, stage, code, length);
        synth.CompileMonoToGraphs(version, data, stage, code, length);
        if (gate)
            gate->RunRoots(DataAreaContext(data), stage, code, length);
    };
    EmitInto(&synth.m_pCode, &synth.m_codeCapacity, kMainStages, 3, roots);
    GrowCodeBuffer(&synth.m_pInitCode, &synth.m_initCodeCapacity, GetMaxCodeSize());
    EmitInto(&synth.m_pInitCode, &synth.m_initCodeCapacity, kInitStages, 1, roots);
    return gate;
}

// The address of each Mono Out's sample in the engine's data area, null when there is none.
void RebuildHostOutputBuffers(CSynth& synth) {
    synth.m_hostOutputBuffers.clear();
    CSoundProcess* process = synth.m_pSoundProcess;
    BYTE* data = process ? process->GetData() : nullptr;
    const int size = process ? process->GetDataSize() : 0;
    const int end = size > kFirstFreeOffset ? size : kFirstFreeOffset;
    for (CInst* out : synth.m_hostOutputs) {
        CInstInput* input = MonoOutInput(out);
        const int offset = input ? input->R2L_GetOffset() : 0;
        // Only a slot inside the data area is handed to the host block.
        const bool inside = data && offset >= 0 && offset + 4 <= end;
        synth.m_hostOutputBuffers.push_back(inside ? reinterpret_cast<float*>(data + offset) : nullptr);
    }
}

// The engine's own program over the layout just made: per-block hooks, a new data area of the
// layout's size, both code functions, the Mono Outs' buffers and the initial data. Alone (no
// output runs a program) its Mono Outs' stream inputs are the per-block hooks; beside running
// outputs the hooks they run (a plug-in in an ASIO Out's program) stay, and its own join them.
void BuildOwnProgram(CSynth& synth, int version, bool alone) {
    if (synth.m_pCode)
        synth.m_pCode[0] = kLoneRet;
    if (synth.m_pInitCode)
        synth.m_pInitCode[0] = kLoneRet;
    CPtrArray hooks;
    for (CInst* out : synth.m_hostOutputs) {
        if (CInstInput* input = MonoOutInput(out))
            input->R2L_CollectStreamInputs(version, &hooks);
    }
    std::vector<CInst*> collected;
    for (int i = 0; i < hooks.GetSize(); ++i)
        collected.push_back(static_cast<CInst*>(hooks[i]));
    synth.m_blockHooks.AddOnce(collected, alone);

    if (synth.m_pSoundProcess) {
        CSoundProcess* old = synth.m_pSoundProcess;
        synth.m_pSoundProcess = nullptr;
        old->DetachAll(nullptr); // deletes the group
    }
    synth.m_pSoundProcess = new CSoundProcess(&synth, synth.m_layoutEnd);
    synth.CallSamplePosListeners();
    BYTE* data = synth.m_pSoundProcess->GetData();
    if (data) {
        const DWORD allLanes = 0xFFFFFFFFu;
        std::memcpy(data + kActiveOffset, &allLanes, 4);
    }

    const std::unique_ptr<CStreamProgramGate> gate = EmitStreamFunctions(synth, version, data);
    RebuildHostOutputBuffers(synth);
    if (gate)
        gate->InitRoots(synth.m_pSoundProcess);

    for (CInst* out : synth.m_hostOutputs) {
        if (CInstInput* input = MonoOutInput(out)) {
            for (int lane = 0; lane < 4; ++lane)
                input->R2L_InitData(version, synth.m_pSoundProcess, lane);
        }
    }
    for (int lane = 0; lane < 4; ++lane)
        synth.InitMonoToFloatData(version, synth.m_pSoundProcess, lane);
    for (int lane = 0; lane < 4; ++lane)
        synth.InitMonoToGraphData(version, synth.m_pSoundProcess, lane);
}

} // namespace

void CSynth::RebuildStreamCode(bool releaseVoices) {
    BuildAllPrograms(releaseVoices, true);
}

void CSynth::BuildAllPrograms(bool releaseVoices, bool ownProgram, CInst* asking) {
    Lock();
    if (ownProgram)
        GrowCodeBuffer(&m_pCode, &m_codeCapacity, GetMaxCodeSize());
    if (CSoundProcess* process = GetActiveSoundProcess())
        process->Reset(nullptr);
    if (releaseVoices)
        ReleaseAllVoices();
    // The build takes its id first: ids handed out while it runs (a quiet initialisation wave, a
    // push) are never the build's own.
    const int version = NextTriggerId();
    LayOutPrograms(version, ownProgram, asking);
    // One schedule for every program of the build, decided before any is emitted.
    const std::shared_ptr<const CStreamSchedule> outer = m_buildSchedule;
    m_buildSchedule.reset();
    m_buildSchedule = std::make_shared<const CStreamSchedule>(*this);
    m_streamSignature = m_buildSchedule->Signature();
    bool outputsRun = false;
    {
        const CByteHold building(m_buildingPrograms, 1);
        for (CInst* out : RunningOutputs(asking)) {
            CompileSection(out);
            outputsRun = true;
        }
    }
    if (ownProgram)
        BuildOwnProgram(*this, version, !outputsRun);
    // A section compile replaces the output's process: ask again for every voice source.
    for (int i = 0; i < m_voiceSources.GetSize(); ++i) {
        CSoundProcess* process = GetActiveSoundProcess();
        m_voiceSources[i]->vCompile(version, process ? process->GetData() : nullptr);
    }
    // An end no source took still runs its groups: it runs what this build decided too.
    if (const auto buildLeftOut = EngineComponentCalls().polyToMonoBuildLeftOut) {
        CSoundProcess* process = GetActiveSoundProcess();
        for (int i = 0; i < m_polyToMonos.GetSize(); ++i)
            buildLeftOut(m_polyToMonos[i], version, process ? process->GetData() : nullptr);
    }
    m_buildSchedule = outer;
    if (ownProgram)
        RunInitCode();
    Unlock();
}

void CSynth::RebuildStreamCodeFor(int version) {
    if (m_suspendRecompile || version == m_builtCodeVersion)
        return;
    m_builtCodeVersion = version;
    Lock();
    GrowCodeBuffer(&m_pCode, &m_codeCapacity, GetMaxCodeSize());
    if (m_pCode)
        m_pCode[0] = kLoneRet;
    if (m_pInitCode)
        m_pInitCode[0] = kLoneRet;
    BeginLayoutCheck(m_layoutId);
    EmitStreamFunctions(*this, version, m_pSoundProcess ? m_pSoundProcess->GetData() : nullptr);
    // A source linked since the last layout has no slot in the data area: the code just made is
    // replaced, under the same lock, by a full layout before it can run or its init code runs.
    if (EndLayoutCheck() && m_layoutId >= 0) {
        RebuildStreamCode(false);
        Unlock();
        return;
    }
    RebuildHostOutputBuffers(*this);
    RunInitCode();
    Unlock();
}

void CSynth::RelinkRunningProgram(int id) {
    // Every output with a section of its own has a program that can run, whichever one plays:
    // a TP Out compiles outside plug-ins too, beside the ASIO Out the driver plays. Each is
    // emitted again (one without a section or a device builds nothing, and one that cannot
    // build stops its program).
    bool outputPlays = m_pHostOut != nullptr;
    for (CInst* out : {m_pHostOut, m_pAsioOut, m_pDirectSoundOut}) {
        if (out)
            out->L2R_ReLink(unsigned(id), 0);
    }
    if (!EngineIsExported() || EngineIsStandaloneExe()) {
        auto runs = [](CInst* out, int state) {
            CAudioDevice* device = out && g_driverState == state ? AudioDeviceOf(out) : nullptr;
            return device && device->GetSelectedIndex() >= 0;
        };
        outputPlays = outputPlays || runs(m_pAsioOut, 2) || runs(m_pDirectSoundOut, 1);
    }
    // The engine's own program: the plug-in's once laid out, else the one built when no output
    // plays.
    if (m_pSoundProcess || !outputPlays)
        RebuildStreamCodeFor(id);
}

void CSynth::RelinkRunningPrograms() {
    if (!ProgramsMayRun())
        return;
    const int id = NextTriggerId();
    RelinkRunningProgram(id);
    // A section holds what its input links reach: cut off from its voice source, it is built
    // again by its own relink.
    for (int i = 0; i < m_polyToMonos.GetSize(); ++i)
        m_polyToMonos[i]->L2R_ReLink(id, 0);
    // Programs run outside the outputs go stale under the audio lock, so that none runs again
    // before it is built without what leaves.
    Lock();
    for (int i = 0; i < m_ownPrograms.GetSize(); ++i)
        m_ownPrograms[i]->L2R_ReLink(unsigned(id), 0);
    Unlock();
}

namespace {

// Takes the links of a component's outputs off their inputs (each once: one already off stays
// as it is, its input may be gone); how many went.
int DetachOutputLinks(CInst* c) {
    int detached = 0;
    for (int i = 0; i < c->GetOutputCount(); ++i) {
        CInstOutput* output = c->GetOutput(i);
        std::vector<CLink*> links;
        for (int k = 0; k < output->GetLinkCount(); ++k)
            links.push_back(output->GetLink(k));
        for (CLink* link : links) {
            if (link->m_linkFlags & CLink::kOffInput)
                continue;
            link->DisconnectInputEnd();
            ++detached;
        }
    }
    return detached;
}

} // namespace

void CSynth::DropFromPrograms(CInst* c) {
    if (c)
        DropFromPrograms(std::vector<CInst*>{c});
}

bool CSynth::ProgramsMayRun() {
    // A load builds everything once it has read the schematic, and what it deletes meanwhile was
    // never built; the engine's teardown deletes nothing that still plays.
    return !m_closing && m_loadComplete;
}

void CSynth::DropFromPrograms(const std::vector<CInst*>& components) {
    if (!ProgramsMayRun())
        return;
    // A section finds its code through its input links, a root through the engine's lists: with
    // the outputs off, the sections downstream build without these components, and the rebuild
    // of the running programs leaves out a root already off its list. Each link change would
    // emit them again: that waits for the last one.
    int detached = 0;
    {
        const CByteHold held(m_suspendRecompile, 1);
        for (CInst* c : components)
            detached += c ? DetachOutputLinks(c) : 0;
    }
    if (detached > 0)
        RelinkRunningPrograms();
}

void CSynth::BeginLayoutCheck(int layoutId) {
    m_checkedLayoutId = layoutId;
    m_checkingLayout = 1;
    m_layoutMissing = 0;
}

bool CSynth::EndLayoutCheck() {
    m_checkingLayout = 0;
    const bool missing = m_layoutMissing != 0;
    m_layoutMissing = 0;
    return missing;
}

bool CSynth::LinkOutsideLayout(int linkLayoutId) {
    if (!m_checkingLayout || (m_checkedLayoutId >= 0 && linkLayoutId == m_checkedLayoutId))
        return false;
    m_layoutMissing = 1;
    return true;
}

void CSynth::RunInitCode() {
    Lock();
    BYTE* data = m_pSoundProcess ? m_pSoundProcess->GetData() : nullptr;
    if (m_pInitCode && data)
        CallCompiledEdi(m_pInitCode, Addr32(data));
    Unlock();
}

// ---- The Mono to Float and Mono to Graph roots ----------------------------------------------

namespace {

// A tap is a root of every main program: the build's schedule sees it entered as a reader's
// walk enters a component, so one a section also reads advances in one place.
void CompileList(const CArray<CInst*>& list, int version, BYTE* data, int stage, BYTE* code, int* length) {
    for (int i = 0; i < list.GetSize(); ++i)
        CompileThroughGate(list[i], 0, version, DataAreaContext(data), stage, code, length);
}

void AllocateList(const CArray<CInst*>& list, int version, int* offset) {
    for (int i = 0; i < list.GetSize(); ++i)
        list[i]->R2L_AllocateOffsets(version, offset, 0);
}

void InitList(const CArray<CInst*>& list, int version, CSoundProcess* process, int lane) {
    for (int i = 0; i < list.GetSize(); ++i)
        list[i]->R2L_InitData(version, process, lane, 0);
}

} // namespace

void CSynth::CompileMonoToFloats(int version, BYTE* data, int stage, BYTE* code, int* length) {
    CompileList(m_monoToFloats, version, data, stage, code, length);
}
void CSynth::CompileMonoToGraphs(int version, BYTE* data, int stage, BYTE* code, int* length) {
    CompileList(m_monoToGraphs, version, data, stage, code, length);
}
void CSynth::AllocatePolySections(int version, int* offset) {
    m_polyLayoutId = version;
    m_allocatingPolyOffsets = 1;
    if (auto allocate = EngineComponentCalls().polyToMonoAllocateOffsets) {
        for (int i = 0; i < m_polyToMonos.GetSize(); ++i)
            allocate(m_polyToMonos[i], version, offset);
    }
    m_allocatingPolyOffsets = 0;
}

std::shared_ptr<const CStreamSchedule> CSynth::StreamSchedule() {
    if (m_buildSchedule)
        return m_buildSchedule;
    auto schedule = std::make_shared<const CStreamSchedule>(*this);
    if (m_checkingLayout && schedule->Signature() != m_streamSignature)
        m_layoutMissing = 1;
    return schedule;
}

CInst* CSynth::PrimaryProgramOutput() {
    // A running output's program is built with the others: its area is the active one then.
    if (m_pAsioOut && g_driverState == 2 && SelectedIndex(m_pAsioOut) >= 0)
        return m_pAsioOut;
    if (m_pDirectSoundOut && g_driverState == 1 && SelectedIndex(m_pDirectSoundOut) >= 0)
        return m_pDirectSoundOut;
    return m_pHostOut;
}

void CSynth::AllocateMonoToFloatOffsets(int version, int* offset) {
    AllocateList(m_monoToFloats, version, offset);
}
void CSynth::AllocateMonoToGraphOffsets(int version, int* offset) {
    AllocateList(m_monoToGraphs, version, offset);
}
void CSynth::InitMonoToFloatData(int version, CSoundProcess* process, int lane) {
    InitList(m_monoToFloats, version, process, lane);
}
void CSynth::InitMonoToGraphData(int version, CSoundProcess* process, int lane) {
    InitList(m_monoToGraphs, version, process, lane);
}

// ---- Per block --------------------------------------------------------------------------------

void CSynth::ProcessVoices(int frames) {
    // A group whose lanes are all free leaves the list and deletes itself inside ProcessBlock;
    // the group that moves into its place is visited next, in the same block, so that every
    // voice ends in the block it ends in, whatever the order the groups were made in.
    for (int i = 0; i < m_soundProcesses.GetSize();) {
        CSoundProcess* group = m_soundProcesses[i];
        group->ProcessBlock(frames);
        if (i < m_soundProcesses.GetSize() && m_soundProcesses[i] == group)
            ++i;
    }
}
