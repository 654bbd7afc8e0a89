#include "engine/poly/poly_to_mono.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "asm/code_var.h"
#include "asm/disasm.h"
#include "asm/snippet_asm.h"
#include "asm/stream_asm.h"
#include "common/code_buffer.h"
#include "engine/audio_lock.h"
#include "engine/engine_env.h"
#include "engine/poly/poly_adsr_base.h"
#include "engine/poly_section.h"
#include "engine/program_emit.h"
#include "engine/sound_process.h"
#include "engine/stream_schedule.h"
#include "engine/synth.h"
#include "engine/wave_tables.h"
#include "model/collect_direction.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/symbol.h"
#include "platform/arena/arena.h"
#include "platform/arena/trampoline.h"
#include "platform/base/byte_hold.h"
#include "platform/base/message_sink.h"

namespace {

constexpr int kPolyType = 5;
constexpr int kMidiToPolyTypeId = 13;
constexpr int kVoicesToPolyTypeId = 366;
constexpr const char* kCodeLimitMessage =
    "The audio code in a poly section has exceeded the limit. Please report to the support team";
constexpr const char* kInitLimitMessage =
    "The stage(0) audio code in a poly section has exceeded the limit. Please report to the support team";

// Appends the text at *length within capacity; past it only the bytes are counted.
void EmitBounded(const CString& text, CStringArray* names, std::vector<int>* offsets, BYTE* buffer, int* length,
                 int capacity) {
    const int before = *length;
    if (!AssembleSnippet(text, names, offsets, buffer, length, capacity) && *length == before)
        *length = before + MeasureSnippet(text);
}

void EmitBounded(const CString& text, BYTE* buffer, int* length, int capacity) {
    CStringArray names;
    std::vector<int> offsets;
    EmitBounded(text, &names, &offsets, buffer, length, capacity);
}

// The same with the stream assembler (the section function's frame).
void EmitStreamBounded(const CString& text, BYTE* buffer, int* length, int capacity) {
    const int before = *length;
    int position = before;
    int stop = -1;
    const AssStatus status = buffer ? AssembleCodeIntoBuffer(text, buffer, position, capacity, &stop) : AssStatus::Ok;
    if (status == AssStatus::Unaccepted)
        ReportGeneratedCodeFault("a poly section's frame", text, status, stop);
    if (buffer && status == AssStatus::Ok) {
        *length = position;
        return;
    }
    // Past the capacity the bytes are counted, not written.
    int size0 = 0, size1 = 0, size2 = 0, size3 = 0;
    CStringArray labels;
    CWordArray positions;
    if (MeasureCode(text, size0, size1, size2, size3, labels, positions, &stop, 0) != AssStatus::Ok && !buffer)
        ReportGeneratedCodeFault("a poly section's frame", text, AssStatus::Unaccepted, stop);
    *length = before + size1;
}

// A 4-byte lane element inside the group's data area, null when outside it.
template <class T> T* LaneElement(CSoundProcess* g, int offset, int lane, int width = 4) {
    if (!g || !g->GetData() || offset < 0 || lane < 0 || lane >= kLaneCount)
        return nullptr;
    const int at = offset + width * lane;
    if (at + width > g->GetDataSize())
        return nullptr;
    return reinterpret_cast<T*>(g->GetData() + at);
}

void WriteLaneFloat(CSoundProcess* g, int offset, int lane, float value) {
    if (float* p = LaneElement<float>(g, offset, lane))
        *p = value;
}


} // namespace

namespace {
struct RelinkEntry {
    short typeId;
    PolyVoiceSourceRelinkFn fn;
    PolyVoiceSourceForgetFn forget = nullptr;
};
std::vector<RelinkEntry>& RelinkEntries() {
    static std::vector<RelinkEntry> entries;
    return entries;
}
} // namespace

static RelinkEntry& EntryFor(short typeId) {
    for (RelinkEntry& e : RelinkEntries())
        if (e.typeId == typeId)
            return e;
    RelinkEntries().push_back({typeId, nullptr});
    return RelinkEntries().back();
}

void SetPolyVoiceSourceRelink(short typeId, PolyVoiceSourceRelinkFn fn) {
    EntryFor(typeId).fn = fn;
}

void SetPolyVoiceSourceForget(short typeId, PolyVoiceSourceForgetFn fn) {
    EntryFor(typeId).forget = fn;
}

void RelinkVoiceSource(CInst* source, int id, BYTE* mainData) {
    if (!source || !source->m_pSymbol)
        return;
    for (const RelinkEntry& e : RelinkEntries())
        if (e.typeId == source->m_pSymbol->m_typeId && e.fn)
            e.fn(source, id, mainData);
}

CInstPolyToMono* AsPolyToMono(CInst* c) {
    return dynamic_cast<CInstPolyToMono*>(c);
}

bool TakesSections(const CInst* c) {
    const short type = c && c->m_pSymbol ? c->m_pSymbol->m_typeId : 0;
    return type == kMidiToPolyTypeId || type == kVoicesToPolyTypeId;
}

namespace {

// The Poly to Monos a component's outputs lead to, none of them taken by it.
std::vector<CInstPolyToMono*> EndsBelow(CInst* from) {
    CPtrArray list;
    list.Add(nullptr); // not a voice source: every end reached is listed as it is
    const int id = from->NextTriggerId();
    const CDownstreamCollectScope downstream;
    for (int k = 0; k < from->GetOutputCount(); ++k)
        from->GetOutput(k)->L2R_GetCompileInsts(id, &list);
    std::vector<CInstPolyToMono*> ends;
    for (int i = 1; i < list.GetSize(); ++i)
        if (CInstPolyToMono* s = AsPolyToMono(static_cast<CInst*>(list[i])))
            ends.push_back(s);
    return ends;
}

// The voice source each running end plays, as CollectVoiceSections gives them: the first placed
// of those it lies below.
std::unordered_map<const CInst*, CInst*> EndSources(CSynth* synth) {
    std::vector<std::pair<std::vector<int>, CInst*>> sources;
    for (int i = 0; synth && i < synth->m_voiceSources.GetSize(); ++i)
        if (CInst* s = synth->m_voiceSources[i]; TakesSections(s))
            sources.emplace_back(SchematicPlace(s, -1), s);
    std::stable_sort(sources.begin(), sources.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::unordered_map<const CInst*, CInst*> found;
    for (const auto& [place, source] : sources)
        for (CInstPolyToMono* end : EndsBelow(source))
            if (end->GetOutputCount() > 0 && end->GetOutput(0)->L2R_AmIRunning(end->NextTriggerId()))
                found.emplace(end, source);
    return found;
}

// The groups an end's table holds, in order: a group whose data area is smaller than the section's
// data is left out (the section code would reach past its end).
template <class F> void ForEachTabledGroup(const CInstPolyToMono& end, F f) {
    for (int i = 0, n = 0; i < end.GetGroupCount() && n < kMaxPolyGroups; ++i) {
        CSoundProcess* g = end.GetGroup(i);
        if (!g || !g->GetData() || g->GetDataSize() < end.m_runDataSize)
            continue;
        f(g, n++);
    }
}

// Folds the groups of the end's table into the oldest of each main program that runs the end.
void OldestForPrograms(const CInstPolyToMono& end, CSoundProcess* (&lead)[kLeadPrograms]) {
    ForEachTabledGroup(end, [&](CSoundProcess* g, int) {
        for (size_t p = 0; p < std::size(lead); ++p)
            if ((end.m_programs >> p & 1) && (!lead[p] || g->m_serial < lead[p]->m_serial))
                lead[p] = g;
    });
}

// Each program's lead (0: none), and the engine's own program's as the one the code compares with
// until the glue copies another.
template <class Cells> void SetLeads(Cells& cells, CSoundProcess* const (&lead)[kLeadPrograms]) {
    for (size_t p = 0; p < std::size(lead); ++p)
        cells.leadFor[p] = lead[p] ? Addr32(lead[p]->GetData()) : 0;
    cells.lead = cells.leadFor[0];
}

// The lead of a component that the sections of several voice sources run: for each main program,
// the oldest group in the tables of the ends that program runs whose sections run it. Each
// program's glue copies its own into lead before its groups run; the section code of every source
// compares with lead. The cache line of lead lies inside the block (it is written every sample).
struct KeptLeadCells {
    std::uint8_t apart[64] = {};
    std::uint32_t lead = 0;
    std::uint32_t leadFor[kLeadPrograms] = {};
    std::uint8_t after[64] = {};
};

struct KeptLead {
    const CInst* kept = nullptr;
    KeptLeadCells* cells = nullptr;
    std::vector<CInstPolyToMono*> ends; // set by the builds, read by the table updates
};

struct KeptLeads {
    std::vector<KeptLead> all;
    ~KeptLeads() {
        for (KeptLead& k : all)
            ArenaFree(k.cells);
    }
};

KeptLeads* KeptLeadsOf(CSynth* synth) {
    return synth ? static_cast<KeptLeads*>(synth->m_keptLeads.get()) : nullptr;
}

// The component's entry, made on its first build (never on the audio thread); null when the
// arena is full.
KeptLead* KeptLeadFor(CSynth* synth, const CInst* kept) {
    if (!synth)
        return nullptr;
    if (!synth->m_keptLeads)
        synth->m_keptLeads = std::make_shared<KeptLeads>();
    KeptLeads* leads = KeptLeadsOf(synth);
    for (KeptLead& k : leads->all)
        if (k.kept == kept)
            return &k;
    auto* cells = static_cast<KeptLeadCells*>(ArenaAlloc(sizeof(KeptLeadCells)));
    if (!cells)
        return nullptr;
    new (cells) KeptLeadCells;
    leads->all.push_back({kept, cells, {}});
    return &leads->all.back();
}

// Sets every kept lead from the ends' tables: no allocation, it runs on the audio thread when a
// group comes or goes.
void UpdateKeptLeads(CSynth* synth) {
    KeptLeads* leads = KeptLeadsOf(synth);
    if (!leads)
        return;
    for (KeptLead& k : leads->all) {
        CSoundProcess* lead[kLeadPrograms] = {};
        for (CInstPolyToMono* end : k.ends)
            OldestForPrograms(*end, lead);
        SetLeads(*k.cells, lead);
    }
}

// What the section code of the family's ends (their own parts and the part they share) runs that
// keeps its state in itself and that sections of other voice sources run too: each such component
// with its lead cells, whose ends are set to those the schedule has run it.
std::vector<std::pair<const CInst*, KeptLeadCells*>>
KeptAcrossSources(const CStreamSchedule& schedule, CSynth* synth, const std::vector<CInst*>& family) {
    std::vector<std::pair<const CInst*, KeptLeadCells*>> found;
    std::vector<std::pair<CInst*, std::vector<CInst*>>> kept;
    for (CInst* end : family)
        for (auto& k : schedule.KeptWithOtherEnds(end))
            if (std::none_of(kept.begin(), kept.end(), [&](const auto& o) { return o.first == k.first; }))
                kept.push_back(std::move(k));
    if (kept.empty())
        return found;
    const std::unordered_map<const CInst*, CInst*> sources = EndSources(synth);
    for (const auto& [component, ends] : kept) {
        std::vector<CInst*> playing;
        for (CInst* end : ends)
            if (const auto at = sources.find(end);
                at != sources.end() && std::find(playing.begin(), playing.end(), at->second) == playing.end())
                playing.push_back(at->second);
        if (playing.size() < 2)
            continue;
        const CAudioLock lock(synth);
        KeptLead* lead = KeptLeadFor(synth, component);
        if (!lead)
            continue;
        lead->ends.clear();
        for (CInst* end : ends)
            if (CInstPolyToMono* e = AsPolyToMono(end)) {
                e->m_programs = schedule.EndPrograms(end);
                lead->ends.push_back(e);
            }
        found.emplace_back(component, lead->cells);
    }
    if (!found.empty()) {
        const CAudioLock lock(synth);
        UpdateKeptLeads(synth);
    }
    return found;
}

} // namespace

void CollectVoiceSections(CInst* source, CObArray& sections) {
    std::vector<CInstPolyToMono*> before;
    for (int i = 0; i < sections.GetSize(); ++i)
        before.push_back(static_cast<CInstPolyToMono*>(static_cast<CInst*>(sections.GetAt(i))));
    sections.RemoveAll();
    // A section that several voice sources lead to plays the voices of the one placed first in
    // the schematic, whichever collects first.
    std::vector<CInstPolyToMono*> taken;
    CSynth* synth = source->GetSynth();
    const std::vector<int> place = SchematicPlace(source, -1);
    for (int i = 0; synth && i < synth->m_voiceSources.GetSize(); ++i) {
        CInst* other = synth->m_voiceSources[i];
        if (TakesSections(other) && other != source && SchematicPlace(other, -1) < place) {
            const std::vector<CInstPolyToMono*> ends = EndsBelow(other);
            taken.insert(taken.end(), ends.begin(), ends.end());
        }
    }
    for (CInstPolyToMono* s : EndsBelow(source))
        if (std::find(taken.begin(), taken.end(), s) == taken.end() && s->TakeVoiceSource(source))
            sections.Add(s);
    // An end it reached before that no longer runs (or that it no longer reaches) forgets the
    // source, as an end never reached has none.
    for (CInstPolyToMono* s : before) {
        if (s->m_pVoiceSource != source || sections.Find(s) >= 0)
            continue;
        s->m_pVoiceSource = nullptr;
        if (s->GetSection() && s->GetSection()->m_pVoiceSource == source)
            s->GetSection()->m_pVoiceSource = nullptr;
    }
}

CInstPolyToMono::CInstPolyToMono(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {
    m_pSection = new CPolySection;
    m_pCells = static_cast<CPolyGlueCells*>(ArenaAlloc(sizeof(CPolyGlueCells)));
    if (m_pCells)
        new (m_pCells) CPolyGlueCells;
    GrowCodeBuffer(&m_pCode, &m_codeSize, 16);
    GrowCodeBuffer(&m_pInitCode, &m_initCodeSize, 16);
    // An empty section is a lone 'ret' until its first compilation.
    if (m_pCode)
        m_pCode[0] = kLoneRet;
    if (m_pInitCode)
        m_pInitCode[0] = kLoneRet;
    SetCodeCell();
    if (CSynth* s = GetSynth())
        s->AddPolyToMono(this);
    RegisterWithSynth();
    // A module taken out or put back takes its sections with it.
    RegisterWithModule();
}

CInstPolyToMono::~CInstPolyToMono() {
    CSynth* synth = GetSynth();
    // The glue of the running program reads the cells and calls the code: it is emitted again
    // without this section before either goes.
    if (synth) {
        synth->DropFromPrograms(this);
        synth->ForgetTriggersAfterUnlock(this);
    }
    UnregisterFromModule();
    if (synth) {
        synth->RemovePolyToMono(this);
        // The voice sources must not call this section again.
        for (int i = 0; i < synth->m_voiceSources.GetSize(); ++i) {
            CInst* source = synth->m_voiceSources[i];
            if (!source || !source->m_pSymbol)
                continue;
            for (const RelinkEntry& e : RelinkEntries())
                if (e.typeId == source->m_pSymbol->m_typeId && e.forget)
                    e.forget(source, this);
        }
    }
    {
        // Groups still listed must not call back into this component.
        CAudioLock lock(synth && !synth->m_closing ? synth : nullptr);
        CObArray groups;
        groups.vec().swap(m_groups.vec());
        for (CObject* g : groups) {
            auto* process = static_cast<CSoundProcess*>(g);
            for (int i = process->m_components.Find(this); i >= 0; i = process->m_components.Find(this))
                process->m_components.RemoveAt(i);
        }
        if (m_pCells)
            m_pCells->count = 0;
        if (KeptLeads* leads = KeptLeadsOf(synth))
            for (KeptLead& k : leads->all)
                k.ends.erase(std::remove(k.ends.begin(), k.ends.end(), this), k.ends.end());
    }
    FreeCodeBuffer(&m_pCode, &m_codeSize);
    FreeCodeBuffer(&m_pInitCode, &m_initCodeSize);
    ArenaFree(m_pCells);
    m_pCells = nullptr;
    delete m_pSection;
    m_pSection = nullptr;
}

CSoundProcess* CInstPolyToMono::GetGroup(int i) const {
    return static_cast<CSoundProcess*>(m_groups.GetAt(i));
}

void CInstPolyToMono::SetCodeCell() {
    if (m_pCells)
        m_pCells->code = m_pCode ? Addr32(m_pCode) : 0;
}

CString CInstPolyToMono::GetTypeName() {
    return "Poly to Mono";
}

CString CInstPolyToMono::GetHelpText() {
    return "Converts a collection of multi-channel signals into one single channel signal";
}

// ---- Groups ---------------------------------------------------------------------------------

CInst* CInstPolyToMono::PolyAddGroup(CSoundProcess* g) {
    if (!g)
        return nullptr;
    if (m_groups.Find(g) >= 0)
        return this;
    if (!CanAddGroup())
        return nullptr;
    CAudioLock lock(GetSynth());
    m_groups.Add(g);
    RebuildGroupTable();
    g->AddComponent(this);
    return this;
}

void CInstPolyToMono::RemoveRegistered(CSoundProcess* g) {
    CAudioLock lock(GetSynth());
    for (int i = m_groups.Find(g); i >= 0; i = m_groups.Find(g))
        m_groups.RemoveAt(i);
    RebuildGroupTable();
}

void CInstPolyToMono::RebuildGroupTable() {
    int n = 0;
    ForEachTabledGroup(*this, [&](CSoundProcess* g, int i) {
        if (m_pCells)
            m_pCells->table[i] = Addr32(g->GetData());
        n = i + 1;
    });
    if (m_pCells)
        m_pCells->count = n;
    UpdateFamilyLead();
    UpdateKeptLeads(GetSynth());
}

void CInstPolyToMono::UpdateFamilyLead() {
    CSynth* synth = GetSynth();
    auto inFamily = [this](CInstPolyToMono* end) {
        return end == this || (m_pVoiceSource && end && end->m_pVoiceSource == m_pVoiceSource);
    };
    auto forEachEnd = [&](auto&& f) {
        f(this);
        for (int i = 0; synth && m_pVoiceSource && i < synth->m_polyToMonos.GetSize(); ++i)
            if (CInstPolyToMono* end = AsPolyToMono(synth->m_polyToMonos[i]); end != this && inFamily(end))
                f(end);
    };
    CSoundProcess* leads[kLeadPrograms] = {};
    forEachEnd([&leads](CInstPolyToMono* end) { OldestForPrograms(*end, leads); });
    forEachEnd([&leads](CInstPolyToMono* end) {
        if (end->m_pCells)
            SetLeads(*end->m_pCells, leads);
    });
}

// ---- Offsets and compilation ----------------------------------------------------------------

void CInstPolyToMono::AllocatePolyOffsets(int id, int* offset) {
    if (!offset)
        return;
    m_layoutId = id;
    if (GetInputCount() > 0)
        GetInput(0)->R2L_AllocateOffsets(id, offset);
    m_dataSize = *offset;
    m_runDataSize = m_dataSize;
    // Groups too small for the new data leave the table.
    CAudioLock lock(GetSynth());
    RebuildGroupTable();
}

int CInstPolyToMono::GetPolyDataSize(int) {
    return m_runDataSize;
}

// The Mono sum lives in the program's data area; the voice groups have no copy of it.
bool CInstPolyToMono::ReadInsideSection() const {
    const CSynth* synth = const_cast<CInstPolyToMono*>(this)->GetSynth();
    return synth && (synth->m_allocatingPolyOffsets || synth->m_compilingPolySection);
}

void CInstPolyToMono::R2L_AllocateOffsets(int id, int* offset, int) {
    if (id == m_lastRelinkId || !offset || ReadInsideSection())
        return;
    m_lastRelinkId = id;
    m_monoOffset = *offset;
    *offset += 16;
}

// A section reading the Mono output reads what an unlinked input does.
int CInstPolyToMono::R2L_GetOffset(int) {
    return ReadInsideSection() ? 0 : m_monoOffset;
}

void CInstPolyToMono::vCompile(int id, BYTE* mainData) {
    CompilePoly(id, mainData);
    InitSection(NextTriggerId(), true);
    InitSection(NextTriggerId(), false);
}

std::vector<CInst*> CInstPolyToMono::Family() {
    std::vector<CInst*> family;
    CSynth* synth = GetSynth();
    for (int i = 0; synth && m_pVoiceSource && i < synth->m_polyToMonos.GetSize(); ++i)
        if (CInstPolyToMono* end = AsPolyToMono(synth->m_polyToMonos[i]); end && end->m_pVoiceSource == m_pVoiceSource)
            family.push_back(end);
    if (std::find(family.begin(), family.end(), this) == family.end())
        family.push_back(this);
    return family;
}

namespace {

void PutDisp(CCodeWriter& w, std::int32_t v) {
    const BYTE b[4] = {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
    w.Put(b, 4);
}

// Glue that copies a program's lead (the cell at from) into the cell the section code compares
// with (to): mov eax,from; mov eax,[rax]; mov [to],eax.
void EmitLeadCopy(std::uint32_t from, std::uint32_t to, BYTE* code, int max, int* length) {
    CCodeWriter w(code, max, *length);
    const BYTE load[1] = {0xB8};
    w.Put(load, 1);
    PutDisp(w, std::int32_t(from));
    const BYTE read[2] = {0x8B, 0x00};
    w.Put(read, 2);
    const BYTE store[3] = {0x89, 0x04, 0x25};
    w.Put(store, 3);
    PutDisp(w, std::int32_t(to));
    *length = w.Length();
}

// Runs one stage of the part the ends share, unless an end ran it this sample for this group:
// "mov eax,[rsp]; cmp eax,[rbp+mark]; je past" (the sample count the prologue pushed), the
// part, and after stage 3 "mov eax,[rsp]; mov [rbp+mark],eax".
void EmitSharedStage(CStreamProgramGate& shared, BYTE* mainData, int stage, BYTE* code, int* length, int limit) {
    CCodeWriter head(code, limit, *length);
    const BYTE load[3] = {0x8B, 0x04, 0x24};
    head.Put(load, 3);
    const BYTE compare[2] = {0x3B, 0x85};
    head.Put(compare, 2);
    PutDisp(head, kSharedRunOffset);
    const BYTE jump[2] = {0x0F, 0x84};
    head.Put(jump, 2);
    const int displacementAt = head.Length();
    PutDisp(head, 0);
    *length = head.Length();
    {
        const CStreamGateScope scope(&shared);
        shared.RunRoots(DataAreaContext(mainData), stage, code, length);
    }
    CCodeWriter tail(code, limit, *length);
    if (stage == 3) {
        tail.Put(load, 3);
        const BYTE store[2] = {0x89, 0x85};
        tail.Put(store, 2);
        PutDisp(tail, kSharedRunOffset);
    }
    *length = tail.Length();
    if (code && *length <= limit) {
        const std::int32_t past = *length - (displacementAt + 4);
        std::memcpy(code + displacementAt, &past, 4);
    }
}

} // namespace

void CInstPolyToMono::CompilePoly(int id, BYTE* mainData) {
    CSynth* synth = GetSynth();
    // The old functions may be running on the audio thread until the lock is ours.
    CAudioLock lock(synth);
    const CByteHold compiling(synth ? &synth->m_compilingPolySection : nullptr, 1);
    const int limit = GetMaxCodeSize();
    CInstInput* input = GetInputCount() > 0 ? GetInput(0) : nullptr;
    m_lastBuildId = id;
    // A wave of the section's own: a component the program runs too is emitted here as well.
    const int compileId = synth ? synth->NextPrivateWaveId() : id;
    // What the schedule has this end run, and the part the ends of its voice source share, run
    // once per group and sample by whichever end comes first.
    std::unique_ptr<CStreamProgramGate> own, shared;
    if (synth) {
        const std::shared_ptr<const CStreamSchedule> schedule = synth->StreamSchedule();
        const std::vector<CInst*> family = Family();
        own = schedule->OwnGate(family, this, compileId);
        if (family.size() > 1) {
            shared = schedule->SharedGate(family, compileId);
            // Only a part with code of its own is worth its guard.
            const std::unique_ptr<CStreamProgramGate> sizing = schedule->SharedGate(family, synth->NextPrivateWaveId());
            int bytes = 0;
            if (sizing) {
                const CStreamGateScope scope(sizing.get());
                for (int stage : {2, 1, 3})
                    sizing->RunRoots(DataAreaContext(mainData), stage, nullptr, &bytes);
            }
            if (bytes == 0)
                shared.reset();
        }
        // What keeps its state in itself advances with one group only: the table's first for what
        // this end alone runs, the family's lead for what the ends share.
        if (m_pCells) {
            if (own)
                own->KeepToOneGroup(Addr32(&m_pCells->table[0]));
            if (shared)
                shared->KeepToOneGroup(Addr32(&m_pCells->lead));
            // What sections of other voice sources run too: its own lead, whichever source's
            // section runs first.
            for (const auto& [kept, lead] : KeptAcrossSources(*schedule, synth, family))
                for (CStreamProgramGate* gate : {own.get(), shared.get()})
                    if (gate)
                        gate->KeepToOneGroupAt(kept, Addr32(&lead->lead));
        }
        for (CInst* end : family)
            if (CInstPolyToMono* member = AsPolyToMono(end))
                member->m_programs = schedule->EndPrograms(end);
        // The shared part's slots were laid out with whichever end of the family reads it.
        m_runDataSize = m_dataSize;
        for (CInst* end : family)
            if (const CInstPolyToMono* member = shared ? AsPolyToMono(end) : nullptr)
                m_runDataSize = std::max(m_runDataSize, member->m_dataSize);
        RebuildGroupTable();
    }
    auto ownStage = [&](int stage, BYTE* code, int* length) {
        const CStreamGateScope scope(own.get());
        if (input)
            input->R2L_Compile(compileId, DataAreaContext(mainData), stage, code, length);
    };

    GrowCodeBuffer(&m_pCode, &m_codeSize, limit);
    SetCodeCell();
    int length = m_codeSize + 1;
    if (m_pCode && m_codeSize >= limit) {
        length = 0;
        EmitStreamBounded(CString::Formatted("push ebp;mov ebp,edi;push ecx;mov eax,[ebp+%d];sub ecx,eax;",
                                       kVoiceStartOffset),
                    m_pCode, &length, limit);
        for (int stage : {2, 1, 3}) {
            if (shared)
                EmitSharedStage(*shared, mainData, stage, m_pCode, &length, limit);
            ownStage(stage, m_pCode, &length);
        }
        EmitStreamBounded("pop ecx;pop ebp;ret;", m_pCode, &length, length <= limit ? limit : 0);
    }
    FinishCodeBuffer(&m_pCode, &m_codeSize, length, kCodeLimitMessage);
    SetCodeCell();

    GrowCodeBuffer(&m_pInitCode, &m_initCodeSize, limit);
    length = m_initCodeSize + 1;
    if (m_pInitCode && m_initCodeSize >= limit) {
        length = 0;
        EmitBounded("push ebp;mov ebp,edi;", m_pInitCode, &length, limit);
        // Initial values: each end's init sets the shared part's too (a group's first run or a
        // lane's reset runs every end's).
        if (shared) {
            const CStreamGateScope scope(shared.get());
            shared->RunRoots(DataAreaContext(mainData), 0, m_pInitCode, &length);
        }
        ownStage(0, m_pInitCode, &length);
        EmitBounded("pop ebp;ret;", m_pInitCode, &length, length <= limit ? limit : 0);
    }
    FinishCodeBuffer(&m_pInitCode, &m_initCodeSize, length, kInitLimitMessage);
    // No group has run the shared part for the coming sample.
    for (int i = 0; i < m_groups.GetSize(); ++i)
        MarkSharedPartDue(GetGroup(i));

    // Told once the build lets the audio lock go: the report's readers may open a dialog.
    if (GetOutputCount() > 1 && synth)
        synth->TriggerAfterUnlock(GetOutput(1));
}

void CInstPolyToMono::MarkSharedPartDue(CSoundProcess* g) {
    CSynth* synth = GetSynth();
    if (int* mark = synth && g ? g->LaneSlot<int>(kSharedRunOffset, 0) : nullptr)
        *mark = synth->GetRunningSampleCount() - 1;
}

CString CInstPolyToMono::GlueText(BYTE* mainData) const {
    const int main = int(Addr32(mainData));
    const int table = m_pCells ? int(Addr32(m_pCells->table)) : 0;
    const CString loop = CString::Formatted("dec ebx;mov ebp,%d;mov eax,%d;add eax,ebx;add eax,ebx;add eax,ebx;"
                                            "add eax,ebx;mov eax,[eax];mov edi,eax;call esi;mov ebp,edi;"
                                            "movaps xmm0,poly;andps xmm0,mask;mov ebp,%d;movaps xmm1,mono;"
                                            "addps xmm1,xmm0;movaps mono,xmm1;cmp ebx,0;",
                                            table, table, main);
    // Both jumps take their lengths from the one measurement of the loop.
    const int body = MeasureSnippet(loop);
    const int jump = 6;
    CString text;
    text += CString::Formatted("push ebp;push ebx;xorps xmm0,xmm0;mov ebp,%d;movaps mono,xmm0;", main);
    text += CString::Formatted("mov eax,%d;mov eax,[eax];mov esi,0;add esi,eax;",
                               m_pCells ? int(Addr32(&m_pCells->code)) : 0);
    text += CString::Formatted("mov eax,%d;mov eax,[eax];mov ebx,eax;cmp ebx,0;jz %d;",
                               m_pCells ? int(Addr32(&m_pCells->count)) : 0, body + jump);
    text += loop;
    text += CString::Formatted("jnz %d;", -(body + jump));
    text += CString::Formatted("mov ebp,%d;\nfld mono[0];\nfadd mono[1];\nfadd mono[2];\nfadd mono[3];\n"
                               "fst mono[0];\nfst mono[1];\nfst mono[2];\nfstp mono[3];\n",
                               main);
    text += "pop ebx;pop ebp;";
    return GlueOnceAtATime(text, m_pCells);
}

CString GlueOnceAtATime(const CString& glue, const CPolyGlueCells* cells) {
    const int running = cells ? int(Addr32(&cells->running)) : 0;
    const CString body = CString::Formatted("mov eax,%d;inc [eax];", running) + glue +
                         CString::Formatted("mov eax,%d;and dword ptr[eax+0],0;", running);
    return CString::Formatted("mov eax,%d;mov eax,[eax];cmp eax,0;jnz %d;", running, MeasureSnippet(body)) + body;
}

void CInstPolyToMono::R2L_Compile(int id, CString* context, int, BYTE* code, int* length, int) {
    // The glue runs from the program's code only.
    if (id == m_lastCompileId || !code || !length || ReadInsideSection())
        return;
    m_lastCompileId = id;
    // Before the section's first offset allocation there is no group to run and no offset to ask.
    if (m_dataSize <= 0)
        return;
    CInstInput* input = GetInputCount() > 0 ? GetInput(0) : nullptr;
    const int polyOffset = input ? input->R2L_GetOffset() : 0;
    if (polyOffset == -1)
        return;
    BYTE* mainData = reinterpret_cast<BYTE*>(context);
    if (!mainData) {
        CSynth* synth = GetSynth();
        CSoundProcess* active = synth ? synth->GetActiveSoundProcess() : nullptr;
        mainData = active ? active->GetData() : nullptr;
    }
    if (!mainData || !m_pCells)
        return;
    CStringArray names;
    std::vector<int> offsets;
    names.Add("poly");
    offsets.push_back(polyOffset);
    names.Add("mono");
    offsets.push_back(m_monoOffset);
    names.Add("mask");
    offsets.push_back(kActiveOffset);
    // What the ends share keeps its state with the lead group of the program that runs.
    const auto* gate = dynamic_cast<const CStreamProgramGate*>(ActiveStreamGate());
    const int program = gate ? gate->MainProgram() : -1;
    if (m_pCells && program >= 0 && program < kLeadPrograms && gate->Schedule().EndSharesKeptState(this)) {
        EmitLeadCopy(Addr32(&m_pCells->leadFor[program]), Addr32(&m_pCells->lead), code, GetMaxCodeSize(), length);
    }
    if (program >= 0 && program < kLeadPrograms)
        EmitKeptLeads(gate->Schedule(), program, code, length);
    EmitBounded(GlueText(mainData), &names, &offsets, code, length, GetMaxCodeSize());
}

void CInstPolyToMono::EmitKeptLeads(const CStreamSchedule& schedule, int program, BYTE* code, int* length) {
    if (!schedule.AnyKeptWithOtherEnds())
        return;
    CSynth* synth = GetSynth();
    // The family as the builds of the voice sources will take it (they run after the programs).
    std::vector<CInst*> family = {this};
    const std::unordered_map<const CInst*, CInst*> sources = EndSources(synth);
    if (const auto mine = sources.find(this); mine != sources.end())
        for (const auto& [end, source] : sources)
            if (source == mine->second && end != this)
                family.push_back(const_cast<CInst*>(end));
    for (const auto& [component, lead] : KeptAcrossSources(schedule, synth, family))
        EmitLeadCopy(Addr32(&lead->leadFor[program]), Addr32(&lead->lead), code, GetMaxCodeSize(), length);
}

// ---- Passes ---------------------------------------------------------------------------------

void CInstPolyToMono::InitSection(int id, bool full) {
    CSynth* synth = GetSynth();
    if (!m_pSection || !synth)
        return;
    CAudioLock lock(synth);
    if (full) {
        m_pSection->Reset();
        m_pSection->m_passId = id;
    }
    m_pSection->m_pVoiceSource = m_pVoiceSource;
    m_pSection->m_fullPass = full ? 1 : 0;
    if (GetInputCount() > 0)
        GetInput(0)->R2L_InitData(id, m_pSection);
}

void CInstPolyToMono::L2R_GetCompileInsts(int id, CPtrArray* list, int) {
    if (id == m_lastCollectId || !list)
        return;
    m_lastCollectId = id;
    if (list->GetSize() == 0) {
        list->Add(this);
        return;
    }
    auto* first = static_cast<CInst*>(list->GetAt(0));
    if (TakesSections(first)) {
        if (TakeVoiceSource(first))
            list->Add(this);
        return;
    }
    list->Add(this);
}

bool CInstPolyToMono::TakeVoiceSource(CInst* source) {
    const bool running = GetOutputCount() > 0 && GetOutput(0)->L2R_AmIRunning(NextTriggerId());
    if (running)
        m_pVoiceSource = source;
    return running;
}

// ---- Voice operations -------------------------------------------------------------------------

void CInstPolyToMono::WriteVoiceData(CSoundProcess* g, int lane) {
    CSynth* synth = GetSynth();
    if (!g || !synth || lane < 0 || lane >= kLaneCount)
        return;
    const double rate = synth->GetSampleRate() > 0 ? synth->GetSampleRate() : 44100.0;
    const bool host = g_hostMode != 0 && synth->m_pHostVoices;
    const int note = std::min(int(g->m_note[lane]), 127); // a Midi Event can send any note
    const float pitch = host ? g->m_finePitch[lane] : float(g->m_note[lane]);
    const double freq = host ? std::pow(2.0, (double(g->m_finePitch[lane]) - 57.0) / 12.0) * 440.0 / rate
                             : g_noteFrequencies[note] / (rate * 0.5);
    WriteLaneFloat(g, m_pSection->m_freqOffset, lane, float(freq));
    WriteLaneFloat(g, m_pSection->m_pitchOffset, lane, pitch);
    WriteLaneFloat(g, m_pSection->m_velocityOffset, lane, float(g->m_velocity[lane]) / 127.0f);
    WriteLaneFloat(g, m_pSection->m_tagOffset, lane, g->m_tag[lane]);
    WriteLaneFloat(g, m_pSection->m_panOffset, lane, g->m_pan[lane]);
}

void CInstPolyToMono::StampVoiceStart(CSoundProcess* g) {
    CSynth* synth = GetSynth();
    if (!synth || !g)
        return;
    const int now = synth->GetRunningSampleCount();
    for (int lane = 0; lane < kLaneCount; ++lane)
        if (int* p = g->LaneSlot<int>(kVoiceStartOffset, lane))
            *p = now;
    MarkSharedPartDue(g);
}

void CInstPolyToMono::PolyLaneStart(int id, CSoundProcess* g, int lane) {
    CSynth* synth = GetSynth();
    if (!m_pSection || !synth || !g)
        return;
    CAudioLock lock(synth);
    WriteVoiceData(g, lane);
    for (int i = 0; i < m_pSection->m_floatVars.GetSize(); ++i) {
        auto* v = static_cast<CVar*>(m_pSection->m_floatVars.GetAt(i));
        if (float* p = LaneElement<float>(g, v->m_nAddress, lane))
            v->InitStorage(p);
    }
    for (int i = 0; i < m_pSection->m_doubleVars.GetSize(); ++i) {
        auto* v = static_cast<CVar*>(m_pSection->m_doubleVars.GetAt(i));
        if (float* p = LaneElement<float>(g, v->m_nAddress, lane, 8))
            v->InitStorage(p);
    }
    // The lists are copied: a component told may register again.
    const std::vector<CInst*> starts = m_pSection->m_startInsts;
    for (CInst* c : starts)
        c->PolyVoiceStart(g, lane, id);
    const std::vector<CInst*> releases = m_pSection->m_releaseInsts;
    for (CInst* c : releases)
        if (auto* env = AsPolyEnvelope(c))
            env->PolyRegisterRelease(id, g, lane);
}

void CInstPolyToMono::PolyLaneUpdate(int id, CSoundProcess* g, int lane) {
    CSynth* synth = GetSynth();
    if (!m_pSection || !synth || !g)
        return;
    CAudioLock lock(synth);
    WriteVoiceData(g, lane);
    const std::vector<CInst*> starts = m_pSection->m_startInsts;
    for (CInst* c : starts)
        c->PolyVoiceStart(g, lane, id);
    StampVoiceStart(g);
}

void CInstPolyToMono::PolyGroupInit(int, CSoundProcess* g) {
    CSynth* synth = GetSynth();
    if (!m_pSection || !synth || !g)
        return;
    CAudioLock lock(synth);
    // The init code writes up to the section's data size.
    if (m_pInitCode && g->GetData() && g->GetDataSize() >= m_runDataSize) {
        CallRegs regs;
        regs.edi = Addr32(g->GetData());
        regs.ecx = 0;
        CallCompiled(m_pInitCode, regs);
    }
    StampVoiceStart(g);
}

void CInstPolyToMono::PolyLaneReset(int, CSoundProcess* g, int lane) {
    CSynth* synth = GetSynth();
    if (!m_pSection || !synth || !g || !g->GetData() || lane < 0 || lane >= kLaneCount)
        return;
    const int size = g->GetDataSize();
    // The copy is made before the lock, in the arena (the init code addresses it).
    BYTE* scratch = static_cast<BYTE*>(ArenaAlloc(std::size_t(size)));
    if (!scratch)
        return;
    {
        CAudioLock lock(synth);
        std::memcpy(scratch, g->GetData(), std::size_t(size));
        if (m_pInitCode && size >= m_runDataSize) {
            CallRegs regs;
            regs.edi = Addr32(scratch);
            regs.ecx = 0;
            CallCompiled(m_pInitCode, regs);
        }
        for (int v = 0; v + 16 <= size; v += 16)
            std::memcpy(g->GetData() + v + 4 * lane, scratch + v + 4 * lane, 4);
        StampVoiceStart(g);
        for (int i = 0; i < m_pSection->m_doubleVars.GetSize(); ++i) {
            auto* var = static_cast<CVar*>(m_pSection->m_doubleVars.GetAt(i));
            if (float* p = LaneElement<float>(g, var->m_nAddress, lane, 8))
                var->InitStorage(p);
        }
    }
    ArenaFree(scratch);
}

void CInstPolyToMono::TellLaneRelease(CSoundProcess* g, int lane) {
    if (!m_pSection)
        return;
    const std::vector<CInst*> releases = m_pSection->m_releaseInsts;
    for (CInst* c : releases)
        if (auto* env = AsPolyEnvelope(c))
            env->PolyLaneRelease(g, lane);
}

void CInstPolyToMono::ReRegisterReleases(int id) {
    CSynth* synth = GetSynth();
    if (!m_pSection)
        return;
    CAudioLock lock(synth);
    for (int i = 0; i < m_groups.GetSize(); ++i) {
        CSoundProcess* g = GetGroup(i);
        for (CInst* c : m_pSection->m_releaseInsts) {
            auto* env = AsPolyEnvelope(c);
            if (!env)
                continue;
            for (int lane = 0; lane < kLaneCount; ++lane)
                if (!g->m_free[lane])
                    env->PolyRegisterRelease(id, g, lane);
        }
    }
}

void CInstPolyToMono::SetVoiceNoteData(CSoundProcess* g, int lane) {
    CSynth* synth = GetSynth();
    if (!m_pSection || !synth || !g || lane < 0 || lane >= kLaneCount)
        return;
    CAudioLock lock(synth);
    const double rate = synth->GetSampleRate() > 0 ? synth->GetSampleRate() : 44100.0;
    const float p = g->m_finePitch[lane];
    WriteLaneFloat(g, m_pSection->m_freqOffset, lane, float(std::pow(2.0, (double(p) - 57.0) / 12.0) * 440.0 / rate));
    WriteLaneFloat(g, m_pSection->m_pitchOffset, lane, p);
    WriteLaneFloat(g, m_pSection->m_velocityOffset, lane, float(g->m_velocity[lane]) / 127.0f);
    WriteLaneFloat(g, m_pSection->m_panOffset, lane, g->m_pan[lane]);
}

// ---- Relink, registration, report -------------------------------------------------------------

void CInstPolyToMono::L2R_ReLink(int id, int) {
    CSynth* synth = GetSynth();
    if (!synth || synth->m_suspendRecompile)
        return;
    if (id != m_lastRelinkId) {
        m_lastRelinkId = id;
        // The section is compiled over its last layout. A link made since may lead to a source
        // with no slot in the voice data: that code is replaced by a full layout before the audio
        // thread, kept out meanwhile, can run it.
        CAudioLock lock(synth);
        CSoundProcess* active = synth->GetActiveSoundProcess();
        BYTE* mainData = active ? active->GetData() : nullptr;
        synth->BeginLayoutCheck(m_layoutId);
        if (m_pVoiceSource)
            RelinkVoiceSource(m_pVoiceSource, id, mainData);
        // Cut off from its voice source, the section is no longer among those the source
        // rebuilds, yet its groups still run its code: it is built again here, so that a
        // component taken out of the chain leaves the code too.
        if (m_lastBuildId != id && !m_groups.IsEmpty())
            vCompile(id, mainData);
        if (synth->EndLayoutCheck() && m_layoutId >= 0)
            synth->Recompile(false);
    }
    if (GetOutputCount() > 1)
        synth->TriggerAfterUnlock(GetOutput(1));
}

void CInstPolyToMono::L2R_ReLink(unsigned id, int) {
    if (int(id) == m_lastRelinkId)
        return;
    m_lastRelinkId = int(id);
    if (GetInputCount() > 0)
        GetInput(0)->R2L_SetInOutType(NextTriggerId(), kPolyType);
}

void CInstPolyToMono::AfterLoad() {
    if (GetSynth() && GetInputCount() > 0)
        GetInput(0)->R2L_SetInOutType(NextTriggerId(), kPolyType);
}

// Put back into the schematic (an undo of its removal): the engine builds it again.
void CInstPolyToMono::Register() {
    if (CSynth* synth = GetSynth())
        synth->AddPolyToMono(this);
}

// Listed before its links come back (the reverse of Disconnect): the builds they start take it
// into its voice source's family. The links rebuild only what they reach: the programs and every
// section are laid out again with it, the voices kept.
void CInstPolyToMono::Reconnect() {
    Register();
    CInst::Reconnect();
    if (CSynth* synth = GetSynth())
        synth->Recompile(false);
}

// Taken out of the schematic: no build allocates or relinks it until it is put back.
void CInstPolyToMono::Unregister() {
    if (CSynth* synth = GetSynth())
        synth->RemovePolyToMono(this);
}

CString CInstPolyToMono::R2L_GetString(int, int, int) {
    CString s = CString::Formatted("Data Size=%d\r\nInit Code Size=%d\r\nCode Size=%d\r\n", m_dataSize,
                                   m_initCodeSize, m_codeSize);
    s += "***** Init ***** \r\n";
    s += DisassembleCode(m_pInitCode, m_pInitCode ? m_initCodeSize : 0);
    s += "***** Sample Rate ***** \r\n";
    s += DisassembleCode(m_pCode, m_pCode ? m_codeSize : 0);
    return s;
}
