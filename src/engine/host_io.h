// What the engine's host entry points ask of the plug-in host components. The components
// derive from these next to CInst; the engine finds them in its slots and lists.
#pragma once

struct CMidiMessage;

// A mono host input (VST In): the block's samples for one channel.
class CHostMonoInput {
public:
    virtual ~CHostMonoInput() = default;
    virtual void SetInput(const float* samples, int count) = 0;
};

// The stereo host input (TP In): interleaved left/right pairs.
class CHostStereoInput {
public:
    virtual ~CHostStereoInput() = default;
    virtual void SetInput(const float* pairs, int frames) = 0;
};

// The stereo host output (TP Out): fills interleaved pairs; *frames may be lowered.
class CHostStereoOutput {
public:
    virtual ~CHostStereoOutput() = default;
    virtual void ProcessHostBlock(float* pairs, int* frames, bool advance) = 0;
};

// The host voices component: MIDI from the host and its all-notes-off.
class CHostVoiceSink {
public:
    virtual ~CHostVoiceSink() = default;
    virtual void HostMidi(const CMidiMessage& message) = 0;
    virtual void HostAllNotesOff() = 0;
};

class CSoundProcess;

// A voice source whose voice ids are records it holds: Voices to Poly tells it which lane of
// which group a new layered voice got.
class CHostVoiceBinder {
public:
    virtual ~CHostVoiceBinder() = default;
    virtual bool BindVoice(CSoundProcess* process, short lane, void* record) = 0;
    // For the voice report: the voices it plays and the stolen ones it holds to give back.
    virtual int VoiceCount() const = 0;
    virtual int StolenCount() const = 0;
};
