/*
 * Plays MIDI notes on the lanes of voice groups: NoteOn fills a free lane or opens a group, and
 * NoteOff releases a lane or waits for the pedal. vCompile collects and compiles the sections this
 * source drives, drops groups that are too small and builds the template new groups are copied
 * from; Relink renews the sections around the existing groups. The outputs live in 16-byte slots
 * of each group's data, so offsets must be allocated before values or code are written. The note
 * paths hold the audio lock and take it again in nested calls, so it must nest.
 */
#include "engine/poly/midi_to_poly.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/code_buffer.h"
#include "engine/audio_lock.h"
#include "engine/midi_event.h"
#include "engine/midi_message.h"
#include "engine/poly/midi_voice_allocator.h"
#include "engine/poly/poly_to_mono.h"
#include "engine/poly_section.h"
#include "engine/sound_process.h"
#include "engine/synth.h"
#include "engine/wave_tables.h"
#include "model/inst_output.h"
#include "model/symbol.h"
#include "platform/arena/arena.h"
#include "platform/base/message_sink.h"

namespace {

constexpr int kOutputCount = 4;
constexpr int kGateOutput = 3;
constexpr int kSustainController = 64;

// Four floats fill 16 bytes, so in 64 bytes of data offset 48 still fits and 49 is refused. Offset
// 0 counts as no slot.
void WriteFourLanes(BYTE* data, int dataSize, int offset, float value) {
    if (!data || offset <= 0 || offset + 16 > dataSize)
        return;
    auto* lanes = reinterpret_cast<float*>(data + offset);
    for (int lane = 0; lane < kLaneCount; ++lane)
        lanes[lane] = value;
}

// A held-back note-off keeps its note as a short; the lanes hold it as a WORD, all 16 bits.
int HeldNote(const CMidiEvent* e) {
    return WORD(e->m_data1);
}

} // namespace

CInstMidiToPoly::CInstMidiToPoly(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {
    if (CSynth* s = GetSynth())
        s->AddVoiceSource(this);
    RegisterWithModule();
}

CInstMidiToPoly::~CInstMidiToPoly() {
    // The groups list this component as a user and would call it after it is gone.
    ReleaseVoices();
    CSynth* synth = GetSynth();
    if (synth)
        synth->RemoveVoiceSource(this);
    auto forget = [this](CInst* c) {
        // A section points back at its voice source from the component and from its record. Both
        // are cleared, but only where they still name this source, as another may have taken over.
        if (CInstPolyToMono* s = AsPolyToMono(c)) {
            if (s->m_pVoiceSource == this)
                s->m_pVoiceSource = nullptr;
            if (s->GetSection() && s->GetSection()->m_pVoiceSource == this)
                s->GetSection()->m_pVoiceSource = nullptr;
        }
    };
    for (int i = 0; i < m_sections.GetSize(); ++i)
        forget(GetSection(i));
    // Sections can have left m_sections through ForgetSection or Unregister and still point here,
    // so the engine's list is walked too.
    if (synth)
        for (int i = 0; i < synth->m_polyToMonos.GetSize(); ++i)
            forget(synth->m_polyToMonos[i]);
    UnregisterFromModule();
    m_sections.RemoveAll();
    DeleteTemplate();
    DeletePending();
}

CString CInstMidiToPoly::GetTypeName() {
    return "MIDI to Poly";
}

CString CInstMidiToPoly::GetHelpText() {
    return "Converts MIDI notes to multi-channel frequency and pitch data";
}

CSoundProcess* CInstMidiToPoly::GetGroup(int i) const {
    return static_cast<CSoundProcess*>(m_groups.GetAt(i));
}

CInstPolyToMono* CInstMidiToPoly::GetSection(int i) const {
    return static_cast<CInstPolyToMono*>(static_cast<CInst*>(m_sections.GetAt(i)));
}

void CInstMidiToPoly::DeleteTemplate() {
    // m_pTemplate points to the same buffer, so one free covers both pointers.
    ArenaFree(m_pTemplateBuffer);
    m_pTemplateBuffer = nullptr;
    m_pTemplate = nullptr;
    m_templateSize = 0;
}

void CInstMidiToPoly::DeletePending() {
    for (CObject* e : m_pendingNoteOffs)
        delete e;
    m_pendingNoteOffs.RemoveAll();
}

// ---- Offsets and code -----------------------------------------------------------------------

void CInstMidiToPoly::R2L_AllocateOffsets(int id, int* offset, int) {
    // The first call of a pass reserves the slots of all outputs, and later calls with the same id
    // do nothing. Starting at 32, the slots are 32, 48, 64 and 80, and the caller's offset moves
    // on to 96.
    if (id == m_lastAllocId || !offset)
        return;
    m_lastAllocId = id;
    m_outOffsets.RemoveAll();
    for (int k = 0; k < kOutputCount; ++k) {
        m_outOffsets.Add(*offset);
        *offset += 16;
    }
}

int CInstMidiToPoly::R2L_GetOffset(int out) {
    if (out >= 0 && out < m_outOffsets.GetSize())
        return m_outOffsets[out];
    // An output without a slot, as before the first allocation, is reported on screen and gives
    // -1, which SetFloatAtOffset would refuse.
    CString text = "CInstMidiToPoly::R2L_GetOffset";
    text += "> ";
    text += CString::Formatted("m_outOffsets.GetSize()=%d outIndex=%d", m_outOffsets.GetSize(), out);
    AfxMessageBox(text.GetString(), MB_OK);
    return -1;
}

void CInstMidiToPoly::R2L_InitData(int, CPolySection* section, int) {
    if (!section || m_outOffsets.GetSize() < kOutputCount)
        return;
    section->m_freqOffset = m_outOffsets[0];
    section->m_pitchOffset = m_outOffsets[1];
    section->m_velocityOffset = m_outOffsets[2];
    section->m_gateOffset = m_outOffsets[3];
}

void CInstMidiToPoly::R2L_InitData(int, CSoundProcess* g, int lane, int out) {
    // Voice data lives in the voice groups only: a program's own area, whose lanes hold no
    // voice, keeps these slots at 0, so mono code reads the outputs as unlinked inputs.
    if (!g || m_groups.Find(g) < 0 || lane < 0 || lane >= kLaneCount || out < 0 || out >= kGateOutput ||
        out >= m_outOffsets.GetSize())
        return;
    const int offset = m_outOffsets[out];
    if (offset <= 0 || offset + 16 > g->GetDataSize())
        return;
    CSynth* synth = GetSynth();
    const double half = synth && synth->GetSampleRate() > 0 ? synth->GetSampleRate() * 0.5 : 22050.0;
    const int note = g->m_note[lane];
    float value = 0.0f;
    // Clamping guards only the table index; the pitch output passes the note as stored. Frequency
    // is a fraction of half the sample rate, and velocity 127 becomes 1.0, 64 about 0.504.
    if (out == 0)
        value = float(g_noteFrequencies[std::clamp(note, 0, 127)] / half);
    else if (out == 1)
        value = float(note);
    else
        value = float(g->m_velocity[lane]) / 127.0f;
    *g->LaneSlot<float>(offset, lane) = value;
}

void CInstMidiToPoly::R2L_Compile(int, CString*, int stage, BYTE* code, int* length, int out) {
    // Only the gate emits code, which copies it afresh on each run; the other outputs are written
    // per lane by R2L_InitData and stay put between those calls.
    if (out != kGateOutput || stage != 1 || !code || !length || m_outOffsets.GetSize() <= kGateOutput)
        return;
    // movaps xmm0,[ebp+kGateOffset]; movaps [ebp+gate],xmm0
    const std::int32_t from = kGateOffset;
    const std::int32_t to = m_outOffsets[kGateOutput];
    BYTE bytes[14] = {0x0F, 0x28, 0x85, 0, 0, 0, 0, 0x0F, 0x29, 0x85, 0, 0, 0, 0};
    // The displacements follow the three leading bytes of each instruction, at 3 and 10. Each
    // resulting address must be a multiple of 16, or movaps faults.
    std::memcpy(bytes + 3, &from, 4);
    std::memcpy(bytes + 10, &to, 4);
    CCodeWriter writer(code, GetMaxCodeSize(), *length);
    writer.Put(bytes, 14);
    *length = writer.Length();
}

// ---- Sections -------------------------------------------------------------------------------

void CInstMidiToPoly::CollectSections() {
    CollectVoiceSections(this, m_sections);
}

int CInstMidiToPoly::LargestSectionDataSize() {
    if (!GetSynth())
        return 0;
    int size = 0;
    // A group's data serves all sections, so it must fit the largest of them.
    for (int i = 0; i < m_sections.GetSize(); ++i)
        size = std::max(size, GetSection(i)->GetPolyDataSize(NextTriggerId()));
    return size;
}

void CInstMidiToPoly::vCompile(int id, BYTE*) {
    CSynth* synth = GetSynth();
    // While the engine's audio is not running nothing is built, and sections and template stay as
    // they were.
    if (synth && !synth->IsAudioRunning())
        return;
    // One id marks one build, so a second call within it does not compile the sections again; the
    // template below is still rebuilt.
    if (id != m_lastCompileId) {
        m_lastCompileId = id;
        CollectSections();
        CSoundProcess* active = synth ? synth->GetActiveSoundProcess() : nullptr;
        BYTE* data = active ? active->GetData() : nullptr;
        for (int i = 0; i < m_sections.GetSize(); ++i)
            GetSection(i)->vCompile(id, data);
    }
    DeleteTemplate();
    const int size = LargestSectionDataSize();
    {
        // Groups made for smaller sections would be run past their end: they go.
        CAudioLock lock(synth);
        // Walked from the end because removing an entry shifts the ones after it. The group leaves
        // the list before DetachAll, and g is not touched afterwards.
        for (int i = m_groups.GetSize() - 1; i >= 0; --i) {
            CSoundProcess* g = GetGroup(i);
            if (g->GetDataSize() >= size)
                continue;
            m_groups.RemoveAt(i);
            g->DetachAll(this);
        }
    }
    if (size <= 0)
        return;
    m_pTemplateBuffer = static_cast<BYTE*>(ArenaAlloc(std::size_t(size) + 16));
    if (!m_pTemplateBuffer)
        return;
    std::memset(m_pTemplateBuffer, 0, std::size_t(size) + 16);
    m_pTemplate = m_pTemplateBuffer;
    m_templateSize = size;
    for (int i = 0; i < m_sections.GetSize(); ++i) {
        CPolySection* record = GetSection(i)->GetSection();
        if (!record)
            continue;
        for (int k = 0; k < record->m_mirrorOutputs.GetSize(); ++k) {
            auto* o = static_cast<CInstOutput*>(record->m_mirrorOutputs.GetAt(k));
            // Output values go into the template so that a group opened later starts with them. An
            // output without a slot, or with one reaching past size, is passed over.
            if (o && o->VoiceOffset() > 0 && o->VoiceOffset() + 16 <= size)
                o->WriteMirror(m_pTemplate, true);
        }
    }
}

// Renews the sections without itself dropping groups or rebuilding the template. It shares
// m_lastCompileId with vCompile, so it does nothing when the same build has already compiled them.
void CInstMidiToPoly::Relink(int id, BYTE* mainData) {
    CSynth* synth = GetSynth();
    if ((synth && !synth->IsAudioRunning()) || id == m_lastCompileId)
        return;
    m_lastCompileId = id;
    CollectSections();
    auto isPolyToMono = [](CInstPolyToMono* s) {
        return s->m_pSymbol && s->m_pSymbol->m_typeId == kPolyToMonoTypeId;
    };
    for (int i = 0; i < m_sections.GetSize(); ++i) {
        CInstPolyToMono* s = GetSection(i);
        if (isPolyToMono(s))
            s->CompilePoly(id, mainData);
        else
            s->vCompile(id, mainData);
    }
    // Each Poly to Mono section gets its full init before the first partial one. Every call has
    // its own id, since components compare ids to skip repeats, as R2L_AllocateOffsets does.
    int passId = id;
    for (bool full : {true, false}) {
        for (int i = 0; i < m_sections.GetSize(); ++i) {
            CInstPolyToMono* s = GetSection(i);
            if (!isPolyToMono(s))
                continue;
            s->InitSection(passId, full);
            passId = NextTriggerId();
        }
    }
    {
        CAudioLock lock(synth);
        // Release lists are emptied in all groups before the first section registers again;
        // otherwise the earlier entries would stay beside the new ones.
        for (int i = 0; i < m_groups.GetSize(); ++i)
            for (int lane = 0; lane < kLaneCount; ++lane) {
                GetGroup(i)->m_releaseAddresses[lane].RemoveAll();
                GetGroup(i)->m_releaseAddresses2[lane].RemoveAll();
            }
    }
    for (int i = 0; i < m_sections.GetSize(); ++i) {
        CInstPolyToMono* s = GetSection(i);
        if (!isPolyToMono(s))
            continue;
        s->ReRegisterReleases(passId);
        passId = NextTriggerId();
    }
    // Comes last, when the sections have put their releases back in the lists.
    CAudioLock lock(synth);
    for (int i = 0; i < m_groups.GetSize(); ++i)
        for (short lane = 0; lane < kLaneCount; ++lane)
            GetGroup(i)->ReapplyRelease(lane);
}

void CInstMidiToPoly::ForgetSection(CInstPolyToMono* section) {
    for (int i = m_sections.Find(section); i >= 0; i = m_sections.Find(section))
        m_sections.RemoveAt(i);
}

// ---- Notes ----------------------------------------------------------------------------------

CSoundProcess* CInstMidiToPoly::FindHeldLane(int note, short* lane) const {
    // Held lanes only: notes 0 and 1 are the free and released marks of a lane.
    for (int i = 0; i < m_groups.GetSize(); ++i) {
        CSoundProcess* g = GetGroup(i);
        for (short l = 0; l < kLaneCount; ++l) {
            if (!g->m_free[l] && g->m_held[l] && int(g->m_note[l]) == note) {
                *lane = l;
                return g;
            }
        }
    }
    *lane = -1;
    return nullptr;
}

void CInstMidiToPoly::L2R_TriggerId(int, CMidiMessage* m, int) {
    if (!m)
        return;
    CAudioLock lock(GetSynth());
    // The low four bits are dropped so that a status carrying a channel matches too: 0x93 becomes
    // 0x90.
    const int status = int(m->status) & ~0x0F;
    const int note = m->data1;
    const int value = m->data2;
    if (status == 0x80 || (status == 0x90 && value == 0)) {
        NoteOff(m->channel, note, value);
    } else if (status == 0x90) {
        if (m_sustain) {
            // Playing a note again under the pedal first carries out its held-back note-off;
            // otherwise NoteOn would find the lane still held and ignore the key.
            for (int i = 0; i < m_pendingNoteOffs.GetSize();) {
                auto* e = static_cast<CMidiEvent*>(m_pendingNoteOffs[i]);
                if (HeldNote(e) != note) {
                    ++i;
                    continue;
                }
                // Cleared for this one call, or NoteOff would queue the event again. The index
                // stays put afterwards because RemoveAt moves the next event into its place.
                m_sustain = false;
                NoteOff(e->m_channel, HeldNote(e), e->m_data2);
                m_sustain = true;
                m_pendingNoteOffs.RemoveAt(i);
                delete e;
            }
        }
        NoteOn(m->channel, note, value);
    } else if (status == 0xB0 && note == kSustainController) {
        // Only 127 presses the pedal; 126 or less lifts it.
        if (value == 127 && !m_sustain) {
            m_sustain = true;
        } else if (value != 127 && m_sustain) {
            m_sustain = false;
            // With the flag already cleared NoteOff releases instead of queueing, and the swap
            // leaves the member list empty while the events are worked off and deleted.
            CObArray pending;
            pending.vec().swap(m_pendingNoteOffs.vec());
            for (CObject* o : pending) {
                auto* e = static_cast<CMidiEvent*>(o);
                NoteOff(e->m_channel, HeldNote(e), e->m_data2);
                delete e;
            }
        }
    }
}

void CInstMidiToPoly::NoteOn(int, int note, int velocity) {
    if (m_sections.IsEmpty())
        return;
    CSynth* synth = GetSynth();
    CAudioLock lock(synth);
    short lane = -1;
    // One held lane per note: a second note-on without a release between is dropped.
    if (FindHeldLane(note, &lane))
        return;
    for (int i = 0; i < m_groups.GetSize(); ++i) {
        CSoundProcess* g = GetGroup(i);
        lane = g->FindFreeLane();
        if (lane < 0)
            continue;
        g->m_note[lane] = WORD(note);
        g->m_velocity[lane] = WORD(velocity);
        g->StartLane(lane, true);
        if (synth) {
            // All sections start the lane before the first one resets it. Note and velocity are
            // set beforehand, as R2L_InitData reads them from the group.
            for (int k = 0; k < m_sections.GetSize(); ++k)
                GetSection(k)->PolyLaneStart(NextTriggerId(), g, lane);
            for (int k = 0; k < m_sections.GetSize(); ++k)
                GetSection(k)->PolyLaneReset(NextTriggerId(), g, lane);
        }
        return;
    }
    // No engine: no section can size a group.
    if (!synth)
        return;
    // A new group needs the consent of every section, asked before anything is allocated.
    for (int k = 0; k < m_sections.GetSize(); ++k)
        if (!GetSection(k)->CanAddGroup())
            return;
    auto* g = new CSoundProcess(synth, LargestSectionDataSize());
    if (!g->GetData()) {
        delete g;
        return;
    }
    if (m_pTemplate && m_templateSize > 0)
        std::memcpy(g->GetData(), m_pTemplate, std::size_t(std::min(m_templateSize, g->GetDataSize())));
    g->m_note[0] = WORD(note);
    g->m_velocity[0] = WORD(velocity);
    g->StartLane(0, true);
    // Listed before the sections see it: R2L_InitData ignores a group that is not in m_groups, and
    // the lane values would stay as the template left them.
    m_groups.Add(g);
    g->AddComponent(this);
    const int id = NextTriggerId();
    for (int k = 0; k < m_sections.GetSize(); ++k) {
        CInstPolyToMono* s = GetSection(k);
        for (int l = 0; l < kLaneCount; ++l)
            s->PolyLaneStart(id, g, l);
        s->PolyAddGroup(g);
    }
    for (int k = 0; k < m_sections.GetSize(); ++k)
        GetSection(k)->PolyGroupInit(NextTriggerId(), g);
}

void CInstMidiToPoly::NoteOff(int channel, int note, int velocity) {
    CAudioLock lock(GetSynth());
    // Under the pedal the key stays held in its lane. The queue owns the event until the pedal
    // lifts, the note is played again or the component goes.
    if (m_sustain) {
        m_pendingNoteOffs.Add(new CMidiEvent(0x80, short(channel), short(note), short(velocity)));
        return;
    }
    ReleaseHeld(note);
}

void CInstMidiToPoly::ReleaseHeld(int note) {
    for (int i = 0; i < m_groups.GetSize(); ++i) {
        CSoundProcess* g = GetGroup(i);
        for (short l = 0; l < kLaneCount; ++l) {
            if (!g->m_free[l] && g->m_held[l] && int(g->m_note[l]) == note) {
                g->ReleaseLane(l);
                // Leaves only the lane loop: at most one lane per group is released, and the
                // remaining groups are still searched.
                break;
            }
        }
    }
}

void CInstMidiToPoly::L2R_MidiAllNotesOff(int, int) {
    CAudioLock lock(GetSynth());
    for (int i = 0; i < m_groups.GetSize(); ++i)
        GetGroup(i)->ReleaseAllLanes();
}

// ---- Groups, registration, values -----------------------------------------------------------

void CInstMidiToPoly::ReleaseVoices() {
    CAudioLock lock(GetSynth());
    CObArray groups;
    // Swapped out first so that a RemoveRegistered call arriving during DetachAll finds an empty
    // list and cannot disturb this walk.
    groups.vec().swap(m_groups.vec());
    for (CObject* g : groups)
        static_cast<CSoundProcess*>(g)->DetachAll(this);
}

void CInstMidiToPoly::RemoveRegistered(CSoundProcess* g) {
    for (int i = m_groups.Find(g); i >= 0; i = m_groups.Find(g))
        m_groups.RemoveAt(i);
}

void CInstMidiToPoly::Register() {
    if (CSynth* synth = GetSynth())
        synth->AddVoiceSource(this);
}

// Listed before its links come back (the reverse of Disconnect): the builds they start collect
// its sections. The links rebuild only what they reach: the programs and every section are laid
// out again with it, the voices kept.
void CInstMidiToPoly::Reconnect() {
    Register();
    CInst::Reconnect();
    if (CSynth* synth = GetSynth())
        synth->Recompile(false);
}

// Taken out of the schematic: its voices end and no build compiles it until it is put back.
void CInstMidiToPoly::Unregister() {
    if (CSynth* synth = GetSynth()) {
        ReleaseVoices();
        synth->RemoveVoiceSource(this);
    }
    m_sections.RemoveAll();
}

void CInstMidiToPoly::SetFloatAtOffset(int offset, float value) {
    if (offset <= 0) {
        AfxMessageBox("Error: undefined float offset, please report to Brenholt", MB_OK);
        return;
    }
    CAudioLock lock(GetSynth());
    // The groups are written for the voices that exist now, the template for groups opened later.
    for (int i = 0; i < m_groups.GetSize(); ++i)
        WriteFourLanes(GetGroup(i)->GetData(), GetGroup(i)->GetDataSize(), offset, value);
    if (m_pTemplate && offset < m_templateSize)
        WriteFourLanes(m_pTemplate, m_templateSize, offset, value);
}

CString CInstMidiToPoly::R2L_GetString(int, int, int) {
    if (m_groups.IsEmpty())
        return "No Sound Processes";
    CString s = CString::Formatted("Sound Processes = %d", m_groups.GetSize());
    s += "\n";
    for (int m = 0; m < m_groups.GetSize(); ++m) {
        CSoundProcess* g = GetGroup(m);
        int used = 0;
        // A released lane counts as used until it is free, so it can show note=Off with
        // channel=Used.
        for (int lane = 0; lane < kLaneCount; ++lane)
            used += g->m_free[lane] ? 0 : 1;
        s += "\n";
        s += CString::Formatted("***** Process %d : Notes = %d ****", m + 1, used);
        s += "\n\n";
        for (int lane = 0; lane < kLaneCount; ++lane) {
            s += CString::Formatted("Channel %d", lane + 1);
            s += " ";
            s += CString::Formatted("midi=%d", int(g->m_note[lane]));
            s += " ";
            s += CString::Formatted("note=%s", g->m_held[lane] ? "On" : "Off");
            s += " ";
            s += CString::Formatted("channel=%s", g->m_free[lane] ? "Free" : "Used");
            s += " ";
            s += CString::Formatted("releases=%d", g->m_releaseAddresses[lane].GetSize());
            s += "\n";
        }
    }
    return s;
}
