/*
 * Carries the host's tempo, time signature, play state and similar values into a schematic by two
 * routes. Stream components generate a program that reads a shared float straight from the arena,
 * so they need no notice of a change. Float and Boolean components sit in listener lists; the
 * SetHost functions compare, store the new value and then trigger or mark the listeners. The
 * editor's open state is kept per engine, while the other host values are shared by the whole
 * process. Timing Info keeps its own copies, and the controller and delay components send data the
 * other way, to the host.
 */
#include "io/audio_midi/host/host_info.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <new>

#include "asm/code.h"
#include "engine/engine_env.h"
#include "engine/sound_process.h"
#include "engine/synth.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "platform/arena/arena.h"
#include "platform/base/archive.h"

namespace {

// The values live in the arena because generated programs hold their addresses as 32-bit
// constants. Failure throws, since GetHostValues dereferences the pointer without a check.
HostValues* NewHostValues() {
    void* p = ArenaAlloc(sizeof(HostValues));
    if (!p)
        throw std::bad_alloc();
    return new (p) HostValues{120.0f, 4.0f, 4.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
}

struct EditorState {
    BYTE open = 0;
    std::list<CInst*> listeners;
};
// Built on first use, so it does not depend on the order of static initialisation. References to a
// map entry stay valid while other entries are added or erased.
std::map<CSynth*, EditorState>& EditorStates() {
    static std::map<CSynth*, EditorState> states;
    return states;
}

// Refuses duplicates, so a constructor and a later Register can both join and the component is
// still triggered once per change.
void JoinList(std::list<CInst*>& list, CInst* c) {
    if (std::find(list.begin(), list.end(), c) == list.end())
        list.push_back(c);
}
void LeaveList(std::list<CInst*>& list, CInst* c) { list.remove(c); }

// Every listener sends the given outputs with one trigger id taken from the first.
void SendAll(const std::list<CInst*>& listeners, std::initializer_list<int> outputs) {
    if (listeners.empty())
        return;
    const int id = listeners.front()->NextTriggerId();
    // Walks a copy, because a trigger can run code that joins or leaves the list during the loop.
    for (CInst* c : std::list<CInst*>(listeners)) {
        for (int out : outputs) {
            if (CInstOutput* o = c->GetOutput(out))
                o->L2R_TriggerId(id);
        }
    }
}

void SendHostOutput(CInst* c, int out) {
    if (CInstOutput* o = c->GetOutput(out))
        o->L2R_TriggerId(c->NextTriggerId());
}

// Loads the value once and stores it in all four lanes; the last store pops it, so the
// floating-point stack ends as it began. The address is fixed when the text is built, but the
// value is read at each run.
CString FourLanes(const float* value, int out) {
    return CString::Formatted("mov eax,%d;fld [eax];fst out%d[0];fst out%d[1];fst out%d[2];fstp out%d[3];",
                              int(Addr32(value)), out, out, out, out);
}

const char* const kTempoHelp = "Outputs the current song's tempo when your VST is used within a host";

} // namespace

HostValues& GetHostValues() {
    // Allocated once and kept, because programs already built go on reading these addresses.
    static HostValues* values = NewHostValues();
    return *values;
}

std::list<CInst*>& TempoListeners() {
    static std::list<CInst*> l;
    return l;
}
std::list<CInst*>& TimeSigListeners() {
    static std::list<CInst*> l;
    return l;
}
std::list<CInst*>& PlayingListeners() {
    static std::list<CInst*> l;
    return l;
}
std::list<CInst*>& OfflineListeners() {
    static std::list<CInst*> l;
    return l;
}
std::list<CInst*>& SampleRateValueListeners() {
    static std::list<CInst*> l;
    return l;
}
std::list<CInst*>& TimingInfoListeners() {
    static std::list<CInst*> l;
    return l;
}
// Indexing the map creates an entry for an engine that has none, so code that only asks, like
// GetHostEditorOpen, uses find instead.
std::list<CInst*>& EditorOpenListeners(CSynth* synth) { return EditorStates()[synth].listeners; }

BYTE GetHostEditorOpen(CSynth* synth) {
    auto it = EditorStates().find(synth);
    return it == EditorStates().end() ? 0 : it->second.open;
}

void SetHostTempo(float tempo) {
    HostValues& v = GetHostValues();
    // The comparison must come before the store, and the triggers after it, so that a listener
    // reading the value while triggered gets the new one.
    const bool send = tempo != v.tempo && !TempoListeners().empty();
    v.tempo = tempo;
    if (send)
        SendAll(TempoListeners(), {0});
}

void SetHostOffline(float offline) {
    HostValues& v = GetHostValues();
    const bool send = offline != v.offline && !OfflineListeners().empty();
    v.offline = offline;
    if (send)
        SendAll(OfflineListeners(), {0});
}

void SetHostTimeSignature(float numerator, float denominator) {
    HostValues& v = GetHostValues();
    // A change of either number sends both outputs: going from 4/4 to 3/4 triggers output 1 as
    // well as output 0.
    const bool changed = numerator != v.timeSigNumerator || denominator != v.timeSigDenominator;
    const bool send = changed && !TimeSigListeners().empty();
    v.timeSigNumerator = numerator;
    v.timeSigDenominator = denominator;
    if (send)
        SendAll(TimeSigListeners(), {0, 1});
}

void SetHostPlaying(float playing) {
    HostValues& v = GetHostValues();
    const bool send = playing != v.playing && !PlayingListeners().empty();
    v.playing = playing;
    if (!send)
        return;
    // Nothing is sent from here: the components are only marked, and SendTick triggers them on the
    // next tick. Several changes between two ticks therefore give one trigger. The cast relies on
    // only CInstIsPlayingBool objects joining this list.
    for (CInst* c : PlayingListeners())
        static_cast<CInstIsPlayingBool*>(c)->m_marked = 1;
}

void SetHostEditorOpen(CSynth* synth, BYTE open) {
    if (!synth)
        return;
    // Creates the entry if needed, so the open flag is remembered even before a listener exists.
    EditorState& state = EditorStates()[synth];
    const bool send = open != state.open && !state.listeners.empty();
    state.open = open;
    if (send)
        SendAll(state.listeners, {0});
}

void SetHostTimingInfo(float sampleRate, float tempo, int playing, int) {
    // No comparison here: each component checks the values against its own copies in Update. The
    // cast relies on only CInstTimeInfo objects joining this list. The last argument is ignored.
    for (CInst* c : std::list<CInst*>(TimingInfoListeners()))
        static_cast<CInstTimeInfo*>(c)->Update(sampleRate, tempo, playing);
}

// ---- Stream values ---------------------------------------------------------------------------

HostStreamCounts& GetHostStreamCounts() {
    static HostStreamCounts counts;
    return counts;
}

CInstHostValueStream::CInstHostValueStream(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y,
                                           const float* first, const float* second, int* users)
    : CInstDynBase2(synth, parent, symbol, x, y), m_pUsers(users) {
    // Counted before the early return, so the destructor's decrement always has its match, even
    // for a component that built no program.
    if (m_pUsers)
        ++*m_pUsers;
    if (!GetSynth() || !first)
        return;
    // The first value goes to output 0 and the optional second one to output 1, each on four
    // lanes.
    m_codeText = FourLanes(first, 0);
    if (second)
        m_codeText += FourLanes(second, 1);
    BuildCode();
}

CInstHostValueStream::~CInstHostValueStream() {
    if (m_pUsers)
        --*m_pUsers;
}

CInstTempo::CInstTempo(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstHostValueStream(synth, parent, symbol, x, y, &GetHostValues().tempo, nullptr,
                           &GetHostStreamCounts().tempo) {}
CString CInstTempo::GetHelpText() { return kTempoHelp; }

CInstIsPlaying::CInstIsPlaying(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstHostValueStream(synth, parent, symbol, x, y, &GetHostValues().playing, nullptr,
                           &GetHostStreamCounts().playing) {}

// The only class here that passes a second value: numerator on output 0, denominator on output 1.
CInstTimeSignature::CInstTimeSignature(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstHostValueStream(synth, parent, symbol, x, y, &GetHostValues().timeSigNumerator,
                           &GetHostValues().timeSigDenominator, &GetHostStreamCounts().timeSignature) {}

CInstBarStartPos::CInstBarStartPos(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstHostValueStream(synth, parent, symbol, x, y, &GetHostValues().barStart, nullptr,
                           &GetHostStreamCounts().barStart) {}

namespace {
// Without an engine or a record the result is null; the PPQ component then passes two null
// pointers, and the base class neither builds a program nor counts a user.
CSamplePosition* SongPositionOf(CSynth* synth) { return synth ? synth->m_pSamplePosition : nullptr; }
} // namespace

// The engine's record (float first) is read by the code and counts its readers.
CInstPPQPos::CInstPPQPos(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstHostValueStream(synth, parent, symbol, x, y,
                           SongPositionOf(synth) ? &SongPositionOf(synth)->m_position : nullptr, nullptr,
                           SongPositionOf(synth) ? &SongPositionOf(synth)->m_users : nullptr) {}

CInstSamplePos::CInstSamplePos(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDynBase2(synth, parent, symbol, x, y) {
    void* p = ArenaAlloc(sizeof(Cells));
    // source holds the address of the position, not the position itself. The program follows it at
    // each run, so another sound process can be chosen by changing this cell without a rebuild. It
    // starts at the shared zero value, so there is a valid address from the beginning.
    if (p)
        m_cells = new (p) Cells{Addr32(&GetHostValues().zero), 0.0f};
    CSynth* s = GetSynth();
    if (!s)
        return;
    if (m_cells) {
        // Loads the position through source, then the start offset, and subtracts: position 48000
        // with offset 1000 gives 47000 on all four lanes.
        m_codeText = CString::Formatted("mov eax,%d;mov eax,[eax];fld [eax];mov eax,%d;fld [eax];fsub;"
                                        "fst out0[0];fst out0[1];fst out0[2];fstp out0[3];",
                                        int(Addr32(&m_cells->source)), int(Addr32(&m_cells->startOffset)));
        BuildCode();
    }
    s->AddSamplePosListener(this);
    UpdateSamplePosition();
}

CInstSamplePos::~CInstSamplePos() {
    if (CSynth* s = GetSynth(); s && !s->m_closing)
        s->RemoveSamplePosListener(this);
    // The program reads the cells, so it is deleted before they are freed.
    delete m_pCode;
    m_pCode = nullptr;
    ArenaFree(m_cells);
}

void CInstSamplePos::UpdateSamplePosition() {
    if (!m_cells)
        return;
    CSynth* s = GetSynth();
    CSoundProcess* process = s ? s->GetActiveSoundProcess() : nullptr;
    BYTE* data = process ? process->GetData() : nullptr;
    // Falls back to the shared zero value when there is no active process or it has no data, so
    // the program never follows a null address.
    m_cells->source = data ? Addr32(data + kSamplePositionOffset) : Addr32(&GetHostValues().zero);
}

void CInstSamplePos::L2R_TriggerId(int, int) {
    // A trigger on any input makes the engine's current sample position the new zero point.
    if (CSynth* s = GetSynth(); s && m_cells)
        m_cells->startOffset = float(s->m_samplePosition);
}

void CInstSamplePos::Disconnect() {
    CInstDynBase2::Disconnect();
    if (CSynth* s = GetSynth())
        s->RemoveSamplePosListener(this);
    // Once off the engine's list this component no longer hears of a change of process, so source
    // must not keep pointing into process data.
    if (m_cells)
        m_cells->source = Addr32(&GetHostValues().zero);
}

void CInstSamplePos::Reconnect() {
    CInstDynBase2::Reconnect();
    if (CSynth* s = GetSynth())
        s->AddSamplePosListener(this);
    UpdateSamplePosition();
}

// ---- Float and Boolean values ------------------------------------------------------------

CInstTempoFloat::CInstTempoFloat(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {
    Register();
}
CInstTempoFloat::~CInstTempoFloat() { LeaveList(TempoListeners(), this); }
CString CInstTempoFloat::GetHelpText() { return kTempoHelp; }
void CInstTempoFloat::Register() {
    // Joins only with an engine, unlike the time signature and offline components, which join
    // regardless.
    if (GetSynth())
        JoinList(TempoListeners(), this);
}
void CInstTempoFloat::Unregister() { LeaveList(TempoListeners(), this); }

CInstIsPlayingBool::CInstIsPlayingBool(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstTicker100(synth, parent, symbol, x, y, "Is Playing",
                     "When your VST is used within a host this component will output 1.0 when the host is "
                     "playing and 0.0 otherwise",
                     g_ticker100) {
    JoinList(PlayingListeners(), this);
}
CInstIsPlayingBool::~CInstIsPlayingBool() { LeaveList(PlayingListeners(), this); }
void CInstIsPlayingBool::Register() {
    // Needs both memberships: the list lets SetHostPlaying mark the component, and the ticker base
    // class delivers the tick that sends the mark on.
    JoinList(PlayingListeners(), this);
    CInstTicker100::Register();
}
void CInstIsPlayingBool::Unregister() {
    LeaveList(PlayingListeners(), this);
    CInstTicker100::Unregister();
}
void CInstIsPlayingBool::SendTick() {
    if (!m_marked || !GetSynth())
        return;
    // Cleared before sending, so a change that arrives during the trigger marks the component
    // again for the next tick.
    m_marked = 0;
    SendHostOutput(this, 0);
}

CInstTimeSignatureFloat::CInstTimeSignatureFloat(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x,
                                                 BYTE y)
    : CInst(synth, parent, symbol, x, y) {
    Register();
}
CInstTimeSignatureFloat::~CInstTimeSignatureFloat() { LeaveList(TimeSigListeners(), this); }
void CInstTimeSignatureFloat::Register() { JoinList(TimeSigListeners(), this); }
void CInstTimeSignatureFloat::Unregister() { LeaveList(TimeSigListeners(), this); }

CInstOfflineMode::CInstOfflineMode(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {
    Register();
}
CInstOfflineMode::~CInstOfflineMode() { LeaveList(OfflineListeners(), this); }
void CInstOfflineMode::Register() { JoinList(OfflineListeners(), this); }
void CInstOfflineMode::Unregister() { LeaveList(OfflineListeners(), this); }

CInstVSTEditorOpen::CInstVSTEditorOpen(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {
    Register();
}
CInstVSTEditorOpen::~CInstVSTEditorOpen() { Unregister(); }
void CInstVSTEditorOpen::Register() {
    if (CSynth* s = GetSynth())
        JoinList(EditorOpenListeners(s), this);
}
void CInstVSTEditorOpen::Unregister() {
    CSynth* s = GetSynth();
    // Uses find so that leaving does not create an entry for an engine that has none.
    auto it = EditorStates().find(s);
    if (it == EditorStates().end())
        return;
    LeaveList(it->second.listeners, this);
    // The entry goes with its last listener, but only while the editor is closed. An erased entry
    // reads as 0, the same as closed, so nothing is lost; an open state has to be kept for
    // listeners that join later.
    if (it->second.listeners.empty() && !it->second.open)
        EditorStates().erase(it);
}

CInstSampleRate::CInstSampleRate(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {
    Register();
}
CInstSampleRate::~CInstSampleRate() {
    LeaveList(SampleRateValueListeners(), this);
    if (CSynth* s = GetSynth(); s && !s->m_closing)
        s->RemoveSampleRateListener(this);
}
void CInstSampleRate::Register() {
    JoinList(SampleRateValueListeners(), this);
    if (CSynth* s = GetSynth()) {
        // Removed first so that a repeated Register does not leave it on the engine's list twice.
        s->RemoveSampleRateListener(this);
        s->AddSampleRateListener(this);
    }
    SampleRateChanged();
}
void CInstSampleRate::Unregister() {
    LeaveList(SampleRateValueListeners(), this);
    if (CSynth* s = GetSynth())
        s->RemoveSampleRateListener(this);
}
void CInstSampleRate::SampleRateChanged() {
    CSynth* s = GetSynth();
    if (!s)
        return;
    // The shared rate is stored before output 0 is triggered, so whatever reads it in response
    // finds the new value.
    GetHostValues().sampleRate = float(s->GetSampleRate());
    SendHostOutput(this, 0);
}

// ---- Timing Info ---------------------------------------------------------------------------

CInstTimeInfo::CInstTimeInfo(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {
    if (CSynth* s = GetSynth()) {
        // Takes the rate without triggering; Register later calls SampleRateChanged, which sends
        // only if the rate has changed since.
        m_infoSampleRate = float(s->GetSampleRate());
        s->AddSampleRateListener(this);
    }
    JoinList(TimingInfoListeners(), this);
}
CInstTimeInfo::~CInstTimeInfo() {
    LeaveList(TimingInfoListeners(), this);
    if (CSynth* s = GetSynth(); s && !s->m_closing)
        s->RemoveSampleRateListener(this);
}
void CInstTimeInfo::Register() {
    JoinList(TimingInfoListeners(), this);
    if (CSynth* s = GetSynth()) {
        s->RemoveSampleRateListener(this);
        s->AddSampleRateListener(this);
    }
    SampleRateChanged();
}
void CInstTimeInfo::Unregister() {
    LeaveList(TimingInfoListeners(), this);
    if (CSynth* s = GetSynth())
        s->RemoveSampleRateListener(this);
}
float CInstTimeInfo::R2L_GetFloat(int, int out) {
    switch (out) {
    case 0:
        return m_infoSampleRate;
    case 1:
        return m_infoTempo;
    case 2:
        return m_bInfoPlaying ? 1.0f : 0.0f;
    default:
        return 0.0f;
    }
}
void CInstTimeInfo::L2R_TriggerId(int id, int in) {
    // Input 0 replaces the stored tempo without triggering an output. A later Update with that
    // same tempo counts as no change.
    if (in == 0 && GetInputCount() > 0)
        m_infoTempo = GetInput(0)->R2L_GetFloat(id);
}
void CInstTimeInfo::SampleRateChanged() {
    if (CSynth* s = GetSynth())
        Update(float(s->GetSampleRate()), -1.0f, -1);
}
void CInstTimeInfo::Update(float rate, float tempo, int playing) {
    // Each value is compared, stored and sent on its own, and -1 skips it. With a stored rate of
    // 48000, Update(44100, -1, -1) triggers output 0 alone. The playing number is reduced to 0 or
    // 1 first, so going from 1 to 5 is no change.
    if (rate != -1.0f && rate != m_infoSampleRate) {
        m_infoSampleRate = rate;
        SendHostOutput(this, 0);
    }
    if (tempo != -1.0f && tempo != m_infoTempo) {
        m_infoTempo = tempo;
        SendHostOutput(this, 1);
    }
    if (playing != -1 && BYTE(playing > 0) != m_bInfoPlaying) {
        m_bInfoPlaying = BYTE(playing > 0);
        SendHostOutput(this, 2);
    }
}

// ---- Delay Compensation --------------------------------------------------------------------

void CInstVSTDelayCompensation::L2R_TriggerId(int id, int) {
    m_delay = GetInputCount() > 0 ? GetInput(0)->R2L_GetInt(id) : 0;
    // From now on GetDelay returns the stored value and does not ask the input.
    m_bDelaySet = 1;
    // Only an exported program reports the delay to the host; otherwise it is just stored.
    if (EngineIsExported()) {
        if (CSynth* s = GetSynth())
            s->SendHostDelay(m_delay);
    }
}

int CInstVSTDelayCompensation::GetDelay() {
    // Before the first trigger the input is read on each call, and the flag stays clear, so the
    // next call reads it again.
    if (!m_bDelaySet && GetInputCount() > 0)
        m_delay = GetInput(0)->R2L_GetInt(NextTriggerId());
    return m_delay;
}

// ---- Internal Controller -------------------------------------------------------------------

void CInstTPController::Publish(const CString& newName, const CString& oldName) {
    CSynth* s = GetSynth();
    if (!s)
        return;
    // The order is fixed: new name, old name, value, index. The callback gets the array itself and
    // may change it, and the last text is read back below.
    CString texts[4] = {newName, oldName, CString::Formatted("%f", double(m_controllerValue)),
                        CString::Formatted("%d", m_controllerIndex)};
    if (!s->m_hostCallback || !s->m_hostUserData)
        return;
    s->m_hostCallback(s->m_hostUserData, kHostControllerCode, texts);
    // The index returned by the host replaces the stored one: "7" gives 7, while text that is no
    // number gives 0. An answer of -1 also drops the name. Without a callback or its user data
    // this point is not reached and the index stays as it was.
    m_controllerIndex = std::atoi(texts[3].GetString());
    if (m_controllerIndex == -1)
        m_controllerName.Empty();
}

void CInstTPController::L2R_TriggerId(int id, int in) {
    if (in == 0 && GetInputCount() > 0) {
        // The old name is saved before the input overwrites it, since the host is told both. A
        // change of value passes the current name twice.
        const CString old = m_controllerName;
        m_controllerName = GetInput(0)->R2L_GetString(id);
        Publish(m_controllerName, old);
    } else if (in == 1 && GetInputCount() > 1) {
        m_controllerValue = GetInput(1)->R2L_GetFloat(id);
        Publish(m_controllerName, m_controllerName);
    }
}

void CInstTPController::AfterLoad() {
    const CString old = m_controllerName;
    // With fewer than two inputs neither is read, and the stored name and value are published as
    // they are.
    if (GetInputCount() > 1) {
        m_controllerName = GetInput(0)->R2L_GetString(NextTriggerId());
        m_controllerValue = GetInput(1)->R2L_GetFloat(NextTriggerId());
    }
    Publish(m_controllerName, old);
}

void CInstTPController::Register() {
    // An empty old name is passed, as there is no earlier name to replace.
    Publish(m_controllerName, CString());
}

// Only the index is stored; AfterLoad takes the name and the value from the inputs again.
void CInstTPController::SaveData(CArchive& ar) { ar << m_controllerIndex; }
void CInstTPController::LoadData(CArchive& ar, WORD) { ar >> m_controllerIndex; }

// ---- VST Plugin Info -----------------------------------------------------------------------

bool CInstVSTPluginInfo::Linked(int in) { return in < GetInputCount() && GetInput(in)->GetLinkCount() > 0; }
CString CInstVSTPluginInfo::Text(int in) {
    return in < GetInputCount() ? GetInput(in)->R2L_GetString(NextTriggerId()) : CString();
}
bool CInstVSTPluginInfo::HasType() { return Linked(0); }
bool CInstVSTPluginInfo::IsTypeZero() {
    // No inputs at all counts as type zero; HasType tells that case apart from a linked input that
    // gives 0.
    return GetInputCount() == 0 || GetInput(0)->R2L_GetInt(NextTriggerId()) == 0;
}
CString CInstVSTPluginInfo::GetVersionText() {
    // An unlinked input gives empty text rather than "0", while a linked 12 gives "12".
    return Linked(3) ? CString::Formatted("%d", GetInput(3)->R2L_GetInt(NextTriggerId())) : CString();
}
// Input 6 is the seventh, hence the test for more than six; with fewer inputs the answer is false.
bool CInstVSTPluginInfo::GetUseSse() { return GetInputCount() > 6 && GetInput(6)->R2L_GetBoolean(NextTriggerId()); }
bool CInstVSTPluginInfo::HasUseSse() { return Linked(6); }
