// Plug-in mode: the entry points a plug-in wrapper calls on the host's audio thread, one block
// or event at a time. The stand-alone player never calls them.
#pragma once
#include "engine/midi_message.h"

class CSynth;
class CInstMidiExtIn;

// One block of host audio: inputs and outputs hold one buffer per VST In (m_hostInputs) and per
// Mono Out (m_hostOutputs), each covering [startIndex, startIndex + frames). Null buffers and
// null entries of m_hostOutputBuffers are never read through: such a Mono Out writes 0.0 when
// replacing and adds nothing otherwise.
void OnHostBlock(CSynth& synth, float** inputs, float** outputs, int frames, int startIndex,
                 bool advancePosition, bool replace);
// The output half of OnHostBlock.
void RenderHostOutputs(CSynth& synth, int frames, float** outputs, int startIndex, bool advancePosition,
                       bool replace);

inline constexpr int kPluginCounterWrap = 1000000000;
// Host callback codes around the TP Out's copy into the host's buffers.
inline constexpr int kHostTpOutBefore = 13;
inline constexpr int kHostTpOutAfter = 14;

// Interleaved stereo (frames pairs) through the TP In and TP Out.
void HostStereoBlock(CSynth& synth, const float* input, float* output, int frames, bool advance);
void HostOutputBlock(CSynth& synth, float* output, int frames, bool advance);
// OnHostBlock from channel offset on, replacing and advancing the position.
void HostMonoBlock(CSynth& synth, float** inputs, float** outputs, int frames, int channelOffset);
void HostMidiEvent(CSynth& synth, CMidiMessage message);
void HostAllNotesOff(CSynth& synth);

// CInstMidiExtIn::SendAllNotesOff, installed by the component's library.
void SetMidiExtInAllNotesOff(void (*call)(CInstMidiExtIn* in));
