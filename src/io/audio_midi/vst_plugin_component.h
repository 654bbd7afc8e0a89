// The VST Plugin component (type 140): one VST 2 plug-in inside a schematic. Its stream code moves
// each sample between the stream and per-channel buffers; the engine runs the plug-in over those
// buffers at the start of every audio block, so its audio is exactly one block late.
//
// Threads: MIDI for the plug-in is pushed from any thread into a bounded lock-free queue that
// ProcessBlock drains on the audio thread; MIDI the plug-in sends is queued the same way and a
// sender thread of the component passes it on under the propagation lock. The engine runs
// ProcessBlock outside its locks: what it uses of the plug-in (host object, buffers, event list)
// is one record published at once, and when the engine gives up on a plug-in the audio thread does
// not come back from, that record stays with the thread and the component goes without it.
#pragma once
#include <semaphore.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/inst_dyn_base2.h"
#include "io/audio_midi/vst_midi_queue.h"
#include "platform/plugin/vst_editor.h"
#include "platform/plugin/vst_plugin.h"

// Connectors per side: the record stores each count in one byte.
inline constexpr int kMaxVstConnectors = 255;

class CInstVst2 : public CInstDynBase2, public IVstHostOwner {
public:
    static constexpr int kMaxEvents = 64;
    // Frames of one call of the plug-in (what it is told at opening).
    static constexpr int kPieceFrames = 4096;
    // Samples per channel buffer: the longest block the stream code can fill before the next
    // block hook hands it to the plug-in.
    static constexpr int kBufferFrames = 32768;

    CInstVst2(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstVst2() override;
    const char* GetRuntimeClassName() const override { return "CInstVst2"; }
    CString GetTypeName() override { return "VST plugin"; }
    // The plug-in and its buffers.
    bool KeepsStateInComponent() const override { return true; }
    CString GetHelpText() override {
        return "Hosts a VST plugin. Drag to a schematic then click to get a list of available plugins (plugin DLLs "
               "must be placed in a folder called VST inside your install folder";
    }

    // ---- Engine hooks ----
    void ProcessBlock(unsigned frames) override;
    void AudioBlockDone() override {}
    void BlockHookGivenUp() override;
    void SampleRateChanged() override;

    // ---- Messages ----
    using CInstDynBase2::L2R_TriggerId;
    void L2R_TriggerId(int id, CMidiMessage* message, int in) override;
    void L2R_TriggerId(int, int) override {}
    int R2L_GetInt(int id, int out) override;
    bool R2L_GetVstCanDo(int id, CString text, int out) override;
    // Answers the VstParamInfo* (the slot's char* carries it).
    char* R2L_GetVstText(int id, char* buffer, int out) override;
    void R2L_CollectStreamInputs(int id, CPtrArray* list, int out) override;
    void LoadData(CArchive& ar, WORD version) override;
    void SaveData(CArchive& ar) override;
    void MouseEvent(MouseEventRecord* record) override;
    bool MouseClick(float x, float y) override;
    void Draw(gfx::Graphics* g, float zoom, int, int) override;
    void DrawFace(gfx::Graphics* g, float x, float y, float scale) override;
    void GetRect(int& x, int& y, int& w, int& h, float zoom) override;

    // ---- IVstHostOwner ----
    void OnAutomate(int, float) override {}
    void SendMidiOut(int status, int channel, int data1, int data2) override;
    void OnUpdateDisplay() override;

    // ---- Own operations ----
    // False when the name is refused or the plug-in does not load (then nothing changes).
    bool LoadPlugin(const CString& name);
    void ShowEditor();
    bool QueueMidiEvent(BYTE status, BYTE data1, BYTE data2);
    void FlushMidiEvents();
    void DrawLoadButton(float gridX, float gridY, gfx::Graphics* g, float zoom);
    int GetFirstAudioInput();
    int GetFirstAudioOutput();
    // Audio channels that have a connector (at most the plug-in's own count).
    int AudioInputConnectors();
    int AudioOutputConnectors();
    // The stream code text for the loaded plug-in.
    CString BuildPluginText();
    // Tells the user when a side has more channels than connectors.
    static void ReportDroppedChannels(const CString& name, const char* side, int channels, int connectors);

    // A name relative to the plug-ins folder that stays inside it: not empty, not absolute, no
    // ".." part.
    static bool IsSafePluginName(const CString& name);
    // The file a name stands for in the folder: '\' becomes '/', and a name without ".so" gets
    // it (a ".dll" of a saved schematic is replaced).
    static CString PluginPath(const CString& folder, const CString& name);
    // The plug-in choice of a face click: the selection dialog; tests put their own.
    using ChooserFn = CString (*)();
    static ChooserFn s_choosePlugin;

    CVSTPlugin* m_pPlugin = nullptr;
    float m_faceWidth = 10.0f;
    float m_faceHeight = 6.0f;
    CDlgVstGui m_dlgGui;
    BYTE m_bDialogCreated = 0;
    int m_nQueuedEvents = 0;
    float** m_outBuffers = nullptr;
    float** m_inBuffers = nullptr;
    int m_nOutBuffers = 0;
    int m_nInBuffers = 0;
    int m_bufferPos = 0;
    CString m_pluginName;
    VstParamInfo* m_pParamInfo = nullptr;
    BYTE m_bLoadFailed = 0;
    int m_midiOutIndex = -1;
    BYTE* m_pChunk = nullptr;
    int m_chunkSize = 0;
    std::atomic<int> m_nDisplayUpdates{0};

private:
    struct Block;
    // Moves the queued MIDI into the record's event list; the count.
    int TakeMidiEvents(Block& block);
    void AddPlaceholders(int inputs, int outputs);
    void StartMidiSender();
    void StopMidiSender();
    void RunMidiSender();
    static float** NewBuffers(int count, float fill);
    static void FreeBuffers(float**& buffers, int count);

    CSynth* m_hookSynth = nullptr;
    std::atomic<Block*> m_block{nullptr};
    std::atomic<bool> m_givenUp{false};
    // The plug-in's state as last saved or loaded: saved again when the plug-in cannot give it.
    std::vector<BYTE> m_keptChunk;
    CVstMidiQueue<kMaxEvents> m_midiIn;
    CVstMidiQueue<kMaxEvents> m_midiOut;
    sem_t m_midiOutWake;
    std::thread m_midiSender;
    std::atomic<bool> m_stopSender{false};
    std::atomic<bool> m_displayChanged{false};
};
