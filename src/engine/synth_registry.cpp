// Role lists, their fan-outs and the computer keyboard as a note source.
#include <algorithm>

#include "engine/audio_lock.h"
#include "engine/component_calls.h"
#include "engine/engine_env.h"
#include "engine/midi_message.h"
#include "engine/synth.h"

namespace {

// Null and components already listed are dropped silently, so a component registered twice sits in
// the array once. One RemoveEvery call is then enough to undo any number of adds.
template <class T> void AddOnce(CArray<T>& a, T c) {
    if (c && a.Find(c) < 0)
        a.Add(c);
}

// Duplicates stay: a component added twice takes two places. Adds are not counted against
// removals, though, since RemoveEvery takes out both places at once.
template <class T> void AddDup(CArray<T>& a, T c) {
    if (c)
        a.Add(c);
}

template <class T> void RemoveEvery(CArray<T>& a, T c) {
    auto& v = a.vec();
    // std::remove moves the kept entries forward in their old order and erase cuts off the
    // leftover tail. A value that is not listed changes nothing.
    v.erase(std::remove(v.begin(), v.end(), c), v.end());
}

// Takes out a single entry, so a component pushed twice needs two calls. False means it was not
// listed.
template <class T> bool RemoveFirst(std::vector<T>& v, T c) {
    auto it = std::find(v.begin(), v.end(), c);
    if (it == v.end())
        return false;
    v.erase(it);
    return true;
}

// True means only that c was not null; a component already in the list is appended again.
template <class T> bool ListAdd(std::list<T*>& l, T* c) {
    if (!c)
        return false;
    l.push_back(c);
    return true;
}

// Erases every entry equal to c. The result is true for a non-null c even when the list did not
// hold it.
template <class T> bool ListRemove(std::list<T*>& l, T* c) {
    if (!c)
        return false;
    l.remove(c);
    return true;
}

// Walks a copy: a member may leave or join the list from its own call.
template <class T, class F> void ForEachIn(const std::list<T*>& l, F f) {
    // A member that leaves during the walk is still called if its turn has not come, so it must
    // stay alive until the walk ends. One that joins waits for the next walk.
    std::list<T*> copy(l);
    for (T* c : copy)
        f(c);
}

// PC keyboard: set-1 scan code of a US layout -> MIDI note.
struct KeyNote {
    int scanCode;
    int note;
};
// The notes run from 48 to 72 without a gap and no scan code occurs twice, so the first match in
// NoteForKey is the only one.
constexpr KeyNote kPcKeyboardNotes[] = {
    {44, 48}, {31, 49}, {45, 50}, {32, 51}, {46, 52}, {47, 53}, {34, 54}, {48, 55}, {35, 56},
    {49, 57}, {36, 58}, {50, 59}, {16, 60}, {3, 61},  {17, 62}, {4, 63},  {18, 64}, {19, 65},
    {6, 66},  {20, 67}, {7, 68},  {21, 69}, {8, 70},  {22, 71}, {23, 72},
};

// Passing does not promise a note: '9' gets through, but its scan code 10 has no row in
// kPcKeyboardNotes. The ranges leave out '0', '1', '4', 'L', 'O' and 'P'.
bool PassesKeyFilter(UINT code) {
    return (code >= 0x32 && code <= 0x33) || (code >= 0x35 && code <= 0x4B) || (code >= 0x4D && code <= 0x4E) ||
           (code >= 0x51 && code <= 0x5A);
}

// Virtual-key code -> set-1 scan code (US layout) for the keys the filter lets through.
UINT MapVirtualKeyToScanCode(UINT code) {
    static const BYTE kDigits[10] = {11, 2, 3, 4, 5, 6, 7, 8, 9, 10}; // '0'..'9'
    static const BYTE kLetters[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                      49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44}; // 'A'..'Z'
    if (code >= '0' && code <= '9')
        return kDigits[code - '0'];
    if (code >= 'A' && code <= 'Z')
        return kLetters[code - 'A'];
    // Codes 0x3A to 0x40 pass the filter but are neither digits nor letters. Zero matches no row
    // of the note table, so they end as "no note".
    return 0;
}

// Returns -1 for a key without a note. For example 'Q' (0x51) passes the filter, maps to scan code
// 16 and gives note 60.
int NoteForKey(UINT code) {
    if (!PassesKeyFilter(code))
        return -1;
    UINT scan = MapVirtualKeyToScanCode(code);
    for (const KeyNote& k : kPcKeyboardNotes) {
        if (UINT(k.scanCode) == scan)
            return k.note;
    }
    return -1;
}

} // namespace

void CSynth::AddVoiceSource(CInst* c) { AddOnce(m_voiceSources, c); }
void CSynth::RemoveVoiceSource(CInst* c) { RemoveEvery(m_voiceSources, c); }
bool CSynth::IsVoiceSource(CInst* c) const { return c && m_voiceSources.Find(c) >= 0; }
void CSynth::AddPolyToMono(CInst* c) { AddOnce(m_polyToMonos, c); }
void CSynth::RemovePolyToMono(CInst* c) { RemoveEvery(m_polyToMonos, c); }
void CSynth::AddOwnProgram(CInst* c) { AddOnce(m_ownPrograms, c); }
void CSynth::RemoveOwnProgram(CInst* c) { RemoveEvery(m_ownPrograms, c); }
void CSynth::AddKeyDownListener(CInst* c) { AddOnce(m_keyDownListeners, c); }
void CSynth::RemoveKeyDownListener(CInst* c) { RemoveEvery(m_keyDownListeners, c); }
void CSynth::AddKeyUpListener(CInst* c) { AddOnce(m_keyUpListeners, c); }
void CSynth::RemoveKeyUpListener(CInst* c) { RemoveEvery(m_keyUpListeners, c); }
void CSynth::AddMonoToFloat(CInst* c) { AddOnce(m_monoToFloats, c); }
void CSynth::RemoveMonoToFloat(CInst* c) { RemoveEvery(m_monoToFloats, c); }
void CSynth::AddMonoToGraph(CInst* c) { AddOnce(m_monoToGraphs, c); }
void CSynth::RemoveMonoToGraph(CInst* c) { RemoveEvery(m_monoToGraphs, c); }

void CSynth::AddDebugComponent(CInst* c) {
    AddOnce(m_debugComponents, c);
    // Tested after the add instead of being set outright, because a null c on an empty list must
    // leave the flag as it was.
    if (!m_debugComponents.IsEmpty())
        m_hasDebugComponents = 1;
}

void CSynth::RemoveDebugComponent(CInst* c) {
    RemoveEvery(m_debugComponents, c);
    // The flag drops only when the last component has gone.
    if (m_debugComponents.IsEmpty())
        m_hasDebugComponents = 0;
}

void CSynth::AddPolyDisplay(CInst* c) {
    // Held until the function returns, since adding can move the array's storage while another
    // holder of this lock would be reading it.
    CAudioLock lock(this);
    AddDup(m_polyDisplays, c);
}

void CSynth::RemovePolyDisplay(CInst* c) {
    CAudioLock lock(this);
    RemoveEvery(m_polyDisplays, c);
}

void CSynth::AddBlockHook(CInst* c) { m_blockHooks.Add(c); }

bool CSynth::RemoveBlockHook(CInst* c) { return m_blockHooks.Remove(c); }

void CSynth::AddSoundProcess(CSoundProcess* p) {
    CAudioLock lock(this);
    AddDup(m_soundProcesses, p);
}

void CSynth::RemoveSoundProcess(CSoundProcess* p) {
    CAudioLock lock(this);
    RemoveEvery(m_soundProcesses, p);
}

bool CSynth::AddPresetManager(CInstPresetManager* m) { return ListAdd(m_presetManagers, m); }
bool CSynth::RemovePresetManager(CInstPresetManager* m) { return ListRemove(m_presetManagers, m); }
bool CSynth::AddSamplePosListener(CInst* c) { return ListAdd(m_samplePosListeners, c); }
bool CSynth::RemoveSamplePosListener(CInst* c) { return ListRemove(m_samplePosListeners, c); }
bool CSynth::AddSampleRateListener(CInst* c) { return ListAdd(m_sampleRateListeners, c); }
bool CSynth::RemoveSampleRateListener(CInst* c) { return ListRemove(m_sampleRateListeners, c); }

void CSynth::AddVstInput(CInst* c) {
    if (c)
        m_hostInputs.push_back(c);
}

// Entries behind the removed one move down a place, so their indexes change.
bool CSynth::RemoveVstInput(CInst* c) {
    CAudioLock lock(this);
    return RemoveFirst(m_hostInputs, c);
}

void CSynth::AddMonoExtOut(CInst* c) {
    if (c)
        m_hostOutputs.push_back(c);
}

bool CSynth::RemoveMonoExtOut(CInst* c) {
    CAudioLock lock(this);
    return RemoveFirst(m_hostOutputs, c);
}

void CSynth::AddAfterLoadComponent(CInst* c) { AddDup(m_afterLoadComponents, c); }
void CSynth::RemoveAfterLoadComponent(CInst* c) { RemoveEvery(m_afterLoadComponents, c); }

void CSynth::AddToAfterLoadList(CInst* c) {
    // Outside a collecting phase the component is dropped silently. This list is separate from
    // m_afterLoadComponents, which FireAfterLoadComponents walks.
    if (c && m_collectAfterLoad)
        m_afterLoadList.push_back(c);
}

void CSynth::FireAfterLoadComponents() {
    auto fire = EngineComponentCalls().fireAfterLoad;
    for (int i = 0; fire && i < m_afterLoadComponents.GetSize(); ++i)
        fire(m_afterLoadComponents[i]);
}

void CSynth::NotifyPresetManagers() {
    // A counter, not a flag: if an update leads back into this method, the inner exit leaves the
    // depth above zero until the outer walk is done.
    ++m_changeDepth;
    if (auto update = EngineComponentCalls().presetManagerUpdate)
        ForEachIn(m_presetManagers, update);
    --m_changeDepth;
}

void CSynth::RelinkWirelessOutputs() {
    if (auto resolve = EngineComponentCalls().wirelessResolveSavedReceivers)
        ForEachIn(m_wirelessOutputs, resolve);
}

void CSynth::RelinkWireless() {
    const CEngineComponentCalls& calls = EngineComponentCalls();
    CAudioLock lock(this);
    // Two full passes under one lock: every output is detached before the first is relinked, so no
    // relink runs while a later output still waits to be detached.
    if (calls.wirelessDetachReceivers)
        ForEachIn(m_wirelessOutputs, calls.wirelessDetachReceivers);
    if (calls.wirelessRelink)
        ForEachIn(m_wirelessOutputs, calls.wirelessRelink);
}

void CSynth::TogglePcKeyboard() {
    auto toggle = EngineComponentCalls().toggleOption;
    if (m_pKeyboardMidiIn && toggle)
        toggle(m_pKeyboardMidiIn, 0);
}

void CSynth::SendKeyboardNote(WORD status, UINT code) {
    if (!m_pMidiExtIn && !m_pKeyboardMidiIn)
        return;
    int note = NoteForKey(code);
    if (note < 0)
        return;
    const CEngineComponentCalls& calls = EngineComponentCalls();
    CMidiMessage message;
    message.status = status;
    message.channel = short(GetPcKeyboardMidiChannel());
    message.data1 = WORD(note);
    // Sent with note-on and note-off alike. It must not be 0 for a note-on, which MIDI receivers
    // take as a note-off.
    message.data2 = 127;
    message.sysex = nullptr;
    message.sysexLength = 0;
    message.port = -1;
    if (m_pMidiExtIn) {
        int id = NextTriggerId();
        if (calls.midiExtInSend)
            calls.midiExtInSend(m_pMidiExtIn, id, &message);
    }
    if (m_pKeyboardMidiIn && calls.xMidiInSend) {
        // Copied after the first send, so this component gets a message struct of its own.
        CMidiMessage second = message;
        calls.xMidiInSend(m_pKeyboardMidiIn, &second);
    }
}

void CSynth::OnKeyDown(UINT code, UINT repeat, UINT flags) {
    // The walk re-reads the size: a listener may join or leave from its own call.
    if (auto keyDown = EngineComponentCalls().keyDown) {
        for (int i = 0; i < m_keyDownListeners.GetSize(); ++i)
            keyDown(m_keyDownListeners[i], int(code), int(repeat), int(flags));
    }
    // In these modes the listeners above have had the key, but no note is sent and the key state
    // stays untouched.
    if (IsPluginMode() || g_hostMode)
        return;
    // Codes past the key-state table reach the listeners only.
    if (code >= UINT(kKeyStates) || m_keyState[code])
        return;
    // Holding a key makes the system repeat the key-down; this mark lets only the first one send a
    // note-on until OnKeyUp clears it.
    m_keyState[code] = 1;
    SendKeyboardNote(0x90, code);
}

void CSynth::OnKeyUp(UINT code, UINT repeat, UINT flags) {
    if (auto keyUp = EngineComponentCalls().keyUp) {
        for (int i = 0; i < m_keyUpListeners.GetSize(); ++i)
            keyUp(m_keyUpListeners[i], int(code), int(repeat), int(flags));
    }
    if (IsPluginMode() || g_hostMode)
        return;
    // A release without a recorded press sends nothing, for instance when the press arrived in a
    // mode that returned early.
    if (code >= UINT(kKeyStates) || !m_keyState[code])
        return;
    // The note is worked out again from the code. The tables are constant, so 'Z' gives 48 here
    // just as it did on the press.
    SendKeyboardNote(0x80, code);
    m_keyState[code] = 0;
}
