// The compile frame: a runnable init program and per-sample program made of the stream
// sections that feed a list of input connectors, and two routines that run such a program.
//
// Main program: "push ebp; mov ebp,edi;", stage buffer 1 of every section, then 2, then 3,
// "pop ebp; ret;". Init program: the same frame around stage 0 (CInstDirectSoundOut::CompileInit).
// Both buffers start as a lone 'ret'; a program that does not fit its buffer stays one and
// "Memory error" is shown. Programs are called with edi = the voice group's data area and
// ecx = a counter. The caller holds the engine's audio lock while it builds.
#pragma once
#include "engine/sound_process.h"
#include "platform/base/containers.h"
#include "platform/base/win_types.h"

class CSynth;
class CSoundProcess;

// Longer programs are reported (and still built when they fit).
inline constexpr int kCompFrameWarnSize = 90000;

// Per-sample stage orders: the frame's own, and the engine's (stage buffer 2 first), which a
// caller uses whose program must give the engine's samples.
inline constexpr int kFrameStageOrder[3] = {1, 2, 3};
inline constexpr int kEngineStageOrder[3] = {2, 1, 3};

class CComp {
public:
    // inputs: CInstInput*. Buffers hold initCapacity and mainCapacity bytes. Returns whether
    // both programs fitted their buffers (one that did not is a lone 'ret').
    static bool CompileAll(int passId, const CPtrArray* inputs, BYTE* initCode, int initCapacity,
                           BYTE* mainCode, int mainCapacity, CSoundProcess* process,
                           const int* mainStages = kFrameStageOrder);
    // Engine form: the engine's Mono to Float and Mono to Graph components follow the inputs.
    static bool CompileAll(int passId, const CPtrArray* inputs, CSynth* synth, BYTE* initCode,
                           int initCapacity, BYTE* mainCode, int mainCapacity, CSoundProcess* process,
                           const int* mainStages = kFrameStageOrder);
    // Appends stage 1, 2 or 3 of every section at *pos.
    static void CompileStage(int passId, const CPtrArray* inputs, CSynth* synth, BYTE* code,
                             CSoundProcess* process, int stage, int* pos);
    // Data offsets of every section from kFirstFreeOffset; returns the end offset (also
    // written to *endOffset when given).
    static int AllocateOffsets(int passId, const CPtrArray* inputs, CSynth* synth, int* endOffset);
    // Initial values of lanes 0 to 3.
    static void InitData(int passId, const CPtrArray* inputs, CSynth* synth, CSoundProcess* process);
};

// Calls the program once with ecx = 0, under the engine's audio lock (when there is an engine).
void RunCodeOnce(CSynth* synth, const BYTE* entry, CSoundProcess* process);
// Calls it n times (at most kRunBlockMax) with ecx = start + i; after each call stores the float
// each probe points to at table[row][i]. Probes may be null.
inline constexpr int kRunBlockMax = 8192;
void RunCodeBlock(int n, CSynth* synth, const BYTE* entry, CSoundProcess* process, int start,
                  const float* probe0, const float* probe1, float (*table)[kRunBlockMax]);
