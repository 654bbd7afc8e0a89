// The engine of one loaded schematic: its root module, the role lists in which components
// register, the locks, the compiled-program buffers, the driver components, the MIDI port
// table and the trigger-id counter.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "engine/block_hooks.h"
#include "engine/engine_mutex.h"
#include "engine/runtime_view.h"
#include "platform/base/containers.h"
#include "platform/base/cstring.h"
#include "platform/base/win_types.h"

class CInst;
class CInstCustom;
class CInstOutput;
class CInstMidiExtIn;
class CInstXMidiIn;
class CInstLog;
class CInstPresetManager;
class CInstWirelessOut;
class CSoundProcess;
class CSamplePosition;
class CLoadProgress;
class CBitmapStore;
class CArchive;
class CHostCallGate;
class CStreamSchedule;
class ISchematicLoader;
struct SchematicStats;
namespace gfx {
class GraphicsPath;
}

// The stream version this engine reads and writes.
WORD GetSchematicVersion();

// Notification callback of a plug-in shell or host: (user data, event code, argument record).
// The user data and the result are pointer-sized: shells and hosts pass pointers through them.
using SynthCallback = intptr_t (*)(intptr_t userData, int code, void* argument);

// What a component asks the run-time view to repaint.
struct RedrawRequest {
    CInst* component = nullptr;
    BYTE hasRect = 0;
    RECT rect;
    BYTE updateNavigator = 0;
};

class CSynth : public CObject {
public:
    CSynth();
    ~CSynth() override;
    // The host's close (delete): from inside a modal loop that a wave of this engine opened, from a
    // thread that holds the propagation lock, or while such a loop elsewhere stays open, the engine
    // ends at once for the host (its boxes close as cancelled, no call, notice or new box follows)
    // and is freed once no wave of it is left to return into it. The close itself never waits for
    // that.
    static void operator delete(CSynth* synth, std::destroying_delete_t);
    // Waits, at most bound, until every engine whose freeing was put off has been freed (tests).
    static bool WaitForEndedEngines(std::chrono::milliseconds bound);
    CSynth(const CSynth&) = delete;
    CSynth& operator=(const CSynth&) = delete;
    const char* GetRuntimeClassName() const override { return "CSynth"; }

    // --- Engine object ---
    void CreateRootModule();
    static bool CheckSse2();
    // The next trigger id of this engine (CInst::NextTriggerId).
    int NextTriggerId() { return m_codeVersion++; }
    // A wave id of the builds' own walks (the schedule's counting walk, a section's emission):
    // negative, so it never meets a trigger id, and taken without moving the code version.
    int NextPrivateWaveId() { return m_privateWave--; }
    void DrawCurrentModule(IRuntimeView* window, float scale, int originX, int originY);
    void ShowModule(CInstCustom* module, IRuntimeView* window, float scale, int originX, int originY);
    void EnterModule(CInst* component, IRuntimeView* window, float scale, int originX, int originY);

    // --- Locks and redraw requests ---
    void Lock() { m_audioMutex.Lock(); }
    // The last release of this thread sends the triggers a build left for it.
    void Unlock();
    bool TryLock() { return m_audioMutex.TryLock(); }
    void LockFromComponent() { Lock(); }
    void UnlockFromComponent() { Unlock(); }
    // Triggers the output once this thread lets the audio lock go, at once when it does not hold
    // it: what a build announces is a wave, and a wave may open a modal loop, which must never
    // keep the lock. An output already waiting is triggered once. An announcement asked while
    // this thread announces (a wave of the last one asked it) joins the one running, never nests.
    void TriggerAfterUnlock(CInstOutput* output);
    // A build asked while this thread announces builds does not run inside the announcement:
    // true when it was noted instead. The builds noted in one round become one more build after
    // it, and that build's announcement is the last round; a build the last round asks for runs
    // after it, its announcement dropped. A caller holding the audio lock builds at once (the
    // audio thread must not run the code it replaces); its announcement joins the next round.
    bool DeferBuild(bool releaseVoices);
    // A component going away: its outputs waiting for the release are not triggered.
    void ForgetTriggersAfterUnlock(CInst* owner);
    void LockBlock() { m_blockMutex.Lock(); }
    void UnlockBlock() { m_blockMutex.Unlock(); }
    bool TryLockBlock() { return m_blockMutex.TryLock(); }
    // The view lock is taken inside the propagation lock (synth_locks.cpp).
    void LockView();
    void UnlockView();
    void LockArrays() { m_arrayMutex.Lock(); }
    void UnlockArrays() { m_arrayMutex.Unlock(); }
    // From any thread. Requests are queued and coalesced, and drawn from the GUI thread's event
    // loop, never inside the caller: a face that asks while it is painted is drawn after the paint.
    void RequestRedraw(RedrawRequest request);
    // Requests queued and not drawn yet (tests).
    bool HasQueuedRedraws();
    void DrawModuleView(CInstCustom* module, const gfx::GraphicsPath* path);
    // The view rectangle of a module's path: bounds (x, y, width, height) in grid units at the
    // module's grid position, scaled and shifted by the zoom and offset of the module showing it.
    static RECT ModuleViewRect(float gridX, float gridY, const float bounds[4], float scale, float offsetX,
                               float offsetY);
    void CaptureMouse();
    void ReleaseMouseCapture();
    // A component taken out of the schematic (or anything inside it) stops holding the mouse,
    // and the window forgets it.
    void ForgetMouseHolder(CInst* c);
    // After a left-button release: every drag still listed in m_mouseDragComponents ends, the
    // mouse holder is cleared and the list emptied.
    void EndDrags();
    // Front-panel rebuilds that wait for the end of a mouse gesture: the editor sends each
    // queued component the GUI compile message then (CSchematicModifier::RebuildQueuedPanels).
    // A component is queued once; one taken out of the schematic leaves the queue.
    void QueuePanelRebuild(CInst* c);
    std::vector<CInst*> m_panelRebuildQueue;
    BYTE m_bPanelRebuildPending = 0;
    // The root tree's sync sets wait to be renumbered; the editor applies it before a cut.
    BYTE m_bRootUpdatePending = 0;
    // The undo stack's modified state; the owning document, when it set the hook, hears of it.
    void SetModified(bool modified);
    BYTE m_bModified = 0;
    std::function<void(bool modified)> m_onModified;

    // --- Registries ---
    void AddVoiceSource(CInst* c);
    void RemoveVoiceSource(CInst* c);
    bool IsVoiceSource(CInst* c) const;
    void AddPolyToMono(CInst* c);
    void RemovePolyToMono(CInst* c);
    // Components that compile a section of their own and run it outside the audio outputs (the
    // Signal Analyser): each hears of RelinkRunningPrograms through L2R_ReLink(unsigned, 0).
    void AddOwnProgram(CInst* c);
    void RemoveOwnProgram(CInst* c);
    void AddKeyDownListener(CInst* c);
    void RemoveKeyDownListener(CInst* c);
    void AddKeyUpListener(CInst* c);
    void RemoveKeyUpListener(CInst* c);
    void AddMonoToFloat(CInst* c);
    void RemoveMonoToFloat(CInst* c);
    void AddMonoToGraph(CInst* c);
    void RemoveMonoToGraph(CInst* c);
    void AddDebugComponent(CInst* c);
    void RemoveDebugComponent(CInst* c);
    void AddPolyDisplay(CInst* c);
    void RemovePolyDisplay(CInst* c);
    void AddBlockHook(CInst* c);
    // False when the audio thread stayed inside the hook past the bound (CBlockHooks::Remove).
    bool RemoveBlockHook(CInst* c);
    void AddSoundProcess(CSoundProcess* p);
    void RemoveSoundProcess(CSoundProcess* p);
    bool AddPresetManager(CInstPresetManager* m);
    bool RemovePresetManager(CInstPresetManager* m);
    bool AddSamplePosListener(CInst* c);
    bool RemoveSamplePosListener(CInst* c);
    bool AddSampleRateListener(CInst* c);
    bool RemoveSampleRateListener(CInst* c);
    void AddVstInput(CInst* c);
    bool RemoveVstInput(CInst* c);
    void AddMonoExtOut(CInst* c);
    bool RemoveMonoExtOut(CInst* c);
    // Lists the components append themselves to (and remove themselves from).
    void AddDeviceComponent(CInst* c) { AppendTo(m_deviceComponents, c); }
    void RemoveDeviceComponent(CInst* c) { RemoveFrom(m_deviceComponents, c); }
    void AddVstEditorComponent(CInst* c) { AppendTo(m_vstEditorComponents, c); }
    void RemoveVstEditorComponent(CInst* c) { RemoveFrom(m_vstEditorComponents, c); }
    void AddMouseDragComponent(CInst* c) { AppendTo(m_mouseDragComponents, c); }
    void RemoveMouseDragComponent(CInst* c) { RemoveFrom(m_mouseDragComponents, c); }
    void AddMidiVoiceComponent(CInst* c) { AppendTo(m_midiVoiceComponents, c); }
    void RemoveMidiVoiceComponent(CInst* c) { RemoveFrom(m_midiVoiceComponents, c); }
    void AddWirelessOutput(CInstWirelessOut* c) { AppendTo(m_wirelessOutputs, c); }
    void RemoveWirelessOutput(CInstWirelessOut* c) { RemoveFrom(m_wirelessOutputs, c); }
    void AddAfterLoadComponent(CInst* c);
    void RemoveAfterLoadComponent(CInst* c);
    // CInst::RegisterWithSynth: appended only while a load collects.
    void AddToAfterLoadList(CInst* c);
    // Components registered with the engine; the contents reader removes one before it
    // deletes it.
    void AddRegisteredComponent(CInst* c) { AppendTo(m_registeredComponents, c); }
    void RemoveRegisteredComponent(CInst* c) { RemoveFrom(m_registeredComponents, c); }
    // Takes a component out of every list and slot of the engine, the after-load list included,
    // before a loader deletes it.
    void ForgetComponent(CInst* c);

    // --- Fan-outs ---
    void CallAfterLoad();
    void FireAfterLoadComponents();
    void CallSamplePosListeners();
    void NotifySampleRateChanged();
    void NotifyPresetManagers();
    void RelinkWirelessOutputs();
    void RelinkWireless();
    void OnKeyDown(UINT code, UINT repeat, UINT flags);
    void OnKeyUp(UINT code, UINT repeat, UINT flags);
    bool UsesPcKeyboard() const { return m_pKeyboardMidiIn != nullptr; }
    void TogglePcKeyboard();

    // --- Driver control and sample rate (GUI thread) ---
    void StartAsio(bool fromInput);
    void StopAsio(bool tellComponents);
    void StartDirectSound(bool fromInput);
    void StopDirectSound(bool tellComponents);
    bool HasAsioDevice() { return GetAsioDeviceIndex() >= 0; }
    bool HasDirectSoundDevice() { return GetDirectSoundDeviceIndex() >= 0; }
    int GetAsioDeviceIndex();
    int GetDirectSoundDeviceIndex();
    void RefreshAudioDeviceLists();
    void RefreshAudioSelectors();
    double GetSampleRate() const { return m_sampleRate; }
    bool SetSampleRate(int rate, bool force);
    bool UpdateSampleRateFromDriver(bool force);
    // A driver reports a new rate (from the driver's thread).
    static void AllSampleRateChanged(double rate);
    // The running ASIO driver's sizes in frames; 0 while ASIO does not run.
    static int GetAsioBufferSize();
    static int GetAsioMinBufferSize();
    static int GetAsioMaxBufferSize();
    static int GetAsioBufferGranularity();

    // --- Audio callbacks and CPU load (driver threads) ---
    // The per-block hooks of a driver's block (internal mode only), run before the block takes
    // the engine's locks. False when the engine gave up on a hook the thread was inside: the
    // caller then touches nothing of the engine and ends the block.
    bool RunDriverBlockHooks(unsigned frames);
    // One ASIO buffer, on the engine of g_asioOutComponent; the caller holds its block and audio
    // locks, and has run the block hooks before it took them.
    static int OnAsioBlock(float** inputs, float** outputs, int inputCount, int outputCount, int frames,
                           int samplePosition);
    void OnDirectSoundBlock(int count, short* samples);
    void OnDirectSoundCapture(int count, const short* samples);
    void UpdateCpuLoad(float load, float seconds);
    int GetRunningSampleCount();
    bool IsAudioRunning();

    // --- Audio program (synth_program.cpp) ---
    void Recompile(bool releaseVoices);
    void ReleaseAllVoices();
    void RelinkSections(bool releaseVoices);
    // Plug-in mode: a new data area and both code functions from the roots.
    void RebuildStreamCode(bool releaseVoices);
    // One layout for every program that runs, then each of them built over it: the outputs that
    // run (and `asking`, an output that builds its own), the engine's own program when ownProgram,
    // the voice sources' sections. No program keeps slots of a layout the others do not share.
    void BuildAllPrograms(bool releaseVoices, bool ownProgram, CInst* asking = nullptr);
    // The one layout under version: the sections, the programs of components that run their own
    // (the Signal Analyser), then the programs' own slots (m_allocatingMainPrograms set): the
    // outputs that run and `asking`, the Mono Outs when ownProgram, the Mono to Float and Mono
    // to Graph taps. Sets m_layoutId and m_layoutEnd, the size every program's data area takes.
    void LayOutPrograms(int version, bool ownProgram, CInst* asking = nullptr);
    // The outputs whose programs run: the host output, the ASIO Out and Direct Sound Out that
    // play, and `asking` when it is none of them.
    std::vector<CInst*> RunningOutputs(CInst* asking = nullptr);
    // Whether a program of the engine or of an output may run over the current layout.
    bool ProgramsLaidOut();
    // The data areas of the programs built over the current layout (the engine's own and the
    // running outputs'), at most kMaxProgramAreas, into areas; how many. A value laid out in it
    // is written into each. Allocates nothing: value changes may come on any thread.
    static constexpr int kMaxProgramAreas = 4;
    int ProgramAreas(CSoundProcess** areas);
    // A component that runs a program of its own on an area of its own (the Signal Analyser)
    // builds over the one layout: its sources are placed in it (by a full build of every running
    // program, or a layout of its own when none runs) when the last one left them out. Returns
    // the size of the data area it needs.
    // compile(true) is a check build, which reports nothing; compile(false) the one that stays.
    int PlaceOwnProgram(CInst* program, const std::function<void(bool check)>& compile);
    // Both code functions again for one build wave, once per version, over the last layout; a
    // build that meets a link made since that layout is done as a full layout instead.
    void RebuildStreamCodeFor(int version);
    // The programs of the outputs emitted again for one build wave: the host output's and the
    // audio outputs' (each that has a section), and the engine's own when it is laid out or no
    // output plays.
    void RelinkRunningProgram(int id);
    // Before a component frees memory its compiled code addresses: out of the chain (a module
    // deleting its contents leaves the links in place), so that every section downstream is
    // emitted again without it, and the running program too. Nothing unless ProgramsMayRun.
    void DropFromPrograms(CInst* c);
    // The same for components destroyed together (a module's contents): their links go first,
    // then the running programs are emitted again once.
    void DropFromPrograms(const std::vector<CInst*>& components);
    // Every compiled program emitted again for a new build wave (after a component left the
    // chain): the outputs', every poly section, and those of components with a program of their
    // own, which go stale until they build again; nothing unless ProgramsMayRun.
    void RelinkRunningPrograms();
    // The engine does not close and no load is reading a schematic.
    bool ProgramsMayRun();
    // A relink build compiles over the slots of the layout of that id. Links ask LinkOutsideLayout
    // with the id of the last layout that walked them; End tells whether one was outside.
    void BeginLayoutCheck(int layoutId);
    bool EndLayoutCheck();
    // While a check runs: true, and the build marked as needing a full layout, when the link's
    // layout is not the one checked (its source may have no slot there).
    bool LinkOutsideLayout(int linkLayoutId);
    void RunInitCode();
    CSoundProcess* GetActiveSoundProcess();
    // Per-block voice housekeeping of every voice group (audio thread, audio lock held).
    void ProcessVoices(int frames);
    // The Mono to Float and Mono to Graph roots, each through its output 0.
    void CompileMonoToFloats(int version, BYTE* data, int stage, BYTE* code, int* length);
    void CompileMonoToGraphs(int version, BYTE* data, int stage, BYTE* code, int* length);
    void AllocateMonoToFloatOffsets(int version, int* offset);
    void AllocateMonoToGraphOffsets(int version, int* offset);
    // The poly sections' slots, from *offset on, under the build's id (m_allocatingPolyOffsets set
    // while they are made). A program laid out with the same id goes on from where they end: a
    // component that a section and the program both run keeps one set of slots, which lie inside
    // the voice groups' data and inside the program's alike.
    void AllocatePolySections(int version, int* offset);
    // The schedule of every program as the schematic stands (engine/stream_schedule.h): the
    // build's own while BuildAllPrograms runs, else one made now. A program emitted apart from a
    // full build whose schedule differs from the last build's in what programs rely on from each
    // other marks a running layout check as missing (the caller then builds everything).
    std::shared_ptr<const CStreamSchedule> StreamSchedule();
    // The output whose program's area the poly sections read copies from (the one
    // GetActiveSoundProcess plays); null for the engine's own program.
    CInst* PrimaryProgramOutput();
    void InitMonoToFloatData(int version, CSoundProcess* process, int lane);
    void InitMonoToGraphData(int version, CSoundProcess* process, int lane);

    // --- Change brackets and voice resets (synth_change.cpp) ---
    // Notification codes of the plug-in and host callbacks.
    static constexpr int kNotifyValuesApplied = 0;
    static constexpr int kNotifyHostPresets = 2;
    static constexpr int kNotifyChangeBegins = 5;
    static constexpr int kNotifyChangeEnds = 6;
    static constexpr int kNotifyParameterChange = 2;
    static constexpr int kHostParameterChange = 7;
    void BeginChange(bool sendValues, bool silence, bool releaseVoices);
    void EndChange(bool sendValues, bool redraw, bool resetMidiVoices);
    void ResetMidiVoices();
    void Reinitialise(bool midiVoices, bool wireless, bool refreshComponents);
    // (user data, code, 0) to the plug-in callback when exported, to the host callback in host
    // mode; only when both the callback and its user data are set.
    void NotifyPlugin(int code);
    void NotifyHost(int code);
    // A parameter's new value for the plug-in shell (event 2, a pointer array {&index, &value})
    // and the host application (event 7, a record of the same two pointers).
    void SendHostPresetEvent(int index, float value);
    // Both driver-silence flags at once; the caller holds the block lock.
    static void SetDriversSilent(bool silent);

    // --- MIDI and host events (synth_midi.cpp) ---
    // Input slots of m_midiPorts are 0 to 99, output slots 100 to 199; in host mode slot 0 (100)
    // is the host's and port p uses slot p + 1 (100 + p + 1).
    static constexpr int kMidiOutSlots = 100;
    static constexpr int kHostMidiEvent = 1;
    static constexpr int kHostSysexEvent = 8;
    static constexpr int kNotifyMidiEvent = 1;
    static constexpr int kNotifyDelay = 4;
    // A short message from input port `port` (channel 0 to 15 as read from the status byte), on
    // the MIDI dispatch thread: out of the MIDI In component registered for the port.
    void OnMidiIn(short port, short status, short channel, short data1, short data2);
    void OnMidiInSysex(short port, const BYTE* bytes, int length, int unused);
    void SendHostEvent(int status, int channel, int data1, int data2);
    void SendHostDelay(int delay);
    void SendHostMidi(short status, short channel, short data1, short data2, short port);
    void SendHostSysex(int port, const BYTE* bytes, int length);

    // --- Load protocol and document services (load_protocol.cpp) ---
    // The engine's part of loading a schematic around the loader's own steps. Every exit path
    // ends silence, suspension and the raised change depth. Returns the top module now in the
    // root's contents (null when its record could not be read); error says what went wrong.
    CInstCustom* Load(CArchive& ar, ISchematicLoader& loader, CString& error);
    WORD NextSyncId();
    void ClearSyncIds();
    SchematicStats CollectStatistics(BYTE countModules, BYTE countComponents, BYTE countLinks,
                                     BYTE countWireless, BYTE countSynced, int unused = 0);
    CString GetDataFolder() const;

    // --- Fields ---
    std::list<CInst*> m_deviceComponents;
    CSamplePosition* m_pSamplePosition = nullptr;
    BYTE m_omitCodeText = 0;
    BYTE m_allocatingPolyOffsets = 0;
    // Set while the programs' own slots are laid out (the sections' and own programs' are done):
    // a stream component placed or reached then runs in a program's area.
    BYTE m_allocatingMainPrograms = 0;
    // Set while BuildAllPrograms compiles the outputs over its layout.
    BYTE m_buildingPrograms = 0;
    int m_layoutEnd = 0; // the end of the last layout: the size of each program's data area
    int m_polyLayoutId = -1; // the id of the last layout of the poly sections
    std::shared_ptr<const CStreamSchedule> m_buildSchedule; // while BuildAllPrograms runs
    std::vector<CInst*> m_streamSignature;                  // of the last full build's schedule
    // Set while a poly section's code is emitted (its voice groups' data is the code's area).
    BYTE m_compilingPolySection = 0;
    BYTE m_collectAfterLoad = 0;
    bool m_loadComplete = true; // false while Load reads a schematic
    std::list<CInst*> m_afterLoadList;
    BYTE m_panelOpen = 1;
    std::list<CInst*> m_vstEditorComponents;
    SynthCallback m_hostCallback = nullptr;
    intptr_t m_hostUserData = 0;
    // The host calls handed to the GUI thread; the destructor drops those still queued.
    std::shared_ptr<CHostCallGate> m_hostCalls;
    std::list<CInst*> m_mouseDragComponents;
    BYTE m_closing = 0;
    double m_positionStep = 0.0;
    std::list<CInst*> m_midiVoiceComponents;
    std::list<CInstPresetManager*> m_presetManagers;
    int m_builtCodeVersion = -1;
    int m_layoutId = -1; // the id of the last layout of every running program, -1 before any
    int m_checkedLayoutId = -1;
    BYTE m_checkingLayout = 0;
    BYTE m_layoutMissing = 0;
    std::list<CInstWirelessOut*> m_wirelessOutputs;
    IInvalidatable* m_pModalDialog = nullptr; // the open Custom Dialog
    std::atomic<BYTE> m_mute{0};
    CArray<CInst*> m_debugComponents;
    BYTE m_hasDebugComponents = 0;
    CArray<CInst*> m_afterLoadComponents;
    CArray<CInst*> m_monoToFloats;
    CArray<CInst*> m_monoToGraphs;
    BYTE m_guiUpdatesEnabled = 1;
    CArray<CInst*> m_keyUpListeners;
    CArray<CInst*> m_keyDownListeners;
    std::atomic<int> m_sampleRate{44100}; // read by the audio callbacks
    CInst* m_pAsioIn = nullptr;
    CInst* m_pAsioOut = nullptr;
    CInst* m_pDirectSoundOut = nullptr;
    CInst* m_pDirectSoundIn = nullptr;
    static constexpr int kMidiPortSlots = 200;
    CInst* m_midiPorts[kMidiPortSlots] = {};
    int m_samplePosition = 0;
    int m_pluginSampleCounter = 0;
    CArray<CInst*> m_polyDisplays;
    CBlockHooks m_blockHooks;
    CArray<CInst*> m_voiceSources;
    CArray<CInst*> m_polyToMonos;
    // The lead cells of what the sections of several voice sources run (engine/poly).
    std::shared_ptr<void> m_keptLeads;
    CArray<CInst*> m_ownPrograms;
    std::list<CInst*> m_samplePosListeners;
    std::list<CInst*> m_sampleRateListeners;
    CSoundProcess* m_pSoundProcess = nullptr;
    static constexpr int kKeyStates = 256;
    BYTE m_keyState[kKeyStates] = {};
    CArray<CSoundProcess*> m_soundProcesses;
    // The trigger-id counter; the MIDI threads take ids too.
    std::atomic<int> m_codeVersion{0};
    std::atomic<int> m_privateWave{-2};
    CInst* m_pLeftOut = nullptr;
    CInst* m_pRightOut = nullptr;
    std::vector<CInst*> m_hostInputs;
    std::vector<CInst*> m_hostOutputs;
    std::vector<float*> m_hostOutputBuffers;
    CInstMidiExtIn* m_pMidiExtIn = nullptr;
    CInstXMidiIn* m_pKeyboardMidiIn = nullptr;
    CInstLog* m_pLog = nullptr;
    // Lock order: m_blockMutex (outer) before m_audioMutex (inner); the view and array locks
    // are taken alone, the view lock always inside the propagation lock.
    CMutex m_audioMutex{2, "audio", true};
    CMutex m_blockMutex{1, "block"};
    CMutex m_viewMutex{0, "view"};
    // The view lock as a modal loop gives it up with the propagation lock.
    CMutexInnerLock m_viewInner{m_viewMutex};
    CMutex m_arrayMutex{0, "array"};
    // Outputs triggered when the audio lock is let go (TriggerAfterUnlock); under that lock.
    std::vector<CInstOutput*> m_triggersAfterUnlock;
    BYTE* m_pCode = nullptr;
    BYTE* m_pInitCode = nullptr;
    int m_codeCapacity = 0;
    int m_initCodeCapacity = 0;
    CInstCustom* m_pRootModule = nullptr;
    CInstCustom* m_pCurrentModule = nullptr;
    CInst* m_pEntryComponent = nullptr;
    int m_entryVarBase = -1;
    IRuntimeView* m_pView = nullptr; // the schematic window that shows this engine
    // A change of saved data a component makes on the user's input asks the view first: false
    // while the schematic is being saved (the view says so).
    bool AllowsUserChange(CInst* component) { return !m_pView || m_pView->AllowsComponentChange(component); }
    CInst* m_pMouseCapture = nullptr;
    CInstCustom* m_pMouseModule = nullptr;
    BYTE m_suspendRecompile = 0;
    BYTE m_suspendReinitialise = 0;
    // While above 0 (inside a change bracket such as a preset change) redraw requests leave the
    // run-time view alone and front-panel redraws are dropped; read from any thread.
    std::atomic<int> m_changeDepth{0};
    // The program's window is shown; only plug-in mode looks at it.
    std::atomic<bool> m_windowShown{true};
    int m_programChangeDepth = 0;
    SynthCallback m_pluginCallback = nullptr;
    intptr_t m_pluginUserData = 0;
    CInstCustom* m_pExportModule = nullptr;
    CString m_exportName;
    int m_sendDepth = 0;
    BYTE m_suppressModuleFrames = 0;
    float m_cpuLoadMean = 0.0f;
    float m_cpuLoadSeconds = 0.0f;
    int m_cpuLoadBlocks = 0;
    float m_blockHookSeconds = 0.0f; // the hooks of the driver's block in progress (its thread)
    // The mean load of the last half second (audio thread writes, the CPU readout reads); -1: none.
    std::atomic<float> m_cpuLoad{-1.0f};
    CBitmapStore* m_pBitmaps = nullptr; // the bitmaps saved with the schematic
    BYTE m_useBitmapStore = 1;
    BYTE m_exporting = 0;
    BYTE m_codeSaveMode = 0;
    CLoadProgress* m_pLoadProgress = nullptr;
    CInst* m_pHostVoices = nullptr;
    CInst* m_pHostOut = nullptr;
    CInst* m_pHostIn = nullptr;
    WORD m_nextSyncId = 1;
    BYTE m_syncIdsWrapped = 0;
    BYTE m_viewDrawFlag = 0;

    // Editor-side fields.
    BYTE m_bIgnoreEditorInput = 0;      // redraw requests are dropped while set
    BYTE m_bPanelView = 0;     // the player shows the front panel
    BYTE m_bSkipPanelDraw = 0; // Module GUIs do not draw while a selection is dragged
    BYTE m_keepPanelImages = 0; // Module GUIs keep their cached panel images and do not render them
    BYTE m_singleRedraw = 0; // set while the window redraws one component: modules leave out badges
    IInvalidatable* m_pEditView = nullptr; // invalidated on every redraw request
    BYTE m_pendingFullRedraw = 0;
    std::list<CInst*> m_registeredComponents;

private:
    template <class T> static void AppendTo(std::list<T*>& list, T* c) {
        if (c)
            list.push_back(c);
    }
    template <class T> static void RemoveFrom(std::list<T*>& list, T* c) { list.remove(c); }

    // The root module's creation and destruction (a module of type 1 at (10, 10)).
    CInstCustom* NewRootModule();
    void DeleteRootModule(CInstCustom* root);
    void LeaveCurrentModule();
    void RunRedrawRequest(const RedrawRequest& request);
    // Draws what RequestRedraw queued; on the GUI thread, from its event loop.
    void RunQueuedRedraws();
    // The requests waiting for the GUI thread. A request for the whole view stands for all of
    // them; past kMaxQueuedRedraws distinct ones the queue becomes such a request.
    struct QueuedRedraws {
        std::mutex mutex;
        std::vector<RedrawRequest> requests;
        bool whole = false;
        bool wholeNavigator = false;
        bool posted = false;
    };
    static constexpr size_t kMaxQueuedRedraws = 64;
    QueuedRedraws m_queuedRedraws;
    // Cleared by the destructor; work posted to the GUI thread checks it first.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // The end has begun: the host's side is let go and the engine counts as ending.
    void BeginEnd();
    std::atomic<bool> m_endBegun{false};
    void SendKeyboardNote(WORD status, UINT code);
    // The root module's preset manager collects its parameters again; the host hears code 2.
    void UpdateHostPresets();
};
