/*
 * Keeps the program count, the names and the current program, and drives the preset parameters
 * linked to output 0. Triggers at the inputs change this state and pass counts, program changes,
 * locks and saves on to the parameters, which keep the stored values themselves. SetCurrentProgram
 * brackets a program change with the engine's BeginChange and EndChange. CollectParameters lays
 * the parameters out in flat lists with one slot per value. The host calls address parameters by
 * slot, so the lists must be collected before those calls can reach anything.
 */
#include "components/routing/preset_manager.h"

#include <algorithm>
#include <cstring>

#include "components/routing/preset_array.h"
#include "components/routing/preset_base.h"
#include "components/routing/split_string.h"
#include "engine/component_calls.h"
#include "engine/synth.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/model_services.h"
#include "model/symbol.h"
#include "platform/base/archive.h"

namespace {
constexpr int kNProgsIn = 0, kProgIn = 1, kNameIn = 2, kLockIn = 3, kSaveIn = 4, kNamesIn = 5, kOptsIn = 6;
constexpr int kPresetOut = 0, kProgramOut = 1, kNameOut = 2, kNamesOut = 3, kBeforeOut = 4, kAfterOut = 5;
// Bits of the options input, which can be added: 5 turns off the mute and recompile arguments of a
// program change and leaves the voice argument on.
constexpr int kNoMute = 1, kNoKillVoices = 2, kNoRecompile = 4;
constexpr int kNameInputLength = 24;
constexpr int kHostNameLength = 24;
constexpr int kNotifyProgramsChanged = 3;
// Floats of the chunk buffer beyond this are not allocated.
constexpr size_t kMaxChunkFloats = size_t(1) << 26;

int TypeIdOf(CInst* c) {
    return c && c->m_pSymbol ? c->m_pSymbol->m_typeId : 0;
}

// A static inside the function exists from its first use, so the table can be set or read whatever
// the order in which globals are built.
ProgramChangerCalls& ChangerCalls() {
    static ProgramChangerCalls calls;
    return calls;
}

// An array counts once per entry, so an empty one counts 0. The other kinds count 1.
int EntriesOf(CInstPresetBase* p) {
    return TypeIdOf(p) == kPresetArrayTypeId ? static_cast<CInstPresetArray*>(p)->GetEntryCount() : 1;
}
} // namespace

CInstPresetManager::CInstPresetManager(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {
    // A new manager takes the module's pointer even if another one holds it, while Register fills
    // it only when it is empty.
    if (m_pParentInstCustom)
        m_pParentInstCustom->m_pPresetManager = this;
    Register();
    RegisterWithModule();
    RegisterWithSynth();
    // Made here, on the GUI thread, so that its joining the tick list never races a tick.
    if (synth && ChangerCalls().make)
        m_pProgramChanger = ChangerCalls().make(this);
}

CInstPresetManager::~CInstPresetManager() {
    // The changer was made with a pointer to this manager, so it is released first, and also while
    // the engine is closing.
    if (m_pProgramChanger && ChangerCalls().release)
        ChangerCalls().release(m_pProgramChanger);
    m_pProgramChanger = nullptr;
    if (IsEngineClosing())
        return;
    // The pointer may belong to a newer manager by now, and then it must stay.
    if (m_pParentInstCustom && m_pParentInstCustom->m_pPresetManager == this)
        m_pParentInstCustom->m_pPresetManager = nullptr;
    if (CSynth* synth = GetSynth())
        synth->RemovePresetManager(this);
    UnregisterFromModule();
}

CString CInstPresetManager::GetHelpText() {
    return "Drop this into a VST module to enable preset handling. You can set the number of presets and "
           "give each one a name.\nUse this component to control a set of Preset Parameter components";
}

// ---- Services --------------------------------------------------------------------------------

void CInstPresetManager::Register() {
    // Also after an undo of a delete: the module finds its manager again.
    if (m_pParentInstCustom && !m_pParentInstCustom->m_pPresetManager)
        m_pParentInstCustom->m_pPresetManager = this;
    if (CSynth* synth = GetSynth())
        synth->AddPresetManager(this);
    NotifyHostApplication();
}

void CInstPresetManager::Unregister() {
    if (m_pParentInstCustom && m_pParentInstCustom->m_pPresetManager == this)
        m_pParentInstCustom->m_pPresetManager = nullptr;
    if (CSynth* synth = GetSynth())
        synth->RemovePresetManager(this);
    NotifyHostApplication();
}

void CInstPresetManager::Disconnect() {
    CInst::Disconnect();
    UnregisterFromModule();
}

void CInstPresetManager::Reconnect() {
    CInst::Reconnect();
    RegisterWithModule();
}

void CInstPresetManager::NotifyHostApplication() {
    CSynth* synth = GetSynth();
    if (synth && !IsEngineClosing())
        synth->NotifyHost(kNotifyProgramsChanged);
}

// Slots are emptied and not removed, because the host's numbers and the indices kept in the
// parameters are positions in these lists. Forgetting B in A, B, B, C leaves C at position 3. Code
// that reads the lists must therefore expect null.
void CInstPresetManager::ForgetParameter(CInstPresetBase* parameter) {
    for (auto* list : {&m_stringParams, &m_presetParams, &m_automationParams})
        std::replace(list->begin(), list->end(), parameter, static_cast<CInstPresetBase*>(nullptr));
}

// ---- Helpers ---------------------------------------------------------------------------------

int CInstPresetManager::UsableCount() const {
    // Counts outside 1 to 9999 become 0 here, so loops and buffer sizes built on the result do
    // nothing, while m_programCount itself may hold the raw number.
    return m_programCount > 0 && m_programCount <= kMaxPrograms ? m_programCount : 0;
}

CString CInstPresetManager::DefaultName(int program) {
    CString name;
    // Programs are numbered from 0 inside and from 1 in the text, so program 0 is "Program 1".
    name.Format("Program %d", program + 1);
    return name;
}

void CInstPresetManager::StoreName(int program, const CString& name) {
    if (program < 0 || program >= kMaxPrograms)
        return;
    // The list grows to reach the program. Storing name 5 in a list of 3 leaves 3 and 4 empty, and
    // empty names are shown as default names.
    if (int(m_programNames.size()) <= program)
        m_programNames.resize(size_t(program) + 1);
    m_programNames[size_t(program)] = name;
}

void CInstPresetManager::SendOut(int out) {
    if (CInstOutput* output = GetOutput(out))
        output->L2R_TriggerId(NextTriggerId());
}

// The manager's own send: its id joins the inputs' memo.
void CInstPresetManager::SendOutStored(int out) {
    // When this trigger comes back to one of the inputs that share the memo, L2R_TriggerId knows
    // the id and drops it, which ends a feedback loop. SendOut leaves the memo alone.
    m_lastInputId = NextTriggerId();
    if (CInstOutput* output = GetOutput(out))
        output->L2R_TriggerId(m_lastInputId);
}

void CInstPresetManager::SendNames() {
    SendOut(kNameOut);
    SendOut(kNamesOut);
}

int CInstPresetManager::PullOptions() {
    CInstInput* opts = GetInput(kOptsIn);
    return opts ? opts->R2L_GetInt(NextTriggerId()) : 0;
}

// ---- Inputs ----------------------------------------------------------------------------------

void CInstPresetManager::L2R_TriggerId(int id, int in) {
    // The save input has a memo of its own, so a trigger that reaches both it and another input
    // acts on both. Among the other inputs, a repeated id acts once.
    int& memo = in == kSaveIn ? m_lastSaveId : m_lastInputId;
    if (id == memo)
        return;
    memo = id;
    CInstInput* input = GetInput(in);
    if (!input)
        return;
    CInstInput* lockIn = GetInput(kLockIn);
    const BYTE lock = lockIn && lockIn->R2L_GetBoolean(NextTriggerId()) ? 1 : 0;
    CInstOutput* presets = GetOutput(kPresetOut);
    CInstInput* nameIn = GetInput(kNameIn);
    const bool nameLinked = nameIn && nameIn->GetLinkCount() > 0;
    const bool linked = input->GetLinkCount() > 0;

    switch (in) {
    case kNProgsIn: {
        if (!linked)
            break;
        const int n = input->R2L_GetInt(NextTriggerId());
        const int old = m_programCount;
        // The number is kept even when it cannot be used, and the next one is compared with it.
        // Only a changed count from 1 to 9999 goes on to the names and parameters.
        m_programCount = n;
        if (n <= 0 || n > kMaxPrograms || n == old)
            break;
        // The list is never cut here, so a lower count keeps the names beyond it and a later
        // higher count shows them again.
        if (int(m_programNames.size()) < n)
            m_programNames.resize(size_t(n));
        for (int i = 0; i < n; ++i)
            if (m_programNames[size_t(i)].IsEmpty())
                m_programNames[size_t(i)] = DefaultName(i);
        const int previous = m_currentProgram;
        // With program 9 current, a new count of 4 moves to program 3.
        m_currentProgram = std::clamp(m_currentProgram, 0, n - 1);
        // The parameters are resized before the program change, so that the program selected next
        // exists in them.
        if (presets)
            presets->L2R_SetNProgs(n);
        if (m_currentProgram != previous)
            SetCurrentProgram(m_currentProgram, true, true);
        SendOut(kProgramOut);
        SendOut(kNameOut);
        SendOut(kNamesOut);
        break;
    }
    case kProgIn: {
        if (!linked)
            break;
        const int p = input->R2L_GetInt(NextTriggerId());
        // A number out of range is ignored, and the current number coming in again does not start
        // a program change.
        if (p >= 0 && p < m_programCount && p != m_currentProgram)
            SetCurrentProgram(p, true, true);
        break;
    }
    case kNameIn: {
        if (!linked)
            break;
        const CString name = input->R2L_GetString(NextTriggerId()).Left(kNameInputLength);
        if (m_currentProgram == -1)
            break;
        const bool changed = m_currentProgram >= 0 && m_currentProgram < int(m_programNames.size()) &&
                             m_programNames[size_t(m_currentProgram)] != name;
        StoreName(m_currentProgram, name);
        if (changed)
            SendNames();
        break;
    }
    case kLockIn:
        // Unlocking saves the live values and the name into the current program. This comes before
        // the parameters hear of the new lock state, and m_locked still holds the old one for the
        // test.
        if (!lock && m_locked) {
            if (presets)
                presets->L2R_SaveCurrentProg();
            if (nameLinked) {
                StoreName(m_currentProgram, nameIn->R2L_GetString(NextTriggerId()));
                SendNames();
            }
        }
        if (presets)
            presets->L2R_SetLock(lock);
        m_locked = lock;
        break;
    case kSaveIn:
        if (presets)
            presets->L2R_SaveCurrentProg();
        if (nameLinked) {
            const CString name = nameIn->R2L_GetString(NextTriggerId());
            const bool stored = m_currentProgram >= 0 && m_currentProgram < int(m_programNames.size());
            // Names go out only when the text is new, so repeated saves under the same name do not
            // trigger the name outputs.
            if (!stored || m_programNames[size_t(m_currentProgram)] != name) {
                StoreName(m_currentProgram, name);
                SendNames();
            }
        }
        break;
    case kNamesIn: {
        if (!linked)
            break;
        CStringArray pieces;
        SplitString(input->R2L_GetString(NextTriggerId()), &pieces, ",", false);
        // Piece k names program k, and programs beyond the last piece keep their names: "A,B"
        // changes programs 0 and 1 alone.
        for (int k = 0; k < pieces.GetSize(); ++k)
            StoreName(k, pieces[k]);
        SendNames();
        break;
    }
    default:
        break;
    }
    if (in == kNProgsIn || in == kProgIn || in == kNameIn || in == kNamesIn)
        NotifyHostApplication();
}

// ---- Program change ----------------------------------------------------------------------------

void CInstPresetManager::SetCurrentProgram(int program, bool notify, bool redraw) {
    // Passing -1 sends the current program again. Other numbers are not checked here, so their
    // range is up to the caller.
    if (program == -1)
        program = m_currentProgram;
    CSynth* synth = GetSynth();
    if (synth) {
        const int opts = PullOptions();
        synth->BeginChange(notify, (opts & kNoMute) == 0, (opts & kNoKillVoices) == 0);
    }
    // Set before the first trigger goes out, so a pull made from the Before output reads the new
    // number while the parameters have not yet been told.
    m_currentProgram = program;
    if (notify)
        SendOutStored(kBeforeOut);
    // The parameters switch before the program, name and After triggers, so what reacts to those
    // finds the new values.
    if (CInstOutput* presets = GetOutput(kPresetOut))
        presets->L2R_SetCurrentProg(program, 1);
    if (notify) {
        SendOutStored(kProgramOut);
        SendOutStored(kNameOut);
        // What reacts to the After trigger runs with audio stopped.
        if (synth) {
            synth->Lock();
            synth->m_suspendRecompile = 0;
        }
        SendOutStored(kAfterOut);
        if (synth)
            synth->Unlock();
    }
    if (synth) {
        // Pulled again and not reused, since the program change may have altered what feeds the
        // options input.
        const int opts = PullOptions();
        synth->EndChange(notify, redraw, (opts & kNoRecompile) == 0);
    }
}

void CInstPresetManager::UpdateProgramsFromInputs(bool afterLoad) {
    if (!GetSynth())
        return;
    // A count of 1 is looked up at the count input, and any other, such as a loaded 64, stays. A
    // missing or unlinked input that gives 0 leaves 1.
    if (m_programCount == 1) {
        CInstInput* count = GetInput(kNProgsIn);
        m_programCount = std::max(1, count ? count->R2L_GetInt(NextTriggerId()) : 0);
    }
    if (!UsableCount())
        return;
    CInstOutput* presets = GetOutput(kPresetOut);
    // As with a new count at the input, the size goes out before the program is selected. This
    // path sends no triggers and does not bracket the change, unlike SetCurrentProgram.
    if (presets)
        presets->L2R_SetNProgs(m_programCount);
    CInstInput* prog = GetInput(kProgIn);
    const int p = prog ? prog->R2L_GetInt(NextTriggerId()) : 0;
    if (p >= 0 && p < m_programCount) {
        m_currentProgram = p;
        // The flag is 0 after a load and 1 otherwise, the value that SetCurrentProgram passes.
        if (presets)
            presets->L2R_SetCurrentProg(p, afterLoad ? 0 : 1);
    }
}

// ---- Values answered ---------------------------------------------------------------------------

int CInstPresetManager::R2L_GetInt(int, int out) {
    return out == kPresetOut || out == kProgramOut ? m_currentProgram : 0;
}

CString CInstPresetManager::R2L_GetString(int, int out, int) {
    CString text;
    switch (out) {
    case kPresetOut:
        if (m_programCount <= 0)
            text = "PRESET no programs";
        else
            text.Format("PRESET prog=%d/%d total=%d", m_currentProgram, m_programCount - 1, m_programCount);
        // The number after the slash is the last program and not the count: the third of eight
        // reads "PRESET prog=2/7 total=8".
        break;
    case kNameOut:
        if (m_currentProgram >= 0 && m_currentProgram < int(m_programNames.size()))
            text = m_programNames[size_t(m_currentProgram)];
        break;
    case kNamesOut:
        // A count beyond the usable range lists the usable programs only.
        for (int i = 0; i < std::min(m_programCount, kMaxPrograms); ++i) {
            // Line breaks stand between names only, so the list does not end with an empty line.
            if (i > 0)
                text += "\r\n";
            const bool named = i < int(m_programNames.size()) && !m_programNames[size_t(i)].IsEmpty();
            text += named ? m_programNames[size_t(i)] : DefaultName(i);
        }
        break;
    default:
        break;
    }
    return text;
}

void CInstPresetManager::R2L_PresetChange(float, CInstPresetBase* sender, int) {
    if (!sender)
        return;
    // The index is negative when the parameter has no slot in the host's list, and then there is
    // nothing to report. The value sent is the one the sender answers for that slot, not the one
    // passed in.
    const int a = sender->GetAutomationIndex();
    if (a < 0)
        return;
    if (CSynth* synth = GetSynth())
        synth->SendHostPresetEvent(a, sender->GetValue(a));
}

void CInstPresetManager::OutputLinksChanged(int out) {
    CInst::OutputLinksChanged(out);
    // A parameter linked just now has missed the earlier messages, so the count and the lock are
    // sent again. The signal is the same for all links, and those that already know the count get
    // it once more.
    CInstOutput* presets = GetOutput(kPresetOut);
    if (!presets || presets->GetLinkCount() == 0)
        return;
    // A count that is sent nowhere else is not sent here either.
    if (UsableCount())
        presets->L2R_SetNProgs(m_programCount);
    presets->L2R_SetLock(m_locked);
}

void CInstPresetManager::AfterLoad() {
    UpdateProgramsFromInputs(true);
}

// ---- Host entry points -------------------------------------------------------------------------

void CInstPresetManager::CollectParameters() {
    // Building starts from empty lists, and the indices written into the parameters below are
    // positions in the new ones. Numbers taken from an earlier collection no longer apply.
    m_stringParams.clear();
    m_presetParams.clear();
    m_automationParams.clear();
    CPtrArray collected;
    if (CInstOutput* presets = GetOutput(kPresetOut))
        presets->L2R_GetPresetInsts(&collected);

    std::vector<CInstPresetBase*> working;
    for (int i = 0; i < collected.GetSize(); ++i) {
        auto* p = static_cast<CInstPresetBase*>(collected[i]);
        (p->IsString() ? m_stringParams : working).push_back(p);
    }
    // Each name is fetched once before the sort, so the comparisons work on fixed text and call no
    // component.
    std::vector<std::pair<CInstPresetBase*, CString>> sorted;
    for (CInstPresetBase* p : working)
        sorted.emplace_back(p, p->GetName(-1));
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        // The order number decides first, then the name byte by byte, and full ties keep the order
        // of collection. C with order 1, A with order 2 and B with order 1 become B, C, A.
        if (a.first->m_order != b.first->m_order)
            return a.first->m_order < b.first->m_order;
        return std::strcmp(a.second.GetString(), b.second.GetString()) < 0;
    });
    for (const auto& [p, name] : sorted) {
        const int entries = EntriesOf(p);
        const bool automated = p->CanBeAutomated();
        // An automated parameter gets preset slots even when it is not stored, so the preset list
        // covers the automation list as well.
        if (p->IsStoredInPresets() || automated) {
            p->m_presetIndex = int(m_presetParams.size());
            // The same pointer fills one slot per entry. An array of 3 after two single parameters
            // gets index 2 and slots 2 to 4, and the next parameter begins at 5.
            m_presetParams.insert(m_presetParams.end(), size_t(entries), p);
        }
        if (automated) {
            p->m_automationIndex = int(m_automationParams.size());
            m_automationParams.insert(m_automationParams.end(), size_t(entries), p);
        }
    }

    const size_t count = size_t(UsableCount());
    // The same size as in GetChunk, counted in floats: 8 for the 32 name bytes and 64 for the 256
    // bytes of a text. Ten slots, two strings and 128 programs give 18 * 128 + 2 * 128 * 64 =
    // 18688.
    const size_t floats = (m_presetParams.size() + 8) * count + m_stringParams.size() * count * 64;
    m_chunkTable.clear();
    m_chunkTable.shrink_to_fit();
    // A larger table stays empty, and GetChunk refuses the same sizes by its own test.
    if (floats <= kMaxChunkFloats)
        m_chunkTable.resize(floats);
}

int CInstPresetManager::CountParameters() {
    // Counts from the links as they are now and leaves the lists and indices alone, so the result
    // can differ from the last collection.
    CPtrArray collected;
    if (CInstOutput* presets = GetOutput(kPresetOut))
        presets->L2R_GetPresetInsts(&collected);
    int total = 0;
    for (int i = 0; i < collected.GetSize(); ++i) {
        auto* p = static_cast<CInstPresetBase*>(collected[i]);
        const int type = TypeIdOf(p);
        if ((type == kPresetParamTypeId || type == kPresetArrayTypeId) && p->CanBeAutomated())
            total += EntriesOf(p);
    }
    return total;
}

CInstPresetBase* CInstPresetManager::AutomationEntry(int n) const {
    // Null stands both for a number out of range and for a forgotten parameter. The callers then
    // answer 0 or an empty text. They pass the slot number on, from which an array can find its
    // entry.
    return n >= 0 && n < int(m_automationParams.size()) ? m_automationParams[size_t(n)] : nullptr;
}

float CInstPresetManager::GetParameter(int n) {
    CInstPresetBase* p = AutomationEntry(n);
    return p ? p->GetValue(n) : 0.0f;
}

void CInstPresetManager::SetParameter(int n, float value) {
    if (CInstPresetBase* p = AutomationEntry(n))
        p->SetValue(n, value);
}

CString CInstPresetManager::GetParameterName(int n) {
    CInstPresetBase* p = AutomationEntry(n);
    return p ? p->GetName(n) : CString();
}

CString CInstPresetManager::GetParameterDisplay(int n) {
    CInstPresetBase* p = AutomationEntry(n);
    return p ? p->GetDisplay(n) : CString();
}

CString CInstPresetManager::GetParameterLabel(int n) {
    CInstPresetBase* p = AutomationEntry(n);
    return p ? p->GetLabel(n) : CString();
}

bool CInstPresetManager::CanBeAutomated(int n) {
    CInstPresetBase* p = n >= 0 && n < int(m_presetParams.size()) ? m_presetParams[size_t(n)] : nullptr;
    return p && p->CanBeAutomated();
}

void CInstPresetManager::SetCurrentProgramName(CString name) {
    StoreName(m_currentProgram, name);
    SendNames();
}

CString CInstPresetManager::GetCurrentProgramName() {
    if (m_currentProgram >= 0 && m_currentProgram < int(m_programNames.size()) &&
        !m_programNames[size_t(m_currentProgram)].IsEmpty())
        return m_programNames[size_t(m_currentProgram)];
    return DefaultName(m_currentProgram);
}

bool CInstPresetManager::GetProgramNameIndexed(int, int n, char* buffer) {
    if (n < 0 || n >= m_programCount || !buffer)
        return false;
    const bool named = n < int(m_programNames.size()) && !m_programNames[size_t(n)].IsEmpty();
    const CString name = named ? m_programNames[size_t(n)] : DefaultName(n);
    // The buffer must hold 25 bytes. All are cleared and at most 24 characters copied, so the text
    // always ends with a zero.
    std::memset(buffer, 0, kHostNameLength + 1);
    std::memcpy(buffer, name.GetString(), std::min<size_t>(size_t(name.GetLength()), kHostNameLength));
    return true;
}

// ---- Record ------------------------------------------------------------------------------------

void CInstPresetManager::SaveData(CArchive& ar) {
    // Names beyond the program count are left out: 8 names with a count of 5 write 5. A negative
    // count writes none.
    const int names = std::max(0, std::min(m_programCount, int(m_programNames.size())));
    ar << names;
    for (int i = 0; i < names; ++i)
        ar << m_programNames[size_t(i)];
    // LoadData reads the fields in this order, so a change here needs the same change there.
    ar << m_locked << m_programCount;
}

void CInstPresetManager::LoadData(CArchive& ar, WORD version) {
    // Everything is read into locals and stored at the end, so an exception from a damaged record
    // leaves the manager as it was.
    int count = 0;
    ar >> count;
    if (count < 0 || count > kMaxPrograms)
        ThrowDamagedPresetRecord("program name count out of range");
    // Every name takes at least its length byte.
    ar.CheckAvailable(ULONGLONG(count));
    std::vector<CString> names(static_cast<size_t>(count));
    for (CString& name : names)
        ar >> name;
    // Records up to version 23 hold no lock byte and those below 64 no program count. The present
    // values then stay.
    BYTE locked = m_locked;
    if (version > 23)
        ar >> locked;
    int programs = m_programCount;
    if (version >= 64)
        ar >> programs;
    m_programNames = std::move(names);
    m_locked = locked;
    m_programCount = programs;
}

// ---- Deferred program change ------------------------------------------------------------------

void SetProgramChangerCalls(const ProgramChangerCalls& calls) {
    // Has to run before the managers are built, because the constructor asks for a changer just
    // once. A manager built without one drops queued changes.
    ChangerCalls() = calls;
}

void CInstPresetManager::QueueProgramChange(int program, int) {
    // The change is handed to the changer and not applied in this call.
    if (m_pProgramChanger && ChangerCalls().request)
        ChangerCalls().request(m_pProgramChanger, program, true);
}

// ---- Installation ------------------------------------------------------------------------------

void InstallPresetManagerCalls() {
    CEngineComponentCalls calls;
    // Runs with afterLoad set, so the parameters get the program with flag 0.
    calls.presetManagerUpdate = [](CInstPresetManager* m) { m->UpdateProgramsFromInputs(true); };
    calls.presetManagerCollect = [](CInstPresetManager* m) { m->CollectParameters(); };
    SetEngineComponentCalls(calls);
    // The engine's table is handed over as a whole, while here three fields are set in place and
    // the other services keep their values.
    CModelServices& services = GetModelServices();
    services.presetCollectParameters = [](CInstPresetManager* m) { m->CollectParameters(); };
    services.presetHost = [](CInstPresetManager* m) -> IPresetHost* { return m; };
    services.presetLinkedChildren = [](CInstPresetManager* m) { return m->GetModuleManager(); };
}
