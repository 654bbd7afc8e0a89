// Poly to Mono: closes a poly section. Owns the section's two compiled functions (per sample and
// init) and its record, runs the section once per registered voice group from the main program
// and sums the sounding lanes of every group into its Mono output.
//
// The main program's glue reads the section function, the group count and the group table
// through cells in the low arena, so groups come and go and the section is recompiled without
// the main program being rebuilt.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/inst.h"

class CPolySection;
class CSoundProcess;
class CStreamSchedule;

inline constexpr int kPolyToMonoTypeId = 8;
inline constexpr int kFirstChannelPolyToMonoTypeId = 540;
inline constexpr int kMaxPolyGroups = 1000;
// The main programs a family's lead group is kept for: the engine's own and three outputs'.
inline constexpr int kLeadPrograms = 4;

// What the compiled glue reads every sample (32-bit cells, low arena).
struct CPolyGlueCells {
    std::uint32_t code = 0; // address of the section's per-sample function
    std::int32_t count = 0; // valid entries of table
    std::uint32_t table[kMaxPolyGroups] = {};
    // The data area of the family's lead group: what the ends share and keeps its state in the
    // component advances with it alone (the same in every end of the family).
    std::uint32_t lead = 0;
    // The lead group of each main program (0 the engine's own, 1 to 3 an output's), from the
    // ends it runs: its glue sets lead from its own before it runs the groups.
    std::uint32_t leadFor[kLeadPrograms] = {};
    // Set while the glue runs the groups: a section fed its own Mono output asks for it again.
    std::int32_t running = 0;
    // The mark is written twice a sample: these bytes keep its cache line inside the block, off
    // any code the arena places next (a store into a line of code being run flushes the
    // pipeline each time).
    std::uint8_t apart[64] = {};
};
// Arena blocks start 16-byte aligned, so the mark's line lies wholly inside the block.
static_assert(offsetof(CPolyGlueCells, running) >= 64 &&
              offsetof(CPolyGlueCells, running) + 64 <= sizeof(CPolyGlueCells));

// The glue around the call of a section's groups: entered again while they run (a link from the
// Mono output back into a section that feeds it), it does nothing, and the reader takes the sum as
// it stands.
CString GlueOnceAtATime(const CString& glue, const CPolyGlueCells* cells);

class CInstPolyToMono : public CInst {
public:
    CInstPolyToMono(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstPolyToMono() override;
    const char* GetRuntimeClassName() const override { return "CInstPolyToMono"; }

    using CInst::L2R_GetCompileInsts;
    using CInst::L2R_ReLink;
    using CInst::R2L_AllocateOffsets;
    using CInst::R2L_Compile;
    using CInst::R2L_GetOffset;

    void RemoveRegistered(CSoundProcess* g) override;
    void vCompile(int id, BYTE* mainData) override;
    virtual void AllocatePolyOffsets(int id, int* offset);
    virtual void PolyLaneStart(int id, CSoundProcess* g, int lane);
    virtual void PolyLaneReset(int id, CSoundProcess* g, int lane);
    virtual void PolyGroupInit(int id, CSoundProcess* g);
    // Registers the group with the section; null when the group table is full.
    virtual CInst* PolyAddGroup(CSoundProcess* g);
    void AfterLoad() override;
    void R2L_AllocateOffsets(int id, int* offset, int out) override;
    void R2L_Compile(int id, CString* context, int stage, BYTE* code, int* length, int out) override;
    bool EmitsWholeOncePerWave() const override { return true; }
    int R2L_GetOffset(int out) override;
    CString R2L_GetString(int id, int out, int flag) override;
    void L2R_GetCompileInsts(int id, CPtrArray* list, int in) override;
    // Takes the voice source as the section's own when its Mono output leads to something running.
    bool TakeVoiceSource(CInst* source);
    CString GetTypeName() override;
    CString GetHelpText() override;
    virtual int GetPolyDataSize(int id);
    void L2R_ReLink(unsigned id, int in) override;
    void Register() override;
    void Unregister() override;
    void Reconnect() override;
    void L2R_ReLink(int id, int in) override;
    virtual void PolyLaneUpdate(int id, CSoundProcess* g, int lane);
    bool IsCompiledId(int id) override { return id == m_lastCollectId; }
    virtual void RebuildGroupTable();
    // Sets the lead cells of every end of the family: for each main program, the oldest group in
    // the table of an end that program runs (an end linked while notes sound lacks the groups
    // before it, and programs run different ends).
    void UpdateFamilyLead();
    // The glue's copies of the leads of what this end's family runs with sections of other voice
    // sources, for the main program being emitted.
    void EmitKeptLeads(const CStreamSchedule& schedule, int program, BYTE* code, int* length);

    void CompilePoly(int id, BYTE* mainData);
    // The ends one voice source feeds (this one among them): their sections run on the same
    // voice groups.
    std::vector<CInst*> Family();
    void InitSection(int id, bool full);
    void ReRegisterReleases(int id);
    void TellLaneRelease(CSoundProcess* g, int lane);
    void SetVoiceNoteData(CSoundProcess* g, int lane);

    // Whether one more group fits the group table.
    bool CanAddGroup() const { return m_groups.GetSize() < kMaxPolyGroups; }
    int GetGroupCount() const { return m_groups.GetSize(); }
    CSoundProcess* GetGroup(int i) const;
    CPolySection* GetSection() const { return m_pSection; }
    const CPolyGlueCells* GetGlueCells() const { return m_pCells; }
    // The glue text with the addresses and offsets it binds (for the report and the tests).
    CString GlueText(BYTE* mainData) const;

protected:
    void WriteVoiceData(CSoundProcess* g, int lane);
    void StampVoiceStart(CSoundProcess* g);
    // The group's shared part has not run for the sample that comes next.
    void MarkSharedPartDue(CSoundProcess* g);
    void SetCodeCell();
    // Whether a section's offsets or code are being made (they address a voice group's data).
    bool ReadInsideSection() const;

public:
    int m_initCodeSize = 0;
    int m_dataSize = 0;
    // The slots its code reaches: its own and, through the part it shares, those of its family.
    int m_runDataSize = 0;
    CPolySection* m_pSection = nullptr;
    int m_lastRelinkId = -1;
    int m_layoutId = -1; // the id of the last layout of the section's voice data
    int m_lastCompileId = -1;
    int m_lastCollectId = -1;
    int m_lastBuildId = -1; // the build wave of the section's code
    BYTE* m_pCode = nullptr;
    BYTE* m_pInitCode = nullptr;
    int m_codeSize = 0;
    CPolyGlueCells* m_pCells = nullptr; // the group table and its count, as the glue reads them
    int m_monoOffset = 0;
    CObArray m_groups; // CSoundProcess*
    CInst* m_pVoiceSource = nullptr;
    int m_programs = 0xF; // the main programs that run its glue (bits), as the last build decided
};

// The relink of a voice source type (MIDI to Poly, Voices to Poly), called by a section's relink.
using PolyVoiceSourceRelinkFn = void (*)(CInst* source, int id, BYTE* mainData);
void SetPolyVoiceSourceRelink(short typeId, PolyVoiceSourceRelinkFn fn);
void RelinkVoiceSource(CInst* source, int id, BYTE* mainData);
// A section going away: the voice source of that type drops it from its list.
using PolyVoiceSourceForgetFn = void (*)(CInst* source, CInstPolyToMono* section);
void SetPolyVoiceSourceForget(short typeId, PolyVoiceSourceForgetFn fn);

// The section behind a component when it is a Poly to Mono (or derived), else null.
CInstPolyToMono* AsPolyToMono(CInst* c);

// A voice source whose collecting walk takes the sections it reaches (MIDI to Poly, Voices to
// Poly).
bool TakesSections(const CInst* c);
// The running ends a voice source's outputs lead to, into sections (each learns its source): not
// one reached back up through a source its section shares with another voice source's, nor one a
// voice source placed before it leads to. An end it reached before that no longer runs forgets
// the source, as an end never reached has none.
void CollectVoiceSections(CInst* source, CObArray& sections);
