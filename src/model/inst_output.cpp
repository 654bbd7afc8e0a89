/*
 * Carries traffic between a component and the links that start at one of its outputs. Pushes fan
 * out over the links in m_links, while pulls go to the owner together with m_index, so one
 * component can answer differently for each output. A float, int or boolean output also keeps a
 * mirror: its latest value plus a 16-byte slot in the engine's data areas, where compiled programs
 * read it. For such an output a build first allocates the slot and then initialises it with a
 * process; later triggers refresh the value in place. Other stream connectors have no mirror and
 * forward the build's requests to the owner.
 */
#include "model/inst_output.h"

#include <algorithm>
#include <cstring>

#include "common/app_options.h"
#include "engine/sound_process.h"
#include "engine/synth.h"
#include "model/collect_direction.h"
#include "model/connector_def.h"
#include "model/connector_types.h"
#include "model/float_buffer.h"
#include "model/glyphs.h"
#include "model/inst.h"
#include "model/link.h"
#include "model/link_order.h"
#include "model/model_services.h"
#include "model/mouse_event.h"
#include "model/stream_gate.h"
#include "model/symbol.h"
#include "model/value_convert.h"

namespace {

// The narrow set of types, which decides whether compile collection passes through an output.
// CarriesStream builds on it with a wider set for allocation, initialisation, compiling and code
// size, so a type added here joins both.
bool IsStreamKind(int type) {
    switch (type) {
    case 5:
    case 6:
    case 25:
    case 26:
    case 28:
    case 31:
    case 39:
    case 44:
        return true;
    default:
        return false;
    }
}

// Whether the build follows its requests through an output into the component: the stream
// kinds, frames, the double-precision streams and the untyped and template connectors that pass
// a stream on. Any other output a rule lets into a stream input (a stream component's String or
// Trigger output) has no slot in a data area and no code: it answers what an unlinked input does.
bool CarriesStream(int type) {
    // The range test takes in each type id from StreamDouble to Mono4Double, both ends included,
    // so it relies on those constants standing next to each other in the enumeration.
    return IsStreamKind(type) || type == 0 || type == ctTemplate || type == ctFrame ||
           (type >= StreamDouble && type <= Mono4Double);
}

// Type ids of the voice sources that spread a value into every voice they play.
constexpr short kMidiToPolyTypeId = 13;
constexpr short kVoicesToPolyTypeId = 366;

} // namespace

// Makes one output per definition, in the symbol's order, and adds it to the caller's list; a null
// list means nothing is created. Each output points at the symbol's own definition and does not
// copy it, so the definition has to stay alive as long as the output uses it.
void CSymbol::CreateOutputs(CInst* owner, CObArray* outputs) {
    if (!outputs)
        return;
    for (CObject* o : m_outputs) {
        auto* def = static_cast<CSymbOutput*>(o);
        auto* out = new CInstOutput(owner, def->GetGridX(), def->GetGridY(), def->m_type);
        out->m_pDef = def;
        outputs->Add(out);
    }
}

// x and y are offsets from the owner's grid position and are narrowed to a byte, so they have to
// lie in 0 to 255 to be kept unchanged. The type argument is ignored: until m_pDef is set, GetType
// answers 0.
CInstOutput::CInstOutput(CInst* owner, int x, int y, int type) : m_pOwner(owner), m_x(BYTE(x)), m_y(BYTE(y)) {
    (void)type;
}

// The order matters: the links go first, then the voice group is told, and the mirror is deleted
// last because the notice still needs the process pointer kept in it.
CInstOutput::~CInstOutput() {
    // Every link that starts here goes with the output.
    while (m_links.GetSize() > 0) {
        // The link leaves m_links before RemoveEverywhere runs, so the list gets shorter on every
        // pass and the loop does not depend on the link taking itself out. Working from the end
        // also avoids shifting the remaining entries.
        CLink* link = GetLink(m_links.GetSize() - 1);
        m_links.RemoveAt(m_links.GetSize() - 1);
        link->RemoveEverywhere(this);
    }
    // The voice group that lists this output for its mirror must not tell a deleted output.
    if (m_pMirror && m_pMirror->process && GetModelServices().processRemoveValueOutput)
        GetModelServices().processRemoveValueOutput(m_pMirror->process, this);
    delete m_pMirror;
}

// The position is relative to the owner: with the owner at 10 and an offset of 3 the result is 13.
// Without an owner the bare offset, 3, comes back.
int CInstOutput::GetX() {
    return m_pOwner ? m_pOwner->m_x + m_x : m_x;
}
int CInstOutput::GetY() {
    return m_pOwner ? m_pOwner->m_y + m_y : m_y;
}
int CInstOutput::GetOwnerX() {
    return m_pOwner ? m_pOwner->m_x : 0;
}
int CInstOutput::GetOwnerY() {
    return m_pOwner ? m_pOwner->m_y : 0;
}
// The unchecked pair reads the owner without a test, so call these two only on an output that has
// one.
int CInstOutput::GetXUnchecked() {
    return m_pOwner->m_x + m_x;
}
int CInstOutput::GetYUnchecked() {
    return m_pOwner->m_y + m_y;
}
// -1 stands for no owner, since 0 can be a real index.
int CInstOutput::GetOwnerIndex() {
    return m_pOwner ? m_pOwner->m_index : -1;
}

bool CInstOutput::R2L_GetWndArea(int id, float* x, float* y, float* w, float* h) {
    return m_pOwner && m_pOwner->R2L_GetWndArea(id, x, y, w, h, m_index);
}

Area* CInstOutput::R2L_GetViewArea(int id) {
    return m_pOwner ? m_pOwner->R2L_GetViewArea(id, m_index) : nullptr;
}

// The type lives in the definition, not in the output, so replacing m_pDef is what changes it. An
// output without a definition counts as type 0, which CarriesStream accepts but IsStreamKind does
// not.
int CInstOutput::GetType() const {
    return m_pDef ? m_pDef->m_type : 0;
}

// The old type has to be read before m_pDef is replaced, because GetType looks it up through that
// pointer. From then on the output uses the shared prototype of the new type and no longer its
// symbol's definition.
void CInstOutput::SetType(int type) {
    m_prevType = short(GetType());
    m_pDef = GetOutputPrototype(type);
}

// Three sources in order: the output's own label, the label its symbol gives the output at the
// same index, then an empty string. The index is checked against the symbol's count, as a
// component may have more outputs than its symbol defines.
CString CInstOutput::GetLabel() const {
    if (!m_label.IsEmpty())
        return m_label;
    const CSymbol* symbol = m_pOwner ? m_pOwner->m_pSymbol : nullptr;
    if (symbol && m_index < symbol->GetOutputCount())
        return symbol->GetOutput(m_index)->m_label;
    return CString();
}

int CInstOutput::GetGlyphKind() const {
    return m_pDef ? m_pDef->m_glyphIndex : 0;
}

// Returns false without writing to a, r, g or b when there is no definition or no glyph, so the
// caller needs a colour of its own to fall back on.
bool CInstOutput::GetLinkColour(int& a, int& r, int& g, int& b) const {
    return m_pDef && m_pDef->m_pGlyph && m_pDef->m_pGlyph->GetLinkColour(a, r, g, b);
}

CLink* CInstOutput::GetLink(int i) const { return linkorder::At(m_links, i); }

// ---- Link list -------------------------------------------------------------------------------

void CInstOutput::RenumberLinks() { linkorder::Renumber(m_links, &CLink::m_outOrder); }

// Passing &CLink::m_outOrder tells the shared linkorder helpers which order number of the link to
// work with, here the one for its output end. All the list operations in this section have to name
// the same member, or the stored order and the list would drift apart.
int CInstOutput::AddLink(CLink* link, bool renumber, bool sort) {
    return linkorder::Add(m_links, link, renumber, sort, &CLink::m_outOrder);
}

void CInstOutput::InsertLink(CLink* link) { linkorder::Insert(m_links, link, &CLink::m_outOrder); }

void CInstOutput::RemoveLink(CLink* link) { linkorder::Remove(m_links, link, &CLink::m_outOrder); }

void CInstOutput::MoveLink(int from, int to) { linkorder::Move(m_links, from, to, &CLink::m_outOrder); }

void CInstOutput::SortLinks() { linkorder::Sort(m_links, &CLink::m_outOrder); }

// The loop runs over a copy of the list, because disconnecting a link may change m_links while the
// loop is still going.
void CInstOutput::DetachLinks() {
    for (CLink* link : linkorder::Snapshot(m_links))
        link->DisconnectInputEnd();
}

void CInstOutput::ReattachLinks() {
    // Last detached first: each goes back to the place it had when it left.
    const std::vector<CLink*> links = linkorder::Snapshot(m_links);
    // Reverse order matters because a stored place is only right once the links that left later
    // are back. Take A, B, C detached in that order: C returns first, then B goes in before it,
    // then A before both.
    for (auto it = links.rbegin(); it != links.rend(); ++it)
        (*it)->ReconnectInputEnd();
}

// The owner hears of the change first, so it is up to date when the two notices travel on
// downstream. Each notice takes a fresh id from the owner, which keeps the second from looking
// like a repeat of the first.
void CInstOutput::LinksChanged() {
    if (!m_pOwner)
        return;
    m_pOwner->OutputLinksChanged(m_index);
    L2R_ReLink(m_pOwner->NextTriggerId());
    L2R_RelinkInLinksChanged(m_pOwner->NextTriggerId());
}

// ---- Pushes ------------------------------------------------------------------------------------

// A receiver may change the links while the wave runs: the bound is checked at every step.
#define EACH_LINK(call)                                                                                      \
    do {                                                                                                     \
        const int count_ = m_links.GetSize();                                                                \
        for (int i_ = 0; i_ < count_ && i_ < m_links.GetSize(); ++i_)                                        \
            GetLink(i_)->call;                                                                               \
    } while (0)

// Sends the trigger down the links, then brings the mirrored value up to date wherever a running
// program may read it. EACH_LINK takes the link count before it starts, so receivers that keep
// adding links cannot make the round endless. Outputs that are not float, int or boolean, or that
// no build has given a mirror, are finished after the links.
void CInstOutput::L2R_TriggerId(int id) {
    CSynth* synth = m_pOwner ? m_pOwner->GetSynth() : nullptr;
    // The depth counter is raised only when the trigger really splits over several links. The
    // decision is kept in fanOut, because the number of links may have changed by the time the
    // counter is lowered.
    const bool fanOut = m_links.GetSize() > 1 && synth;
    if (fanOut)
        ++synth->m_sendDepth;
    EACH_LINK(L2R_TriggerId(id));
    // The test for a positive depth keeps the counter from going below zero if it was reset while
    // the links were being told.
    if (fanOut && synth->m_sendDepth > 0)
        --synth->m_sendDepth;
    if (!synth || !IsValueType() || !m_pMirror)
        return;
    // The value is pulled under the id of the trigger that is being handled, and the pull converts
    // it to float by the output's type: a boolean that is true is mirrored as 1.0.
    m_pMirror->value = R2L_GetFloat(id);
    if (m_pMirror->process)
        AttachMirror(m_pMirror->process, false);
    // Every program built over the layout that placed the value reads it at that offset.
    if (m_pMirror->lastAllocId >= 0 && m_pMirror->lastAllocId == synth->m_layoutId) {
        // Reached only if the slot was placed by the synth's current layout; an offset from an
        // older one could belong to another value by now. The loop leaves out the process that was
        // just written through AttachMirror. It also skips areas too small for the slot: an offset
        // of 32 needs at least 48 bytes, for four floats of 4 bytes.
        CSoundProcess* areas[CSynth::kMaxProgramAreas];
        const int n = synth->ProgramAreas(areas);
        for (int i = 0; i < n; ++i)
            if (areas[i] != m_pMirror->process && areas[i]->GetData() &&
                m_pMirror->offset + 16 <= areas[i]->GetDataSize())
                WriteMirror(areas[i]->GetData(), false);
    }
    CInst* reader = m_pMirror->reader;
    // Voices hold their own copy of the value, so the areas written above are not enough.
    // VoiceOffset gives 0 when the mirror has no slot in the current voice layout, which is why
    // only a positive offset goes on. The reader is confirmed as one of the synth's voice sources
    // before its symbol is touched.
    if (VoiceOffset() > 0 && reader && synth->IsVoiceSource(reader) && reader->m_pSymbol) {
        const short typeId = reader->m_pSymbol->m_typeId;
        if ((typeId == kMidiToPolyTypeId || typeId == kVoicesToPolyTypeId) &&
            GetModelServices().setFloatAtOffset)
            GetModelServices().setFloatAtOffset(reader, VoiceOffset(), m_pMirror->value);
    }
}

void CInstOutput::L2R_TriggerId(int id, CMidiMessage* message) {
    EACH_LINK(L2R_TriggerId(id, message));
}

// Mouse events go from the last link to the first, the reverse of the other pushes.
void CInstOutput::L2R_TriggerId(int id, MouseEventRecord* record) {
    for (int i = m_links.GetSize() - 1; i >= 0; --i) {
        // A receiver may remove links during the round. An index that now lies past the end is
        // skipped, and the loop counts down until it meets the list again.
        if (i >= m_links.GetSize())
            continue;
        GetLink(i)->L2R_TriggerId(id, record);
        // Only stop ends the round: components behind one that took the event still see it
        // (two drags on one Mouse Area both start).
        if (record && record->stop)
            break;
    }
}

void CInstOutput::L2R_TriggerId(int id, gfx::Graphics* g, float x, float y, float scale, CInst* drawRecord,
                                const gfx::RectF* clip) {
    EACH_LINK(L2R_TriggerId(id, g, x, y, scale, drawRecord, clip));
}

// The first link that reports the object as taken ends the search, so the links behind it are not
// asked. False means that none took it, or that there are no links.
bool CInstOutput::L2R_TriggerId(BYTE kind, CObject* object, float x, float y) {
    for (int i = 0; i < m_links.GetSize(); ++i)
        if (GetLink(i)->L2R_TriggerId(kind, object, x, y))
            return true;
    return false;
}

void CInstOutput::L2R_TriggerId(int id, int value, int type) {
    EACH_LINK(L2R_TriggerId(id, value, type));
}
void CInstOutput::L2R_BusTriggerId(CString bus, int id) {
    EACH_LINK(L2R_BusTriggerId(bus, id));
}
void CInstOutput::L2R_MidiAllNotesOff(int id) {
    EACH_LINK(L2R_MidiAllNotesOff(id));
}
void CInstOutput::L2R_SendData(int id, const CString& data) {
    EACH_LINK(L2R_SendData(id, data));
}
void CInstOutput::L2R_SendData(int id, const CString& data, int value) {
    EACH_LINK(L2R_SendData(id, data, value));
}

// Asks the links in order and returns the first type that says something definite. 0 and 20 count
// as undecided: answers of 0, 20 and 3 give 3, while 0 and 20 alone give 0. The bus form below
// works the same way.
int CInstOutput::L2R_QueryResult(int id) {
    for (int i = 0; i < m_links.GetSize(); ++i) {
        const int type = GetLink(i)->L2R_QueryResult(id);
        if (type != 0 && type != 20)
            return type;
    }
    return 0;
}

int CInstOutput::L2R_BusQueryResult(CString bus, int id) {
    for (int i = 0; i < m_links.GetSize(); ++i) {
        const int type = GetLink(i)->L2R_BusQueryResult(bus, id);
        if (type != 0 && type != 20)
            return type;
    }
    return 0;
}

bool CInstOutput::L2R_AmIRunning(int id) {
    bool running = false;
    // The call stands to the left of the || on purpose. The other way round, the first link that
    // is running would keep the later ones from being asked at all.
    for (int i = 0; i < m_links.GetSize(); ++i)
        running = GetLink(i)->L2R_AmIRunning(id) || running;
    return running;
}

// Only the first link is asked, so with several links their order decides which rule comes back.
CRule* CInstOutput::L2R_GetRule(int id) {
    return m_links.GetSize() > 0 ? GetLink(0)->L2R_GetRule(id) : nullptr;
}

// Collection stops at outputs outside the narrow stream set, which keeps it from spreading through
// value, text or drawing connections. The bus form does the same with type 21, the bus type here.
void CInstOutput::L2R_GetCompileInsts(int id, CPtrArray* list) {
    if (IsStreamKind(GetType()))
        EACH_LINK(L2R_GetCompileInsts(id, list));
}

void CInstOutput::L2R_GetCompileInsts(CString bus, int id, CPtrArray* list) {
    if (GetType() == 21)
        EACH_LINK(L2R_GetCompileInsts(bus, id, list));
}

void CInstOutput::L2R_GetGuiInsts(int id, CPtrArray* list) {
    EACH_LINK(L2R_GetGuiInsts(id, list));
}
void CInstOutput::L2R_GetPresetInsts(CPtrArray* list) {
    EACH_LINK(L2R_GetPresetInsts(list));
}
void CInstOutput::L2R_GetWirelessOuts(int id, CPtrArray* list) {
    EACH_LINK(L2R_GetWirelessOuts(id, list));
}
void CInstOutput::L2R_DataChange(int id) {
    EACH_LINK(L2R_DataChange(id));
}
void CInstOutput::L2R_DataBaseLoop(int id, CRecordset* records) {
    EACH_LINK(L2R_DataBaseLoop(id, records));
}
void CInstOutput::L2R_SetVstParameter(int index, int value, float fvalue) {
    EACH_LINK(L2R_SetVstParameter(index, value, fvalue));
}
void CInstOutput::L2R_SetNProgs(int count) {
    EACH_LINK(L2R_SetNProgs(count));
}
void CInstOutput::L2R_SetNProgs(CPresetRecord* record) {
    EACH_LINK(L2R_SetNProgs(record));
}
void CInstOutput::L2R_SetCurrentProg(int program, BYTE flag) {
    EACH_LINK(L2R_SetCurrentProg(program, flag));
}
void CInstOutput::L2R_SaveCurrentProg() {
    EACH_LINK(L2R_SaveCurrentProg());
}
void CInstOutput::L2R_SetLock(BYTE lock) {
    EACH_LINK(L2R_SetLock(lock));
}
// Relinking passes through whatever the output's type is, unlike compile collection. The id keeps
// its signed or unsigned type on the way, so each overload goes on to its own counterpart in the
// link.
void CInstOutput::L2R_ReLink(int id) {
    EACH_LINK(L2R_ReLink(id));
}
void CInstOutput::L2R_ReLink(unsigned id) {
    EACH_LINK(L2R_ReLink(id));
}
// A section compiled on its own reaches its sources through any connector (a bus, boolean and
// int streams, modules): the notice goes on whatever this output's type.
void CInstOutput::L2R_RelinkInLinksChanged(int id) {
    EACH_LINK(L2R_RelinkInLinksChanged(id));
}
void CInstOutput::L2R_RebindStreamInput(CInst* upstream) {
    EACH_LINK(L2R_RebindStreamInput(upstream));
}
void CInstOutput::L2R_BusReLink(CString bus, int id) {
    EACH_LINK(L2R_BusReLink(bus, id));
}
void CInstOutput::L2R_BusOffsetChange(int id, CString bus) {
    EACH_LINK(L2R_BusOffsetChange(id, bus));
}
void CInstOutput::L2R_VoiceNew(int id, int voice, BYTE note, BYTE velocity, void* tag, CInst* owner) {
    EACH_LINK(L2R_VoiceNew(id, voice, note, velocity, tag, owner));
}
void CInstOutput::L2R_VoiceAttack(int id, int voice, BYTE note, BYTE velocity, void* tag) {
    EACH_LINK(L2R_VoiceAttack(id, voice, note, velocity, tag));
}
void CInstOutput::L2R_VoiceUpdate(int id, int voice, BYTE note, BYTE velocity, void* tag) {
    EACH_LINK(L2R_VoiceUpdate(id, voice, note, velocity, tag));
}
void CInstOutput::L2R_VoiceRelease(int id, int voice, BYTE note, BYTE velocity, int tag) {
    EACH_LINK(L2R_VoiceRelease(id, voice, note, velocity, tag));
}
void CInstOutput::L2R_VoiceNewLayer(int id, void* layer, float pitch, float velocity, int voice, BYTE note,
                                    void* owner) {
    EACH_LINK(L2R_VoiceNewLayer(id, layer, pitch, velocity, voice, note, owner));
}
void CInstOutput::L2R_VoiceKill(int id, int* voice) {
    EACH_LINK(L2R_VoiceKill(id, voice));
}
void CInstOutput::L2R_VoiceNote(int id, void* layer, float pitch, float velocity, int voice, BYTE note) {
    EACH_LINK(L2R_VoiceNote(id, layer, pitch, velocity, voice, note));
}
void CInstOutput::L2R_VoiceNoteOff(int id, void* layer, float pitch, float velocity, int voice, BYTE note) {
    EACH_LINK(L2R_VoiceNoteOff(id, layer, pitch, velocity, voice, note));
}

// -1 means that a receiver has no cursor to suggest. The first other answer wins, so the link
// order decides between several receivers.
int CInstOutput::L2R_GetMouseCursor(int id, float x, float y) {
    for (int i = 0; i < m_links.GetSize(); ++i) {
        const int cursor = GetLink(i)->L2R_GetMouseCursor(id, x, y);
        if (cursor != -1)
            return cursor;
    }
    return -1;
}

void CInstOutput::L2R_ViewAreaChanged(int id) {
    EACH_LINK(L2R_ViewAreaChanged(id));
}

// Collects on both sides of the output: the owner adds what lies behind it, then the links lead to
// every other reader of the same output. While CollectingDownstreamOnly holds, the whole request
// is dropped, since it would lead back upstream.
void CInstOutput::R2L_GetCompileInsts(int id, CPtrArray* list) {
    if (!m_pOwner || !IsStreamKind(GetType()) || CollectingDownstreamOnly())
        return;
    m_pOwner->R2L_GetCompileInsts(id, list, m_index);
    EACH_LINK(L2R_GetCompileInsts(id, list));
}

// The bus counterpart: the owner deals with the named bus element first, then the other links are
// searched for components that use it.
void CInstOutput::R2L_AllocateOffsets(CString bus, int id, CPtrArray* list) {
    if (!m_pOwner || GetType() != 21)
        return;
    m_pOwner->R2L_AllocateOffsets(bus, id, list, m_index);
    EACH_LINK(L2R_GetCompileInsts(bus, id, list));
}

#undef EACH_LINK

// ---- Stream bookkeeping ------------------------------------------------------------------------

bool CInstOutput::IsValueType() const {
    const int type = GetType();
    return type == 2 || type == 3 || type == 15;
}

// Creates the mirror on first use and fills it at once, so a reader never meets an unset value.
// The pull runs under a new id from the owner; without an owner the id does not matter, as the
// value is then 0.
void CInstOutput::EnsureMirror() {
    if (m_pMirror)
        return;
    m_pMirror = new CInstOutputMirror;
    m_pMirror->value = R2L_GetFloat(m_pOwner ? m_pOwner->NextTriggerId() : 0);
}

// Gives a value output one slot per allocation pass, however many readers it has. With *offset at
// 64, the first call under an id stores 64 and moves *offset on to 80; a second call under the
// same id changes nothing, so both readers share the slot. A null offset creates the mirror but
// places nothing.
void CInstOutput::R2L_AllocateOffsets(int id, int* offset) {
    if (!IsValueType()) {
        if (m_pOwner && CarriesStream(GetType()))
            m_pOwner->R2L_AllocateOffsets(id, offset, m_index);
        return;
    }
    EnsureMirror();
    if (m_pMirror->lastAllocId == id || !offset)
        return;
    m_pMirror->lastAllocId = id;
    m_pMirror->offset = *offset;
    CSynth* synth = m_pOwner ? m_pOwner->GetSynth() : nullptr;
    // Only a layout's sections give it a slot in the voices; another layout's slot is not read.
    if (synth && synth->m_allocatingPolyOffsets) {
        m_pMirror->voiceOffset = *offset;
        m_pMirror->voiceLayoutId = id;
    }
    *offset += 16;
}

// Registers a value output with the section that reads it, once per id. It stops early as well if
// the section already carries this id. The section's voice component is kept as the mirror's
// reader, which the plain trigger needs later to reach the voices. Each service is optional and is
// tested before use.
void CInstOutput::R2L_InitData(int id, CPolySection* section) {
    if (!IsValueType()) {
        if (m_pOwner && CarriesStream(GetType()))
            m_pOwner->R2L_InitData(id, section, m_index);
        return;
    }
    EnsureMirror();
    const CModelServices& services = GetModelServices();
    const int sectionId = section && services.sectionLastInitId ? services.sectionLastInitId(section) : -1;
    if (m_pMirror->lastInitId == id || sectionId == id)
        return;
    m_pMirror->lastInitId = id;
    if (section && services.sectionAddValueOutput)
        services.sectionAddValueOutput(section, this);
    if (section && services.sectionVoiceComponent)
        m_pMirror->reader = services.sectionVoiceComponent(section);
}

// Unlike the section form, this one does not create a mirror: without an earlier allocation there
// is no slot to write to, and the call does nothing. The id is recorded before the value is
// pulled, so a repeat under the same id returns at once.
void CInstOutput::R2L_InitData(int id, CSoundProcess* process, int value) {
    if (!IsValueType()) {
        if (m_pOwner && CarriesStream(GetType()))
            m_pOwner->R2L_InitData(id, process, value, m_index);
        return;
    }
    if (!m_pMirror || m_pMirror->lastInitId == id)
        return;
    m_pMirror->lastInitId = id;
    m_pMirror->value = R2L_GetFloat(id);
    // An area without an engine belongs to a component's program of its own (the Signal
    // Analyser's): it gets the value, and later changes still reach the program that plays.
    if (process && !process->m_pSynth) {
        WriteMirror(process->GetData(), false);
        return;
    }
    if (process != m_pMirror->process) {
        // Listed with one group at a time: the group it leaves (alive while it is named here)
        // must not tell it anything once it is deleted.
        if (m_pMirror->process && GetModelServices().processRemoveValueOutput)
            GetModelServices().processRemoveValueOutput(m_pMirror->process, this);
        // The pointer is changed before the new group is told and the value written, so the mirror
        // already names its new process when the group hears of it. A null process just ends the
        // old registration, because AttachMirror ignores null.
        m_pMirror->process = process;
        if (process && GetModelServices().processAddValueOutput)
            GetModelServices().processAddValueOutput(process, this);
        AttachMirror(process, false);
    }
}

// The voice slot counts only while the layout that placed it is still the synth's voice layout.
// Otherwise the answer is 0, which callers read as no slot; a stale offset would hit some other
// value in the voices.
int CInstOutput::VoiceOffset() {
    CSynth* synth = m_pOwner ? m_pOwner->GetSynth() : nullptr;
    if (!m_pMirror || !synth || m_pMirror->voiceLayoutId != synth->m_polyLayoutId)
        return 0;
    return m_pMirror->voiceOffset;
}

// For a value output this creates the mirror if needed, so the answer is the mirror's stored
// offset even when no allocation has run. An output that carries no stream answers 0.
int CInstOutput::R2L_GetOffset() {
    if (!IsValueType())
        return m_pOwner && CarriesStream(GetType()) ? m_pOwner->R2L_GetOffset(m_index) : 0;
    EnsureMirror();
    return m_pMirror->offset;
}

// Value outputs add no code here: their number reaches the program through the slot that
// WriteMirror fills.
void CInstOutput::R2L_Compile(int id, CString* text, int stage, BYTE* code, int* pos) {
    if (!m_pOwner || IsValueType() || !CarriesStream(GetType()))
        return;
    // The build's schedule decides whether this program runs the component here.
    CompileThroughGate(m_pOwner, m_index, id, text, stage, code, pos);
}

// The bus forms neither test the type nor use the mirror. A bus holds several named elements, and
// their slots are the owner's to manage, so the name goes on with the output's index.
void CInstOutput::R2L_AllocateOffsets(CString bus, int id, int* offset) {
    if (m_pOwner)
        m_pOwner->R2L_AllocateOffsets(bus, id, offset, m_index);
}
int CInstOutput::R2L_GetOffset(CString bus) {
    return m_pOwner ? m_pOwner->R2L_GetOffset(bus, m_index) : 0;
}
void CInstOutput::R2L_Compile(CString bus, int id, CString* text, int stage, BYTE* code, int* pos) {
    if (m_pOwner)
        m_pOwner->R2L_Compile(bus, id, text, stage, code, pos, m_index);
}
void CInstOutput::R2L_InitData(CString bus, int id, CSoundProcess* process, int value) {
    if (m_pOwner)
        m_pOwner->R2L_InitData(bus, id, process, value, m_index);
}
void CInstOutput::R2L_InitSound(CString bus, int id, CSoundProcess* process) {
    if (m_pOwner)
        m_pOwner->R2L_InitSound(bus, id, process, m_index);
}

// Writes the value into four floats side by side, the 16 bytes that allocation reserved, so each
// lane of a four-wide program reads the same number. With 0.5 at offset 32, bytes 32 to 47 hold
// 0.5 four times. There is no size check here, so the caller must know that the area is large
// enough.
void CInstOutput::WriteMirror(BYTE* dataArea, bool useVoiceOffset) {
    if (!m_pMirror || !dataArea)
        return;
    float* lanes =
        reinterpret_cast<float*>(dataArea + (useVoiceOffset ? VoiceOffset() : m_pMirror->offset));
    for (int lane = 0; lane < 4; ++lane)
        lanes[lane] = m_pMirror->value;
}

void CInstOutput::AttachMirror(CSoundProcess* process, bool useVoiceOffset) {
    if (process)
        WriteMirror(process->GetData(), useVoiceOffset);
}

// Clears the pointer only if it names this very process; a mirror that has moved to another one
// keeps it. With the pointer cleared, neither a later trigger nor the destructor touches the
// process again.
void CInstOutput::DetachProcess(CSoundProcess* process) {
    if (m_pMirror && m_pMirror->process == process)
        m_pMirror->process = nullptr;
}

void CInstOutput::DrawGlyph(gfx::Graphics* g, float zoom, float ownerX, float ownerY) const {
    if (m_pDef)
        m_pDef->DrawGlyph(g, zoom, ownerX + float(m_x), ownerY + float(m_y));
}

void CInstOutput::DrawGlyphShadow(gfx::Graphics* g, float zoom, float ownerX, float ownerY) const {
    // The shadow is drawn at whole positions: adding 0.5 before the cut to int rounds a positive
    // owner position, so 10.6 becomes 11 and 10.4 becomes 10. The glyph itself keeps the fraction.
    if (m_pDef)
        m_pDef->DrawGlyphShadow(g, zoom, int(ownerX + 0.5f) + m_x, int(ownerY + 0.5f) + m_y);
}

// The new type goes to the owner only while something is linked to this output.
void CInstOutput::R2L_SetInOutType(int id, int type) {
    if (m_pOwner && GetLinkCount() > 0)
        m_pOwner->R2L_SetInOutType(id, type, m_index);
}

// Pulls: the owner answers for this output's index; without owner, the defaults.
#define ASK_OWNER(call, fallback) (m_pOwner ? m_pOwner->call : (fallback))
// The do/while form makes the macro a single statement, so it can follow an if without braces, as
// it does in R2L_CollectStreamInputs. Without an owner the request is dropped silently.
#define TO_OWNER(call)                                                                                       \
    do {                                                                                                     \
        if (m_pOwner)                                                                                        \
            m_pOwner->call;                                                                                  \
    } while (0)

// ---- Value pulls, converted by the output's type ----------------------------------------------

namespace {

// A null array counts as empty, so the pulls below need no null test of their own.
template <class T> int CountOf(const std::vector<T>* values) {
    return values ? int(values->size()) : 0;
}

} // namespace

// Asks the owner in the output's own type and converts the answer, so a reader may pull a float
// from an int, boolean or text output. Arrays and graphs answer with their length: a float array
// of five elements gives 5.0. Type 9 gives 0 without asking the owner.
float CInstOutput::R2L_GetFloat(int id) {
    if (!m_pOwner)
        return 0.0f;
    switch (GetType()) {
    case 3:
        return float(m_pOwner->R2L_GetInt(id, m_index));
    case 15:
        return m_pOwner->R2L_GetBoolean(id, m_index) ? 1.0f : 0.0f;
    case 1:
        return valueconv::TextToFloat(m_pOwner->R2L_GetString(id, m_index, 0));
    case 9:
        return 0.0f;
    case 23:
        return float(CountOf(m_pOwner->R2L_GetFloatArray(id, m_index)));
    case 24:
        return float(CountOf(m_pOwner->R2L_GetIntArray(id, m_index)));
    case 33:
        return float(CountOf(m_pOwner->R2L_GetStringArray(id, m_index)));
    case 10: {
        const CFloatBuffer* graph = m_pOwner->R2L_GetGraph(id, m_index);
        return graph ? float(graph->m_count) : 0.0f;
    }
    default:
        return m_pOwner->R2L_GetFloat(id, m_index);
    }
}

// The same scheme for int readers. Floats and text go through the valueconv helpers, so the rules
// for rounding and for unreadable text are kept in one place.
int CInstOutput::R2L_GetInt(int id) {
    if (!m_pOwner)
        return 0;
    switch (GetType()) {
    case 2:
        return valueconv::FloatToInt(m_pOwner->R2L_GetFloat(id, m_index));
    case 15:
        return m_pOwner->R2L_GetBoolean(id, m_index) ? 1 : 0;
    case 1:
        return valueconv::TextToInt(m_pOwner->R2L_GetString(id, m_index, 0));
    case 9:
        return 0;
    case 23:
        return CountOf(m_pOwner->R2L_GetFloatArray(id, m_index));
    case 33:
        return CountOf(m_pOwner->R2L_GetStringArray(id, m_index));
    case 10: {
        const CFloatBuffer* graph = m_pOwner->R2L_GetGraph(id, m_index);
        return graph ? graph->m_count : 0;
    }
    default: // Int, IntArray and the rest: the owner's int
        return m_pOwner->R2L_GetInt(id, m_index);
    }
}

// Numbers count as true when they are not zero, so -0.5 gives true. Arrays and graphs are not
// measured here: they fall to the default, where the owner gives its own boolean answer.
bool CInstOutput::R2L_GetBoolean(int id) {
    if (!m_pOwner)
        return false;
    switch (GetType()) {
    case 2:
        return m_pOwner->R2L_GetFloat(id, m_index) != 0.0f;
    case 3:
        return m_pOwner->R2L_GetInt(id, m_index) != 0;
    case 1:
        return valueconv::TextToBoolean(m_pOwner->R2L_GetString(id, m_index, 0));
    case 9:
        return false;
    default:
        return m_pOwner->R2L_GetBoolean(id, m_index);
    }
}

// Turns each value type into display text: the int 7 becomes "7" and a boolean becomes "True" or
// "False". The flag matters only in the default case, where the owner supplies the text itself;
// the converted types ignore it.
CString CInstOutput::R2L_GetString(int id, int flag) {
    if (!m_pOwner)
        return CString();
    switch (GetType()) {
    case 2:
        // An application option decides how floats are written, so the same value may read
        // differently once the user changes that setting.
        return valueconv::FloatToText(m_pOwner->R2L_GetFloat(id, m_index),
                                      GetAppOptions()->m_displayExactFloats);
    case 3: {
        CString text;
        text.Format("%d", m_pOwner->R2L_GetInt(id, m_index));
        return text;
    }
    case 15:
        return CString(m_pOwner->R2L_GetBoolean(id, m_index) ? "True" : "False");
    case 9:
        return CString();
    case 23:
        return valueconv::FloatsToText(m_pOwner->R2L_GetFloatArray(id, m_index));
    case 24:
        return valueconv::IntsToText(m_pOwner->R2L_GetIntArray(id, m_index));
    case 33:
        return valueconv::StringsToText(m_pOwner->R2L_GetStringArray(id, m_index));
    case 10:
        return valueconv::GraphToText(m_pOwner->R2L_GetGraph(id, m_index));
    case 11: {
        CCode* code = m_pOwner->R2L_GetCode(id, m_index);
        // The dump is an optional service. Without it, or without code to dump, the text is empty.
        if (!code || !GetModelServices().dumpCode)
            return CString();
        return GetModelServices().dumpCode(code);
    }
    default:
        return m_pOwner->R2L_GetString(id, m_index, flag);
    }
}
// From here on the pulls convert nothing and do not look at the output's type. The owner's pointer
// is handed through as it is, and null comes back when there is no owner, so callers have to be
// ready for null.
Area* CInstOutput::R2L_GetArea(int id) {
    return ASK_OWNER(R2L_GetArea(id, m_index), nullptr);
}
gfx::ARGB* CInstOutput::R2L_GetColor(int id) {
    return ASK_OWNER(R2L_GetColor(id, m_index), nullptr);
}
gfx::Pen* CInstOutput::R2L_GetPen(int id, float zoom) {
    return ASK_OWNER(R2L_GetPen(id, zoom, m_index), nullptr);
}
gfx::Font* CInstOutput::R2L_GetFont(int id, float zoom) {
    return ASK_OWNER(R2L_GetFont(id, zoom, m_index), nullptr);
}
gfx::StringFormat* CInstOutput::R2L_GetStringFormat(int id) {
    return ASK_OWNER(R2L_GetStringFormat(id, m_index), nullptr);
}
CPointArray* CInstOutput::R2L_GetPointArray(int id) {
    return ASK_OWNER(R2L_GetPointArray(id, m_index), nullptr);
}
CKvBitmap* CInstOutput::R2L_GetKvBitmap(int id) {
    return ASK_OWNER(R2L_GetKvBitmap(id, m_index), nullptr);
}
gfx::Bitmap* CInstOutput::R2L_GetBitmap(int id) {
    return ASK_OWNER(R2L_GetBitmap(id, m_index), nullptr);
}
std::vector<gfx::Bitmap*>* CInstOutput::R2L_GetBitmapArray(int id) {
    return ASK_OWNER(R2L_GetBitmapArray(id, m_index), nullptr);
}
cv::Mat* CInstOutput::R2L_GetImage(int id) {
    return ASK_OWNER(R2L_GetImage(id, m_index), nullptr);
}
CFloatBuffer* CInstOutput::R2L_GetGraph(int id) {
    return ASK_OWNER(R2L_GetGraph(id, m_index), nullptr);
}
CCode* CInstOutput::R2L_GetCode(int id) {
    return ASK_OWNER(R2L_GetCode(id, m_index), nullptr);
}
std::vector<float>* CInstOutput::R2L_GetFloatArray(int id) {
    return ASK_OWNER(R2L_GetFloatArray(id, m_index), nullptr);
}
std::vector<int>* CInstOutput::R2L_GetIntArray(int id) {
    return ASK_OWNER(R2L_GetIntArray(id, m_index), nullptr);
}
std::vector<CString>* CInstOutput::R2L_GetStringArray(int id) {
    return ASK_OWNER(R2L_GetStringArray(id, m_index), nullptr);
}
Mem* CInstOutput::R2L_GetMem(int id) {
    return ASK_OWNER(R2L_GetMem(id, m_index), nullptr);
}
std::vector<Mem*>* CInstOutput::R2L_GetMemArray(int id) {
    return ASK_OWNER(R2L_GetMemArray(id, m_index), nullptr);
}
CDatabase* CInstOutput::R2L_GetDataBase(int id) {
    return ASK_OWNER(R2L_GetDataBase(id, m_index), nullptr);
}
CColourMatrix* CInstOutput::R2L_GetColourMatrix(int id) {
    return ASK_OWNER(R2L_GetColourMatrix(id, m_index), nullptr);
}
CInstCustom* CInstOutput::R2L_GetInstCustom(int id) {
    return ASK_OWNER(R2L_GetInstCustom(id, m_index), nullptr);
}
bool CInstOutput::R2L_GetVstCanDo(int id, CString text) {
    return ASK_OWNER(R2L_GetVstCanDo(id, text, m_index), false);
}
// Without an owner the result is null and the buffer is left as it was, so use the returned
// pointer and not the buffer to see whether there is text.
char* CInstOutput::R2L_GetVstText(int id, char* buffer) {
    return ASK_OWNER(R2L_GetVstText(id, buffer, m_index), nullptr);
}
void CInstOutput::R2L_Redraw(int id) {
    TO_OWNER(R2L_Redraw(id, m_index));
}
void CInstOutput::R2L_RedrawRegion(int id, const gfx::GraphicsPath* region) {
    TO_OWNER(R2L_RedrawRegion(id, region, m_index));
}
// The link travels with the request, because the index names only the output, and several links
// may start there.
void CInstOutput::R2L_CaptureMouse(int id, CLink* link) {
    TO_OWNER(R2L_CaptureMouse(id, link, m_index));
}
void CInstOutput::R2L_ReleaseMouse(int id) {
    TO_OWNER(R2L_ReleaseMouse(id, m_index));
}
void CInstOutput::R2L_PresetChange(float value, CInstPresetBase* preset) {
    TO_OWNER(R2L_PresetChange(value, preset, m_index));
}
// Value outputs are let through beside the stream carriers, since a compiled program reads them
// too, through their mirrors. Other types would bring in components that have no part in the
// stream.
void CInstOutput::R2L_CollectStreamInputs(int id, CPtrArray* list) {
    if (IsValueType() || CarriesStream(GetType()))
        TO_OWNER(R2L_CollectStreamInputs(id, list, m_index));
}
int CInstOutput::R2L_GetCodeSize(int id, int stage) {
    // A value output's owner answers for its mirror's load.
    if (!IsValueType() && !CarriesStream(GetType()))
        return 0;
    return ASK_OWNER(R2L_GetCodeSize(id, stage, m_index), 0);
}
// The bus pulls add the element's name to the request and leave the conversion to the owner. With
// no owner, numbers come back as 0, text as empty and pointers as null.
float CInstOutput::R2L_BusGetFloat(CString bus, int id) {
    return ASK_OWNER(R2L_BusGetFloat(bus, id, m_index), 0.0f);
}
int CInstOutput::R2L_BusGetInt(CString bus, int id) {
    return ASK_OWNER(R2L_BusGetInt(bus, id, m_index), 0);
}
CString CInstOutput::R2L_BusGetString(CString bus, int id) {
    return ASK_OWNER(R2L_BusGetString(bus, id, m_index), CString());
}
Area* CInstOutput::R2L_BusGetArea(CString bus, int id) {
    return ASK_OWNER(R2L_BusGetArea(bus, id, m_index), nullptr);
}
gfx::ARGB* CInstOutput::R2L_BusGetColor(CString bus, int id) {
    return ASK_OWNER(R2L_BusGetColor(bus, id, m_index), nullptr);
}
CFloatBuffer* CInstOutput::R2L_BusGetGraph(CString bus, int id) {
    return ASK_OWNER(R2L_BusGetGraph(bus, id, m_index), nullptr);
}
gfx::Pen* CInstOutput::R2L_BusGetPen(CString bus, int id, float zoom) {
    return ASK_OWNER(R2L_BusGetPen(bus, id, zoom, m_index), nullptr);
}
std::vector<float>* CInstOutput::R2L_BusGetFloatArray(CString bus, int id) {
    return ASK_OWNER(R2L_BusGetFloatArray(bus, id, m_index), nullptr);
}
std::vector<int>* CInstOutput::R2L_BusGetIntArray(CString bus, int id) {
    return ASK_OWNER(R2L_BusGetIntArray(bus, id, m_index), nullptr);
}
std::vector<CString>* CInstOutput::R2L_BusGetStringArray(CString bus, int id) {
    return ASK_OWNER(R2L_BusGetStringArray(bus, id, m_index), nullptr);
}
CColourMatrix* CInstOutput::R2L_BusGetColourMatrix(CString bus, int id) {
    return ASK_OWNER(R2L_BusGetColourMatrix(bus, id, m_index), nullptr);
}
// The caller owns the list of names and the owner fills it; with no owner it stays as it was
// passed in.
void CInstOutput::R2L_BusGetNames(int id, CStringArray* names) {
    TO_OWNER(R2L_BusGetNames(id, names, m_index));
}
void CInstOutput::R2L_BusSetInOutType(CString bus, int id, int type) {
    TO_OWNER(R2L_BusSetInOutType(bus, id, type, m_index));
}

#undef ASK_OWNER
#undef TO_OWNER
