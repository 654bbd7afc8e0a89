/*
 * Places the voices of an allocator into the lanes of voice groups and gives the sections it feeds
 * their per-lane values. A compile or relink first collects the sections into m_sections, has them
 * built, and then has their envelopes register releases again for the groups still sounding.
 * Incoming voice calls funnel into StartVoice, UpdateVoices and ReleaseVoice, which pick a lane in
 * m_groups and pass the event to the collected sections. Sections must be collected before a voice
 * can start, since StartVoice returns at once on an empty list. New groups start from a template
 * data area that the last compile prepared and SetFloatAtOffset keeps current.
 */
#include "engine/poly/voices_to_poly.h"

#include <cstdint>
#include <cstring>

#include "common/code_buffer.h"
#include "engine/audio_lock.h"
#include "engine/host_io.h"
#include "engine/poly/poly_to_mono.h"
#include "engine/poly_section.h"
#include "engine/sound_process.h"
#include "engine/synth.h"
#include "model/inst_output.h"
#include "model/symbol.h"
#include "platform/arena/arena.h"
#include "platform/base/message_sink.h"

namespace {

// Each output takes 16 bytes of a group's data area, one float per lane, so the seven take 112
// bytes.
constexpr int kOutputCount = 7;
constexpr int kGateOutput = 3;
// This output is read at a fixed offset, yet slot 4 is still reserved so that outputs 5 and 6
// match their index in m_outOffsets.
constexpr int kTriggerCountOutput = 4;

// Voice ids and tags travel in pointer parameters. The pointer is never dereferenced: only its low
// 32 bits are kept, as an int.
int VoiceIdOf(const void* p) {
    return int(reinterpret_cast<std::intptr_t>(p));
}

void WriteFourLanes(BYTE* data, int dataSize, int offset, float value) {
    // Zero or a negative offset means there is no slot, and all 16 bytes must fit: in an area of
    // 112 bytes, offset 96 is written and offset 100 is refused.
    if (!data || offset <= 0 || offset + 16 > dataSize)
        return;
    auto* lanes = reinterpret_cast<float*>(data + offset);
    for (int lane = 0; lane < kLaneCount; ++lane)
        lanes[lane] = value;
}

} // namespace

CInstVoicesToPoly::CInstVoicesToPoly(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {
    if (CSynth* s = GetSynth())
        s->AddVoiceSource(this);
    RegisterWithModule();
}

CInstVoicesToPoly::~CInstVoicesToPoly() {
    // The groups list this component as a user and would call it after it is gone.
    ReleaseVoices();
    CSynth* synth = GetSynth();
    if (synth)
        synth->RemoveVoiceSource(this);
    // Sections that found this component in their last walk forget it.
    auto forget = [this](CInst* c) {
        if (CInstPolyToMono* s = AsPolyToMono(c)) {
            if (s->m_pVoiceSource == this)
                s->m_pVoiceSource = nullptr;
            if (s->GetSection() && s->GetSection()->m_pVoiceSource == this)
                s->GetSection()->m_pVoiceSource = nullptr;
        }
    };
    for (int i = 0; i < m_sections.GetSize(); ++i)
        forget(GetSection(i));
    // Unregister empties m_sections without clearing the sections' pointers, so the synth's whole
    // list is searched as well.
    if (synth)
        for (int i = 0; i < synth->m_polyToMonos.GetSize(); ++i)
            forget(synth->m_polyToMonos[i]);
    UnregisterFromModule();
    m_sections.RemoveAll();
    DeleteTemplate();
}

CString CInstVoicesToPoly::GetTypeName() {
    return "Voices to Poly";
}

CString CInstVoicesToPoly::GetHelpText() {
    return "Combines with the MIDI to Voices component to generate voice managed Poly signals used to control a "
           "polyphonic synth";
}

CSoundProcess* CInstVoicesToPoly::GetGroup(int i) const {
    return static_cast<CSoundProcess*>(m_groups.GetAt(i));
}

CInstPolyToMono* CInstVoicesToPoly::GetSection(int i) const {
    return static_cast<CInstPolyToMono*>(static_cast<CInst*>(m_sections.GetAt(i)));
}

bool CInstVoicesToPoly::HasProcess(CSoundProcess* g) const {
    return g && m_groups.Find(g) >= 0;
}

// Both pointers name the same block, so it is freed once. With m_pTemplate null, StartVoice skips
// the copy and SetFloatAtOffset writes to the groups alone.
void CInstVoicesToPoly::DeleteTemplate() {
    ArenaFree(m_pTemplateBuffer);
    m_pTemplateBuffer = nullptr;
    m_pTemplate = nullptr;
    m_templateSize = 0;
}

// ---- Offsets and code -----------------------------------------------------------------------

void CInstVoicesToPoly::R2L_AllocateOffsets(int id, int* offset, int) {
    // The slots are handed out once per layout pass, however many outputs ask with the same id.
    // Starting at 32, they lie at 32, 48 and so on up to 128, and the offset is left at 144.
    if (id == m_lastAllocId || !offset)
        return;
    m_lastAllocId = id;
    m_outOffsets.RemoveAll();
    for (int k = 0; k < kOutputCount; ++k) {
        m_outOffsets.Add(*offset);
        *offset += 16;
    }
}

int CInstVoicesToPoly::R2L_GetOffset(int out) {
    if (out == kTriggerCountOutput)
        return kTriggerCountOffset;
    // Before the first layout the list is empty, so apart from the trigger count every output ends
    // in the message and -1.
    if (out >= 0 && out < m_outOffsets.GetSize())
        return m_outOffsets[out];
    CString text = "CInstVoicesToPoly::R2L_GetOffset";
    text += "> ";
    text += CString::Formatted("m_outOffsets.GetSize()=%d outIndex=%d", m_outOffsets.GetSize(), out);
    AfxMessageBox(text.GetString(), MB_OK);
    return -1;
}

void CInstVoicesToPoly::R2L_InitData(int, CPolySection* section, int) {
    // Without a finished layout nothing is written, so a record that was just reset keeps its
    // offsets at -1. The trigger count is left out because its offset is fixed.
    if (!section || m_outOffsets.GetSize() < kOutputCount)
        return;
    section->m_freqOffset = m_outOffsets[0];
    section->m_pitchOffset = m_outOffsets[1];
    section->m_velocityOffset = m_outOffsets[2];
    section->m_gateOffset = m_outOffsets[3];
    section->m_tagOffset = m_outOffsets[5];
    section->m_panOffset = m_outOffsets[6];
}

void CInstVoicesToPoly::R2L_Compile(int, CString*, int stage, BYTE* code, int* length, int out) {
    // Only the gate is copied by code on every run of the section; asking for another output or
    // stage emits nothing and leaves the length as it was.
    if (out != kGateOutput || stage != 1 || !code || !length || m_outOffsets.GetSize() <= kGateOutput)
        return;
    // movaps xmm0,[ebp+kGateOffset]; movaps [ebp+gate],xmm0
    const std::int32_t from = kGateOffset;
    const std::int32_t to = m_outOffsets[kGateOutput];
    // Two instructions of seven bytes, each with a 32-bit displacement after its three opcode
    // bytes, hence the patches at 3 and 10. movaps faults on an address that is not 16-byte
    // aligned, so both offsets and the data area must keep that alignment.
    BYTE bytes[14] = {0x0F, 0x28, 0x85, 0, 0, 0, 0, 0x0F, 0x29, 0x85, 0, 0, 0, 0};
    std::memcpy(bytes + 3, &from, 4);
    std::memcpy(bytes + 10, &to, 4);
    CCodeWriter writer(code, GetMaxCodeSize(), *length);
    writer.Put(bytes, 14);
    *length = writer.Length();
}

// ---- Sections -------------------------------------------------------------------------------

void CInstVoicesToPoly::CollectSections() {
    CollectVoiceSections(this, m_sections);
}

// Every section runs on the same groups, so a group's area must fit the largest one: sections of
// 400 and 640 bytes give 640. Without a synth or sections the result is 0, which vCompile takes as
// no template.
int CInstVoicesToPoly::LargestSectionDataSize() {
    if (!GetSynth())
        return 0;
    int size = 0;
    for (int i = 0; i < m_sections.GetSize(); ++i) {
        const int n = GetSection(i)->GetPolyDataSize(NextTriggerId());
        if (n > size)
            size = n;
    }
    return size;
}

void CInstVoicesToPoly::ReleaseSmallGroups(int size) {
    CSynth* synth = GetSynth();
    CAudioLock lock(synth);
    // Walks backwards so that a removal does not shift the groups still to be checked. With size
    // 640, a group of 400 bytes goes while those of 640 and 800 stay.
    for (int i = m_groups.GetSize() - 1; i >= 0; --i) {
        CSoundProcess* g = GetGroup(i);
        if (g->GetDataSize() >= size)
            continue;
        // Off the list before it is detached, so a call back into RemoveRegistered finds nothing
        // more to remove. The group is not touched after DetachAll.
        m_groups.RemoveAt(i);
        g->DetachAll(this);
    }
}

void CInstVoicesToPoly::vCompile(int id, BYTE* mainData) {
    CSynth* synth = GetSynth();
    // While the audio is stopped nothing is rebuilt, and the sections, groups and template stay as
    // they are.
    if (synth && !synth->IsAudioRunning())
        return;
    // The order matters: the sections are collected, then compiled, and only then asked for their
    // data size, which decides both the template and which groups may stay.
    CollectSections();
    for (int i = 0; i < m_sections.GetSize(); ++i)
        GetSection(i)->vCompile(id, mainData);
    DeleteTemplate();
    const int size = LargestSectionDataSize();
    // Groups made for smaller sections would be run past their end: they go. The kept ones
    // hand the new code's stage variables to their lanes again.
    ReleaseSmallGroups(size);
    // Passing -1 makes every section register under a fresh id.
    if (!m_groups.IsEmpty())
        RebuildReleases(-1);
    if (size <= 0)
        return;
    // The extra 16 bytes are slack behind the template; m_templateSize leaves them out, so copies
    // and bounds checks work with the real size.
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
            // Value outputs held in the voice data are written into the template, so a group made
            // later starts with them instead of zeros. All four lanes must fit: with size 640 the
            // last valid offset is 624.
            if (o && o->VoiceOffset() > 0 && o->VoiceOffset() + 16 <= size)
                o->WriteMirror(m_pTemplate, true);
        }
    }
}

void CInstVoicesToPoly::Relink(int id, BYTE* mainData) {
    CSynth* synth = GetSynth();
    // Several sections can ask for the same relink, and the id lets it through once. A call
    // refused because the audio is stopped does not record its id, so that id can still be used
    // later.
    if ((synth && !synth->IsAudioRunning()) || id == m_lastRelinkId)
        return;
    m_lastRelinkId = id;
    CollectSections();
    for (int i = 0; i < m_sections.GetSize(); ++i) {
        CInstPolyToMono* s = GetSection(i);
        if (s->m_pSymbol && s->m_pSymbol->m_typeId == kPolyToMonoTypeId)
            s->CompilePoly(id, mainData);
        else
            s->vCompile(id, mainData);
    }
    // Every section gets its full pass before any gets its second one, each under an id of its own
    // except the very first, which uses the caller's. If fresh ids run on from 50, sections A and
    // B take 50 and 51 for the full pass, then 52 and 53. RebuildReleases continues with 53 for A
    // and 54 for B.
    int passId = id;
    for (bool full : {true, false}) {
        bool first = full;
        for (int i = 0; i < m_sections.GetSize(); ++i) {
            CInstPolyToMono* s = GetSection(i);
            if (!s->m_pSymbol || s->m_pSymbol->m_typeId != kPolyToMonoTypeId)
                continue;
            if (!first)
                passId = NextTriggerId();
            first = false;
            s->InitSection(passId, full);
        }
    }
    RebuildReleases(passId);
}

void CInstVoicesToPoly::RebuildReleases(int passId) {
    CSynth* synth = GetSynth();
    {
        // All lanes of all groups are emptied before the first section registers, so addresses
        // into replaced code do not remain beside the new ones. The lock covers just this step and
        // is taken again for the reapplying.
        CAudioLock lock(synth);
        for (int i = 0; i < m_groups.GetSize(); ++i) {
            CSoundProcess* g = GetGroup(i);
            for (int lane = 0; lane < kLaneCount; ++lane) {
                g->m_releaseAddresses[lane].RemoveAll();
                g->m_releaseAddresses2[lane].RemoveAll();
            }
        }
    }
    bool first = passId >= 0;
    for (int i = 0; i < m_sections.GetSize(); ++i) {
        CInstPolyToMono* s = GetSection(i);
        if (!s->m_pSymbol || s->m_pSymbol->m_typeId != kPolyToMonoTypeId)
            continue;
        if (!first)
            passId = NextTriggerId();
        first = false;
        s->ReRegisterReleases(passId);
    }
    // Releases are reapplied only after every section has registered, so a lane sees the addresses
    // of all sections and not just the first.
    CAudioLock lock(synth);
    for (int i = 0; i < m_groups.GetSize(); ++i)
        for (short lane = 0; lane < kLaneCount; ++lane)
            GetGroup(i)->ReapplyRelease(lane);
}

// ---- Voices ---------------------------------------------------------------------------------

void CInstVoicesToPoly::StartVoice(int voice, int note, int velocity, float tag, float finePitch, float pan,
                                   CInst* owner, bool layer) {
    if (m_sections.IsEmpty())
        return;
    CSynth* synth = GetSynth();
    CAudioLock lock(synth);
    auto store = [&](CSoundProcess* g, int lane) {
        g->m_voiceId[lane] = voice;
        // A layer voice leaves m_note alone and brings its pitch in m_finePitch; the note it is
        // called with is 0. Plain voices store the note and leave fine pitch and pan alone.
        if (!layer)
            g->m_note[lane] = WORD(note);
        g->m_velocity[lane] = WORD(velocity);
        g->m_tag[lane] = tag;
        if (layer) {
            g->m_finePitch[lane] = finePitch;
            g->m_pan[lane] = pan;
            // A host voice's id is its record's address in the low arena.
            if (auto* binder = dynamic_cast<CHostVoiceBinder*>(owner))
                binder->BindVoice(g, short(lane), FromAddr32<void>(std::uint32_t(voice)));
        }
    };
    // The first free lane in list order is taken, so earlier groups fill up before a later one,
    // and a new group is made only when none has a free lane.
    for (int i = 0; i < m_groups.GetSize(); ++i) {
        CSoundProcess* g = GetGroup(i);
        const short lane = g->FindFreeLane();
        if (lane < 0)
            continue;
        store(g, lane);
        g->StartLane(lane, false);
        if (synth) {
            // Two rounds: every section has heard of the start before the first one resets the
            // lane.
            for (int k = 0; k < m_sections.GetSize(); ++k)
                GetSection(k)->PolyLaneStart(NextTriggerId(), g, lane);
            for (int k = 0; k < m_sections.GetSize(); ++k)
                GetSection(k)->PolyLaneReset(NextTriggerId(), g, lane);
        }
        return;
    }
    // A new group: every section must have room for it, and it must get its data area.
    bool room = true;
    // The group has to enter every section's table, so a single full section is enough to refuse
    // it.
    for (int k = 0; k < m_sections.GetSize(); ++k)
        room = room && GetSection(k)->CanAddGroup();
    CSoundProcess* g = nullptr;
    if (room) {
        g = new CSoundProcess(synth, LargestSectionDataSize());
        if (!g->GetData()) {
            delete g;
            g = nullptr;
        }
    }
    if (!g) {
        // The voice is dropped; its allocator must not count it as sounding.
        if (owner)
            owner->VoiceEnded(voice);
        return;
    }
    // Copies the smaller of the two sizes, since the section size is asked for again here and may
    // differ from that of the template.
    if (m_pTemplate && m_templateSize > 0)
        std::memcpy(g->GetData(), m_pTemplate,
                    std::size_t(m_templateSize < g->GetDataSize() ? m_templateSize : g->GetDataSize()));
    store(g, 0);
    g->StartLane(0, true);
    // The owner is set when the group is made and is not changed when later voices join its other
    // lanes.
    g->m_pOwner = owner;
    m_groups.Add(g);
    // Lists this component as a user of the group, which is how RemoveRegistered gets called when
    // the group goes.
    g->AddComponent(this);
    const int id = NextTriggerId();
    for (int k = 0; k < m_sections.GetSize(); ++k) {
        CInstPolyToMono* s = GetSection(k);
        // All four lanes are started although only lane 0 holds a voice, and this comes before
        // PolyAddGroup, so the group enters the table with its lanes started.
        if (synth)
            for (int lane = 0; lane < kLaneCount; ++lane)
                s->PolyLaneStart(id, g, lane);
        // The result needs no check: room in every table was confirmed above under the same lock.
        s->PolyAddGroup(g);
    }
    // Group initialisation waits until every section holds the group.
    if (synth)
        for (int k = 0; k < m_sections.GetSize(); ++k)
            GetSection(k)->PolyGroupInit(NextTriggerId(), g);
}

void CInstVoicesToPoly::UpdateVoices(int voice, int note, int velocity, int tag, float finePitch, float pan,
                                     bool attack, bool updateWhenSilent) {
    CSynth* synth = GetSynth();
    // The search does not stop at the first match, so a voice id found in several groups is
    // updated in each, one lane per group.
    for (int i = 0; i < m_groups.GetSize(); ++i) {
        CSoundProcess* g = GetGroup(i);
        const short lane = g->FindLaneByVoice(voice);
        if (lane < 0)
            continue;
        if (attack)
            g->AttackLane(lane, note, velocity, tag, finePitch, pan);
        else
            g->UpdateLane(lane, note, velocity, tag, finePitch, pan);
        // The lane's own values are already stored here. A plain update with velocity 0 stops at
        // this point and the sections are not told; an attack or an update with updateWhenSilent
        // goes on.
        if (!synth || (!attack && !updateWhenSilent && velocity == 0))
            continue;
        for (int k = 0; k < m_sections.GetSize(); ++k)
            GetSection(k)->PolyLaneUpdate(NextTriggerId(), g, lane);
    }
}

void CInstVoicesToPoly::ReleaseVoice(int voice, bool keepNote) {
    for (int i = 0; i < m_groups.GetSize(); ++i) {
        CSoundProcess* g = GetGroup(i);
        const short lane = g->FindLaneByVoice(voice);
        if (lane < 0)
            continue;
        // The sections hear of the release while the lane still holds its voice's values;
        // ReleaseLane comes after.
        for (int k = 0; k < m_sections.GetSize(); ++k)
            GetSection(k)->TellLaneRelease(g, lane);
        const WORD note = g->m_note[lane];
        const float tag = g->m_tag[lane];
        const float pitch = g->m_finePitch[lane];
        const float pan = g->m_pan[lane];
        g->ReleaseLane(lane);
        // For a kill, the values saved above are put back over whatever ReleaseLane left, so the
        // lane keeps its note, tag, fine pitch and pan after the release.
        if (keepNote) {
            g->m_note[lane] = note;
            g->m_tag[lane] = tag;
            g->m_finePitch[lane] = pitch;
            g->m_pan[lane] = pan;
        }
    }
}

void CInstVoicesToPoly::L2R_VoiceNew(int, int voice, BYTE note, BYTE velocity, void* tag, CInst* owner, int) {
    // The tag arrives in a pointer and is stored as a float, which holds whole numbers exactly up
    // to 16777216.
    StartVoice(voice, note, velocity, float(VoiceIdOf(tag)), 0.0f, 0.0f, owner, false);
}

void CInstVoicesToPoly::L2R_VoiceNewLayer(int, void* voice, float pitch, float pan, int tag, BYTE velocity,
                                          void* owner, int) {
    StartVoice(VoiceIdOf(voice), 0, velocity, float(tag), pitch, pan, static_cast<CInst*>(owner), true);
}

void CInstVoicesToPoly::L2R_VoiceAttack(int, int voice, BYTE note, BYTE velocity, void* tag, int) {
    UpdateVoices(voice, note, velocity, VoiceIdOf(tag), 0.0f, 0.0f, true, true);
}

void CInstVoicesToPoly::L2R_VoiceUpdate(int, int voice, BYTE note, BYTE velocity, void* tag, int) {
    UpdateVoices(voice, note, velocity, VoiceIdOf(tag), 0.0f, 0.0f, false, false);
}

void CInstVoicesToPoly::L2R_VoiceNote(int, void* voice, float pitch, float pan, int tag, BYTE velocity, int) {
    UpdateVoices(VoiceIdOf(voice), 0, velocity, tag, pitch, pan, true, true);
}

void CInstVoicesToPoly::L2R_VoiceNoteOff(int, void* voice, float pitch, float pan, int tag, BYTE velocity, int) {
    // Not an attack, but unlike L2R_VoiceUpdate it reaches the sections even with velocity 0.
    UpdateVoices(VoiceIdOf(voice), 0, velocity, tag, pitch, pan, false, true);
}

void CInstVoicesToPoly::L2R_VoiceRelease(int, int voice, BYTE, BYTE, int, int) {
    ReleaseVoice(voice, false);
}

void CInstVoicesToPoly::L2R_VoiceKill(int, int* voice, int) {
    ReleaseVoice(VoiceIdOf(voice), true);
}

// ---- Groups, registration, values -----------------------------------------------------------

void CInstVoicesToPoly::ReleaseVoices() {
    CSynth* synth = GetSynth();
    CAudioLock lock(synth);
    CObArray groups;
    // The list is swapped out before anything is detached, so a call back into RemoveRegistered
    // works on an empty m_groups and cannot disturb the loop.
    groups.vec().swap(m_groups.vec());
    for (CObject* g : groups)
        static_cast<CSoundProcess*>(g)->DetachAll(this);
}

void CInstVoicesToPoly::ForgetSection(CInstPolyToMono* section) {
    // Searches again after each removal, so duplicates go too. The section itself is not deleted.
    for (int i = m_sections.Find(section); i >= 0; i = m_sections.Find(section))
        m_sections.RemoveAt(i);
}

void CInstVoicesToPoly::RemoveRegistered(CSoundProcess* g) {
    for (int i = m_groups.Find(g); i >= 0; i = m_groups.Find(g))
        m_groups.RemoveAt(i);
}

void CInstVoicesToPoly::Register() {
    if (CSynth* synth = GetSynth())
        synth->AddVoiceSource(this);
}

// Listed before its links come back (the reverse of Disconnect): the builds they start collect
// its sections. The links rebuild only what they reach: the programs and every section are laid
// out again with it, the voices kept.
void CInstVoicesToPoly::Reconnect() {
    Register();
    CInst::Reconnect();
    if (CSynth* synth = GetSynth())
        synth->Recompile(false);
}

// Taken out of the schematic: its voices end and no build compiles it until it is put back.
void CInstVoicesToPoly::Unregister() {
    if (CSynth* synth = GetSynth()) {
        ReleaseVoices();
        synth->RemoveVoiceSource(this);
    }
    // With the list empty, StartVoice returns at once until the sections are collected again.
    m_sections.RemoveAll();
}

void CInstVoicesToPoly::SetFloatAtOffset(int offset, float value) {
    if (offset <= 0) {
        AfxMessageBox("Error: undefined float offset, please report to Brenholt", MB_OK);
        return;
    }
    CAudioLock lock(GetSynth());
    for (int i = 0; i < m_groups.GetSize(); ++i)
        WriteFourLanes(GetGroup(i)->GetData(), GetGroup(i)->GetDataSize(), offset, value);
    // The template takes the value too, so groups made later start with it.
    if (m_pTemplate && offset < m_templateSize)
        WriteFourLanes(m_pTemplate, m_templateSize, offset, value);
}

CString CInstVoicesToPoly::R2L_GetString(int, int, int) {
    if (m_groups.IsEmpty())
        return "No Sound Processes";
    CString s = CString::Formatted("Sound Processes = %d", m_groups.GetSize());
    s += "\n";
    // Only the first group's owner is asked; an owner that is null or no host binder simply leaves
    // this line out.
    if (auto* host = dynamic_cast<CHostVoiceBinder*>(GetGroup(0)->m_pOwner)) {
        s += CString::Formatted("Voices = %d  Stolen = %d", host->VoiceCount(), host->StolenCount());
        s += "\n";
    }
    for (int m = 0; m < m_groups.GetSize(); ++m) {
        CSoundProcess* g = GetGroup(m);
        int used = 0;
        // Used means not free, which is separate from held: a lane can show its note as Off and
        // its channel as Used.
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
            s += CString::Formatted("tag=%f", double(g->m_tag[lane]));
            s += " ";
            s += CString::Formatted("channel=%s", g->m_free[lane] ? "Free" : "Used");
            s += " ";
            s += CString::Formatted("releases=%d", g->m_releaseAddresses[lane].GetSize());
            s += "\n";
        }
    }
    return s;
}
