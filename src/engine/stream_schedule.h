// One schedule per build of the audio programs, decided from the schematic alone before any code
// is emitted. A walk of every program's roots (the compile walk itself, counting only) records
// which component each walk enters from which: the graph. From it the schedule decides, for each
// program that is emitted, what it runs and where:
// - a component whose state lives in the component advances in one place, once a sample: the
//   main program (a section reads a copy of the program's result, whatever its voice groups);
//   fed by a voice source it stays in its section and advances with one voice group;
// - what two ends of a poly section read runs once per voice group and sample, in the part the
//   ends share, run by whichever end runs first in the sample;
// - everything upstream of a Down-sample runs at its inner rate, and a reader outside reads the
//   result after the loop;
// - a feedback loop reads the sample before at a link chosen by the components' places in the
//   schematic, not by the order its links were made;
// - a Signal Analyser runs what it analyses on a copy of the state the components keep.
// A gate applies one program's decisions while its code is emitted: a program with one context
// (no section, no Down-sample, no loop) is emitted byte for byte as its walk alone emits it.
#pragma once
#include <algorithm>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "model/stream_gate.h"
#include "platform/base/win_types.h"

class CInst;
class CSoundProcess;
class CSynth;
class CString;

// A component's (or one of its outputs') place in the schematic, the order every tie-break of a
// build follows: the grid places of the modules around it from the top, its own, then its place
// in its module's list (only where two share a grid place).
std::vector<int> SchematicPlace(CInst* c, int out);

// The guard of a section's shared part keeps the absolute sample count it last ran at in lane 0 of
// this fixed slot of each voice group's area (below the zero-filled slot at 4096 that unrouted
// outputs read).
inline constexpr int kSharedRunOffset = 4080;

class CStreamSchedule;

// One program's decisions, applied to its compile walk while it is the active gate.
class CStreamProgramGate : public CStreamGate {
public:
    CStreamProgramGate(std::shared_ptr<const CStreamSchedule> schedule, int id);
    bool Enter(CInst* owner, int out, int id, CString* context, int stage, BYTE* code, int* pos) override;
    void Leave() override;
    // The roots the program runs besides its walk's own (the part a section's ends share, what
    // the primary program runs for the sections), entered after it in every stage.
    void RunRoots(CString* context, int stage, BYTE* code, int* pos);
    // The Down-sample loops a main program runs only for the rate of what it runs (another main
    // program reads them), entered before its walk's roots in every stage, as a walk that reads
    // them meets them before the taps.
    void RunLoops(CString* context, int stage, BYTE* code, int* pos);
    // Their initial data in each lane of the program's area.
    void InitRoots(CSoundProcess* process);
    bool HasRoots() const { return !m_roots.empty() || !m_loops.empty(); }
    // A section's part runs once per voice group and sample: a component it runs that keeps its
    // state in itself, fed by a voice source, advances with one group only, the one whose data
    // area the cell holds (stages 1 to 3; every group's lanes are set up by stage 0).
    void KeepToOneGroup(std::uint32_t cell) { m_oneGroup = cell; }
    // Such a component that the sections of several voice sources run: the cell is its own.
    void KeepToOneGroupAt(const CInst* owner, std::uint32_t cell) { m_oneGroupOf[owner] = cell; }
    std::uint32_t OneGroupCell(CInst* owner, int stage) const override;
    int MainProgram() const override { return m_main; }
    const CStreamSchedule& Schedule() const { return m_schedule; }
    // Whether a component it runs keeps its state in itself and is fed by a voice source.
    bool KeepsAnyToOneGroup() const;

private:
    friend class CStreamSchedule;
    struct Frame {
        int node;  // -1: a component the schedule does not know
        int inner; // the context its own sources are entered in
    };
    int Context() const { return m_stack.empty() ? -1 : m_stack.back().inner; }
    void Push(int node, int stage);
    void EnterNode(int node, CString* context, int stage, BYTE* code, int* pos);
    void EnterDeps(int node, CString* context, int stage, BYTE* code, int* pos);
    void EnterFromRoot(int node, CString* context, int stage, BYTE* code, int* pos);
    bool Inside(int context, int outer) const;
    int ChildToward(int outer, int context) const;

    std::shared_ptr<const CStreamSchedule> m_keep; // the schedule lives as long as a gate of it
    const CStreamSchedule& m_schedule;
    int m_id;
    int m_main = -1;
    bool m_copies = false;             // a section's part: components the main program runs are copied
    std::vector<char> m_member;        // per node: the program runs it
    std::vector<int> m_context;        // per member: -1 the program itself, else the Down-sample whose rate
    std::vector<std::vector<int>> m_deps; // per member: entered before it (its context's order)
    std::unordered_set<long long> m_back; // reader << 32 | source: reads the sample before
    std::vector<int> m_roots;
    std::vector<int> m_loops;
    std::vector<char> m_copied;
    std::vector<char> m_busy; // entering (its dependencies first)
    std::vector<Frame> m_stack;
    std::uint32_t m_oneGroup = 0;
    std::unordered_map<const CInst*, std::uint32_t> m_oneGroupOf;
};

class CStreamSchedule : public std::enable_shared_from_this<CStreamSchedule> {
public:
    // Every program of the engine: the engine's own (the Mono Outs and the Mono to Float and
    // Mono to Graph taps), each output's, every poly section's end, every component that runs a
    // program of its own (the Signal Analyser).
    explicit CStreamSchedule(CSynth& synth);

    // The program of a main root set: the engine's own (output null) or an output's; null when
    // the schedule does not know that output.
    std::unique_ptr<CStreamProgramGate> MainGate(CInst* output, int id) const;
    // The two parts of an end's section code: the part the ends of its family (those one voice
    // source feeds, the end among them) share, and the end's own.
    std::unique_ptr<CStreamProgramGate> SharedGate(const std::vector<CInst*>& family, int id) const;
    std::unique_ptr<CStreamProgramGate> OwnGate(const std::vector<CInst*>& family, CInst* end, int id) const;
    // A Signal Analyser's program; the components in it whose state it keeps aside while it runs
    // (SaveState) go into *saved.
    std::unique_ptr<CStreamProgramGate> AnalysisGate(CInst* analyser, int id, std::vector<CInst*>* saved) const;

    // What programs emitted apart rely on from each other: the components whose state the main
    // program advances, then (after a null) those the primary program runs for the sections alone.
    // Then (after another null) the ends every main program runs for the taps their sections
    // hold. Two schedules with different signatures need every program emitted again.
    const std::vector<CInst*>& Signature() const { return m_signature; }
    // The main programs (bit 0 the engine's own, bits 1 to 3 the outputs') that run the end's
    // glue (its groups).
    int EndPrograms(CInst* end) const;
    static constexpr int kMainPrograms = 4;
    // Whether the end's section runs a component that keeps its state in itself, is fed by a
    // voice source and is run by another end's section too.
    bool EndSharesKeptState(CInst* end) const;
    // The components the end's section runs that keep their state in themselves, are fed by a
    // voice source and are run by another end's section too, each with every end whose section
    // runs it.
    std::vector<std::pair<CInst*, std::vector<CInst*>>> KeptWithOtherEnds(CInst* end) const;
    bool AnyKeptWithOtherEnds() const {
        return std::any_of(m_keptEnds.begin(), m_keptEnds.end(), [](const auto& e) { return !e.empty(); });
    }

    struct Node {
        CInst* owner = nullptr;
        int out = -1;      // -1: the whole component
        int asked = 0;     // an output the walk came through
        std::vector<int> sources, readers;
        std::vector<int> key; // its place in the schematic
        bool keeps = false, voice = false, poly = false;
        bool sectioned = false; // a section's end runs it
        bool end = false; // a Poly to Mono: in a program its code runs the live voice groups
        int runs = 1;
    };

private:
    friend class CStreamProgramGate;
    class Recorder;

    int NodeOf(CInst* owner, int out) const;
    int Intern(CInst* owner, int out);
    int RootSetOf(CInst* owner) const;
    void Discover(CSynth& synth);
    void Decide(CSynth& synth);
    std::vector<char> Reach(const std::vector<int>& from, const std::function<bool(int)>& blocked) const;
    // Which ends of the family reach each node (not through a copied component), with the
    // shared part closed over the Down-samples it reaches into.
    void Share(const std::vector<CInst*>& family, std::vector<std::vector<char>>* reach,
               std::vector<char>* shared) const;
    // A copying gate over the family, with Share's results; null where a member has no root set.
    std::unique_ptr<CStreamProgramGate> FamilyGate(const std::vector<CInst*>& family, int id,
                                                   std::vector<std::vector<char>>* reach,
                                                   std::vector<char>* shared) const;
    // Contexts, order and loop breaks of the members reached from roots.
    void Plan(CStreamProgramGate& gate, const std::vector<int>& roots) const;
    bool Less(int a, int b) const;
    // The gate runs one of the component's nodes (each output its own, or the whole).
    bool RunsAny(const CStreamProgramGate& gate, const CInst* owner) const;
    // Fed by a voice source, keeping its state in the component and run by a section: the main
    // program reads it as an unlinked input.
    bool MainReadsAsUnlinked(int n) const;

    std::vector<Node> m_nodes;
    std::unordered_map<const CInst*, std::vector<std::pair<int, int>>> m_index; // owner -> (out, node)
    std::vector<CInst*> m_rootOwners;          // per root set: output, end or analyser (null: own)
    std::vector<std::vector<int>> m_rootEdges; // per root set: the nodes its roots enter
    std::vector<char> m_homeMain;              // per node: its state advances in the main program
    std::vector<char> m_byMain;                // per node: a main program runs it
    std::vector<int> m_mainRuns;               // per node: the main programs (bits) that run it
    std::vector<int> m_endCount;               // per node: the ends whose sections run it
    // Per node keeping its state, fed by a voice source, that several ends' sections run: those ends.
    std::vector<std::vector<CInst*>> m_keptEnds;
    std::vector<int> m_extraRoots;             // what the primary program runs for the sections
    std::vector<int> m_tapEnds;                // ends every main program runs: their sections hold taps
    int m_primary = 0;                         // the root set whose area the sections copy from
    std::vector<CInst*> m_signature;
};
