/*
 * Builds an init and a per-sample program from the sections behind a list of inputs, and runs such
 * programs on a process's data area. Code, offsets and initial values come from separate walks
 * over the same inputs, each followed by the engine's Mono to Float and then Mono to Graph
 * components when an engine is given. CompileAll wraps the code walk in the function frame, and
 * the two run routines call the finished entry under the engine's lock.
 */
#include "engine/comp.h"

#include "engine/component_calls.h"
#include "engine/program_emit.h"
#include "engine/sound_process.h"
#include "engine/synth.h"
#include "model/inst_input.h"
#include "platform/arena/arena.h"
#include "platform/arena/trampoline.h"
#include "platform/base/message_sink.h"

namespace {

BYTE* DataOf(CSoundProcess* process) {
    return process ? process->GetData() : nullptr;
}

CInstInput* InputAt(const CPtrArray* inputs, int i) {
    return static_cast<CInstInput*>(inputs->GetAt(i));
}

int Count(const CPtrArray* inputs) {
    return inputs ? inputs->GetSize() : 0;
}

} // namespace

// Emits one stage for each root, with *pos carrying the write position from one to the next. A
// null list counts as empty and null inputs are skipped, so the engine's components can still be
// compiled alone.
void CComp::CompileStage(int passId, const CPtrArray* inputs, CSynth* synth, BYTE* code,
                         CSoundProcess* process, int stage, int* pos) {
    BYTE* data = DataOf(process);
    for (int i = 0; i < Count(inputs); ++i) {
        if (CInstInput* input = InputAt(inputs, i))
            input->R2L_Compile(passId, DataAreaContext(data), stage, code, pos);
    }
    if (synth) {
        synth->CompileMonoToFloats(passId, data, stage, code, pos);
        synth->CompileMonoToGraphs(passId, data, stage, code, pos);
    }
}

bool CComp::CompileAll(int passId, const CPtrArray* inputs, BYTE* initCode, int initCapacity, BYTE* mainCode,
                       int mainCapacity, CSoundProcess* process, const int* mainStages) {
    return CompileAll(passId, inputs, nullptr, initCode, initCapacity, mainCode, mainCapacity, process,
                      mainStages);
}

bool CComp::CompileAll(int passId, const CPtrArray* inputs, CSynth* synth, BYTE* initCode, int initCapacity,
                       BYTE* mainCode, int mainCapacity, CSoundProcess* process, const int* mainStages) {
    // Written before anything is built, so the buffer can be called even if the build below fails.
    // A buffer with no capacity is left untouched.
    if (initCode && initCapacity > 0)
        initCode[0] = kLoneRet;
    if (mainCode && mainCapacity > 0)
        mainCode[0] = kLoneRet;
    auto roots = [&](int stage, BYTE* code, int* pos) {
        CompileStage(passId, inputs, synth, code, process, stage, pos);
    };
    bool fitted = false;
    const int length =
        EmitCodeFunction(mainCode, mainCapacity, mainStages ? mainStages : kFrameStageOrder, 3, roots, &fitted);
    // Only a warning: a program of 95000 bytes that fits its buffer still counts as fitted.
    if (length > kCompFrameWarnSize)
        AfxMessageBox("CComp::CompileAll> error: codeInit>90000", MB_OK);
    if (!fitted)
        AfxMessageBox("Memory error", MB_OK);
    int initLength = 0;
    // The init program is built even when the main one did not fit; the result is true only if
    // both do.
    if (auto compileInit = EngineComponentCalls().directSoundCompileInit) {
        initLength = compileInit(synth, passId, inputs, initCode, initCapacity, process, nullptr, nullptr);
    } else {
        // Without the audio output's builder the same frame around stage 0 is built here.
        static constexpr int kInitStage[] = {0};
        bool initFitted = false;
        initLength = EmitCodeFunction(initCode, initCapacity, kInitStage, 1, roots, &initFitted);
        if (!initFitted) {
            AfxMessageBox("Memory error", MB_OK);
            // The installed builder reports a misfit by a length above capacity, and this does the
            // same: with a capacity of 1000 the length becomes 1001 and the last test fails.
            initLength = initCapacity + 1;
        }
    }
    return fitted && initLength <= initCapacity;
}

// One running offset passes through all the calls, so each section starts where the one before it
// left off. With no inputs and no engine the result is kFirstFreeOffset itself.
int CComp::AllocateOffsets(int passId, const CPtrArray* inputs, CSynth* synth, int* endOffset) {
    int offset = kFirstFreeOffset;
    for (int i = 0; i < Count(inputs); ++i) {
        if (CInstInput* input = InputAt(inputs, i))
            input->R2L_AllocateOffsets(passId, &offset);
    }
    if (synth) {
        synth->AllocateMonoToFloatOffsets(passId, &offset);
        synth->AllocateMonoToGraphOffsets(passId, &offset);
    }
    if (endOffset)
        *endOffset = offset;
    return offset;
}

void CComp::InitData(int passId, const CPtrArray* inputs, CSynth* synth, CSoundProcess* process) {
    for (int i = 0; i < Count(inputs); ++i) {
        if (CInstInput* input = InputAt(inputs, i)) {
            for (int lane = 0; lane < 4; ++lane)
                input->R2L_InitData(passId, process, lane);
        }
    }
    if (synth) {
        for (int lane = 0; lane < 4; ++lane)
            synth->InitMonoToFloatData(passId, process, lane);
        for (int lane = 0; lane < 4; ++lane)
            synth->InitMonoToGraphData(passId, process, lane);
    }
}

// Does nothing without an entry or a data area. When this is the thread's outermost hold, Unlock
// also sends the triggers that waited for the lock.
void RunCodeOnce(CSynth* synth, const BYTE* entry, CSoundProcess* process) {
    BYTE* data = DataOf(process);
    if (!entry || !data)
        return;
    if (synth)
        synth->Lock();
    CallCompiledEdi(entry, Addr32(data));
    if (synth)
        synth->Unlock();
}

void RunCodeBlock(int n, CSynth* synth, const BYTE* entry, CSoundProcess* process, int start,
                  const float* probe0, const float* probe1, float (*table)[kRunBlockMax]) {
    BYTE* data = DataOf(process);
    if (!entry || !data || n <= 0)
        return;
    // A table row holds kRunBlockMax floats, so a request for 10000 runs 8192 calls and the rest
    // are dropped.
    if (n > kRunBlockMax)
        n = kRunBlockMax;
    if (synth)
        synth->Lock();
    CallRegs regs;
    regs.edi = Addr32(data);
    const CCompiledFpuScope fpu;
    for (int i = 0; i < n; ++i) {
        // The counter goes on from start while the table column begins at 0: with start 100, the
        // third call gets ecx 102 and fills column 2.
        regs.ecx = std::uint32_t(start + i);
        CallCompiled(entry, regs);
        // Read straight after the call, before the next one can overwrite the value. A null probe
        // leaves its row unwritten.
        if (table && probe0)
            table[0][i] = *probe0;
        if (table && probe1)
            table[1][i] = *probe1;
    }
    if (synth)
        synth->Unlock();
}
