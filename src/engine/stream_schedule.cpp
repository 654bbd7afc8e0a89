#include "engine/stream_schedule.h"

#include <algorithm>

#include "engine/component_calls.h"
#include "engine/engine_env.h"
#include "engine/sound_process.h"
#include "engine/synth.h"
#include "model/inst.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "platform/base/byte_hold.h"
#include "platform/base/cstring.h"

namespace {

long long EdgeKey(int reader, int source) {
    return (static_cast<long long>(reader) << 32) | static_cast<unsigned>(source);
}

void AddUnique(std::vector<int>& v, int x) {
    if (std::find(v.begin(), v.end(), x) == v.end())
        v.push_back(x);
}

} // namespace

std::vector<int> SchematicPlace(CInst* c, int out) {
    std::vector<int> key;
    for (CInst* at = c; at; at = at->GetParent())
        key.insert(key.begin(), (int(at->m_y) << 8) | int(at->m_x));
    key.push_back(c->m_index);
    key.push_back(out);
    return key;
}

// ---- Discovery ----------------------------------------------------------------------------------

// Records, while a root set's walk runs, each component the walk enters and from which.
class CStreamSchedule::Recorder : public CStreamGate {
public:
    Recorder(CStreamSchedule& s, int rootSet) : m_s(s), m_rootSet(rootSet) {}
    bool Enter(CInst* owner, int out, int, CString*, int, BYTE*, int*) override {
        const int n = m_s.Intern(owner, out);
        if (m_stack.empty()) {
            AddUnique(m_s.m_rootEdges[size_t(m_rootSet)], n);
        } else {
            const int r = m_stack.back();
            if (std::find(m_s.m_nodes[size_t(r)].sources.begin(), m_s.m_nodes[size_t(r)].sources.end(), n) ==
                m_s.m_nodes[size_t(r)].sources.end()) {
                m_s.m_nodes[size_t(r)].sources.push_back(n);
                m_s.m_nodes[size_t(n)].readers.push_back(r);
            }
        }
        m_stack.push_back(n);
        return true;
    }
    void Leave() override { m_stack.pop_back(); }

private:
    CStreamSchedule& m_s;
    int m_rootSet;
    std::vector<int> m_stack;
};

int CStreamSchedule::NodeOf(CInst* owner, int out) const {
    const auto it = m_index.find(owner);
    if (it == m_index.end())
        return -1;
    const int key = owner->EmitsWholeOncePerWave() ? -1 : out;
    for (const auto& [o, n] : it->second)
        if (o == key)
            return n;
    return -1;
}

int CStreamSchedule::Intern(CInst* owner, int out) {
    const int known = NodeOf(owner, out);
    if (known >= 0)
        return known;
    Node n;
    n.owner = owner;
    n.out = owner->EmitsWholeOncePerWave() ? -1 : out;
    n.asked = out;
    n.key = SchematicPlace(owner, n.out);
    n.keeps = owner->KeepsStateInComponent();
    n.runs = owner->SourceRunsPerSample();
    m_nodes.push_back(std::move(n));
    const int index = int(m_nodes.size()) - 1;
    m_index[owner].emplace_back(m_nodes.back().out, index);
    return index;
}

int CStreamSchedule::RootSetOf(CInst* owner) const {
    for (size_t i = 0; i < m_rootOwners.size(); ++i)
        if (m_rootOwners[i] == owner)
            return int(i);
    return -1;
}

void CStreamSchedule::Discover(CSynth& synth) {
    // A wave of its own for every root set's walk: the taps (Mono to Float, Mono to Graph) that
    // every main program runs are called directly, not through an output, and under one wave a
    // tap the walk before entered would leave its sources out of this root set's roots.
    int id = 0;
    int ignored = 0;
    auto walk = [&](CInst* owner, const std::function<void()>& roots) {
        id = synth.NextPrivateWaveId();
        m_rootOwners.push_back(owner);
        m_rootEdges.emplace_back();
        Recorder recorder(*this, int(m_rootOwners.size()) - 1);
        const CStreamGateScope scope(&recorder);
        roots();
    };
    auto taps = [&] {
        synth.CompileMonoToFloats(id, nullptr, 1, nullptr, &ignored);
        synth.CompileMonoToGraphs(id, nullptr, 1, nullptr, &ignored);
    };
    walk(nullptr, [&] {
        for (CInst* out : synth.m_hostOutputs)
            if (out && out->GetInputCount() > 0)
                out->GetInput(0)->R2L_Compile(id, nullptr, 1, nullptr, &ignored);
        taps();
    });
    const CEngineComponentCalls& calls = EngineComponentCalls();
    if (calls.outputCompileRoots)
        for (CInst* output : {synth.m_pHostOut, synth.m_pAsioOut, synth.m_pDirectSoundOut})
            if (output)
                walk(output, [&] {
                    calls.outputCompileRoots(output, id, 1, nullptr, &ignored);
                    taps();
                });
    if (calls.polyToMonoCompileRoots) {
        // Inside a section a Poly to Mono's output reads as unlinked, as its compile has it.
        const CByteHold section(synth.m_compilingPolySection, 1);
        for (int i = 0; i < synth.m_polyToMonos.GetSize(); ++i) {
            CInst* end = synth.m_polyToMonos[i];
            walk(end, [&] { calls.polyToMonoCompileRoots(end, id, 1, nullptr, &ignored); });
        }
    }
    if (calls.ownProgramCompileRoots)
        for (int i = 0; i < synth.m_ownPrograms.GetSize(); ++i) {
            CInst* program = synth.m_ownPrograms[i];
            walk(program, [&] { calls.ownProgramCompileRoots(program, id, 1, nullptr, &ignored); });
        }
}

// ---- Decisions ----------------------------------------------------------------------------------

bool CStreamSchedule::MainReadsAsUnlinked(int n) const {
    const Node& node = m_nodes[size_t(n)];
    return node.poly && node.keeps && node.sectioned;
}

bool CStreamSchedule::Less(int a, int b) const {
    return m_nodes[size_t(a)].key < m_nodes[size_t(b)].key;
}

std::vector<char> CStreamSchedule::Reach(const std::vector<int>& from, const std::function<bool(int)>& blocked) const {
    std::vector<char> seen(m_nodes.size(), 0);
    std::vector<int> todo;
    for (int n : from)
        if (!seen[size_t(n)] && !(blocked && blocked(n))) {
            seen[size_t(n)] = 1;
            todo.push_back(n);
        }
    while (!todo.empty()) {
        const int n = todo.back();
        todo.pop_back();
        for (int s : m_nodes[size_t(n)].sources)
            if (!seen[size_t(s)] && !(blocked && blocked(s))) {
                seen[size_t(s)] = 1;
                todo.push_back(s);
            }
    }
    return seen;
}

void CStreamSchedule::Decide(CSynth& synth) {
    const size_t count = m_nodes.size();
    // Fed, through any path, by a voice source: its values are a voice group's lanes.
    std::vector<int> todo;
    for (size_t n = 0; n < count; ++n) {
        Node& node = m_nodes[n];
        for (int i = 0; i < synth.m_voiceSources.GetSize() && !node.voice; ++i)
            node.voice = synth.m_voiceSources[i] == node.owner;
        node.voice = node.voice && node.owner->StartsVoices();
        node.end = synth.m_polyToMonos.Find(node.owner) >= 0;
        if (node.voice) {
            node.poly = true;
            todo.push_back(int(n));
        }
    }
    while (!todo.empty()) {
        const int n = todo.back();
        todo.pop_back();
        for (int r : m_nodes[size_t(n)].readers)
            if (!m_nodes[size_t(r)].poly) {
                m_nodes[size_t(r)].poly = true;
                todo.push_back(r);
            }
    }
    // The main program reads a poly stream as an unlinked input and runs what a voice group's lanes
    // feed on that as it would run it without the voice source, a Down-sample's loop included (so
    // the rate of what lies upstream of it does not depend on a section feeding it); but not a
    // component keeping its state that a section runs, which stays in its section and reads as
    // unlinked (one no section runs, a tap, runs in the program as without the voice source).
    auto isMain = [&](size_t r) {
        CInst* owner = m_rootOwners[r];
        return r == 0 || owner == synth.m_pHostOut || owner == synth.m_pAsioOut || owner == synth.m_pDirectSoundOut;
    };
    std::vector<int> ends(count, 0);
    std::vector<std::vector<char>> endReach(m_rootOwners.size());
    for (size_t r = 0; r < m_rootOwners.size(); ++r) {
        if (isMain(r) || synth.m_polyToMonos.Find(m_rootOwners[r]) < 0)
            continue;
        endReach[r] = Reach(m_rootEdges[r], nullptr);
        for (size_t n = 0; n < count; ++n)
            ends[n] += endReach[r][n];
    }
    for (size_t n = 0; n < count; ++n)
        m_nodes[n].sectioned = ends[n] > 0;
    m_endCount = ends;
    m_keptEnds.assign(count, {});
    for (size_t n = 0; n < count; ++n)
        for (size_t r = 0; r < endReach.size() && m_nodes[n].keeps && m_nodes[n].poly && ends[n] >= 2; ++r)
            if (!endReach[r].empty() && endReach[r][n])
                m_keptEnds[n].push_back(m_rootOwners[r]);
    // A tap fed by a voice source runs in the sections that hold it, never in a main program:
    // every main program runs those sections' ends, so the tap runs whichever program plays.
    auto isTap = [&](size_t n) {
        CInst* owner = m_nodes[n].owner;
        return synth.m_monoToGraphs.Find(owner) >= 0;
    };
    std::vector<CInst*> tapEnds;
    for (size_t r = 0; r < m_rootOwners.size(); ++r) {
        bool holdsTap = false;
        for (size_t n = 0; n < endReach[r].size() && !holdsTap; ++n)
            holdsTap = endReach[r][n] && isTap(n) && MainReadsAsUnlinked(int(n));
        if (holdsTap)
            tapEnds.push_back(m_rootOwners[r]);
    }
    auto polyState = [this](int n) { return MainReadsAsUnlinked(n); };
    std::vector<char> byMain(count, 0);
    m_mainRuns.assign(count, 0);
    for (size_t r = 0; r < m_rootOwners.size(); ++r) {
        if (!isMain(r))
            continue;
        const std::vector<char> seen = Reach(m_rootEdges[r], polyState);
        for (size_t n = 0; n < count; ++n) {
            byMain[n] = byMain[n] || seen[n];
            if (seen[n] && r < size_t(kMainPrograms))
                m_mainRuns[n] |= 1 << r;
        }
    }
    m_byMain = byMain;
    m_homeMain.assign(count, 0);
    for (size_t n = 0; n < count; ++n)
        m_homeMain[n] = m_nodes[n].keeps && !m_nodes[n].poly && (byMain[n] || ends[n] >= 1);
    // A section reading such a component, that no main program runs, through a Down-sample reads
    // it at the loop's rate: the program runs the outermost such loop (a poly one as without the
    // voice source), and the section copies a plain loop's result (not where a main program runs
    // anything upstream of the loop: a section beside leaves the program's rates alone).
    std::vector<char> inLoop(count, 0);
    std::vector<int> loops;
    for (size_t d = 0; d < count; ++d) {
        if (m_nodes[d].runs < 2 || ends[d] == 0 || byMain[d])
            continue;
        const std::vector<char> inner = Reach(m_nodes[d].sources, polyState);
        bool holds = false, ranByMain = false;
        for (size_t n = 0; n < count; ++n) {
            holds = holds || (inner[n] && m_homeMain[n] && ends[n] >= 1 && !byMain[n]);
            ranByMain = ranByMain || (inner[n] && byMain[n]);
        }
        if (!holds || ranByMain)
            continue;
        loops.push_back(int(d));
        for (size_t n = 0; n < count; ++n)
            inLoop[n] = inLoop[n] || inner[n];
    }
    // Only the outermost loops run from the program's roots.
    loops.erase(std::remove_if(loops.begin(), loops.end(), [&](int d) { return inLoop[size_t(d)] != 0; }), loops.end());
    for (int d : loops)
        if (!m_nodes[size_t(d)].poly)
            m_homeMain[size_t(d)] = 1;

    // The primary program: the one whose area the sections are compiled against.
    CInst* primary = synth.PrimaryProgramOutput();
    m_primary = std::max(0, RootSetOf(primary));
    const std::vector<char> byPrimary = Reach(m_rootEdges[size_t(m_primary)], polyState);
    for (size_t n = 0; n < count; ++n)
        if (m_homeMain[n] && ends[n] >= 1 && !byPrimary[n] && !inLoop[n])
            m_extraRoots.push_back(int(n));
    for (int d : loops)
        if (m_nodes[size_t(d)].poly && !byPrimary[size_t(d)])
            m_extraRoots.push_back(d);
    std::sort(m_extraRoots.begin(), m_extraRoots.end(), [this](int a, int b) { return Less(a, b); });

    // An end no main program reads gets its node here, past those the decisions above cover.
    for (CInst* end : tapEnds)
        m_tapEnds.push_back(Intern(end, 0));
    std::sort(m_tapEnds.begin(), m_tapEnds.end(), [this](int a, int b) { return Less(a, b); });
    m_homeMain.resize(m_nodes.size(), 0);
    m_byMain.resize(m_nodes.size(), 0);
    m_mainRuns.resize(m_nodes.size(), 0);
    for (int e : m_tapEnds)
        for (size_t r = 0; r < m_rootOwners.size() && r < size_t(kMainPrograms); ++r)
            if (isMain(r))
                m_mainRuns[size_t(e)] |= 1 << r;

    for (size_t n = 0; n < count; ++n)
        if (m_homeMain[n])
            m_signature.push_back(m_nodes[n].owner);
    std::sort(m_signature.begin(), m_signature.end());
    m_signature.push_back(nullptr);
    for (int n : m_extraRoots)
        m_signature.push_back(m_nodes[size_t(n)].owner);
    m_signature.push_back(nullptr);
    for (int n : m_tapEnds)
        m_signature.push_back(m_nodes[size_t(n)].owner);
}

bool CStreamSchedule::EndSharesKeptState(CInst* end) const {
    const int set = RootSetOf(end);
    if (set < 0)
        return false;
    const std::vector<char> mine = Reach(m_rootEdges[size_t(set)], nullptr);
    for (size_t n = 0; n < mine.size() && n < m_endCount.size(); ++n)
        if (mine[n] && m_endCount[n] >= 2 && m_nodes[n].keeps && m_nodes[n].poly)
            return true;
    return false;
}

std::vector<std::pair<CInst*, std::vector<CInst*>>> CStreamSchedule::KeptWithOtherEnds(CInst* end) const {
    std::vector<std::pair<CInst*, std::vector<CInst*>>> kept;
    const int set = RootSetOf(end);
    if (set < 0)
        return kept;
    const std::vector<char> mine = Reach(m_rootEdges[size_t(set)], nullptr);
    for (size_t n = 0; n < mine.size() && n < m_keptEnds.size(); ++n) {
        if (!mine[n] || m_keptEnds[n].empty())
            continue;
        // A component with several outputs: one entry, every end of any of its nodes.
        auto at = std::find_if(kept.begin(), kept.end(),
                               [&](const auto& k) { return k.first == m_nodes[n].owner; });
        if (at == kept.end())
            at = kept.insert(kept.end(), {m_nodes[n].owner, {}});
        for (CInst* e : m_keptEnds[n])
            if (std::find(at->second.begin(), at->second.end(), e) == at->second.end())
                at->second.push_back(e);
    }
    return kept;
}

int CStreamSchedule::EndPrograms(CInst* end) const {
    const auto it = m_index.find(end);
    int programs = 0;
    if (it != m_index.end())
        for (const auto& [out, n] : it->second)
            programs |= m_mainRuns[size_t(n)];
    return programs;
}

CStreamSchedule::CStreamSchedule(CSynth& synth) {
    Discover(synth);
    Decide(synth);
}

// ---- Programs -----------------------------------------------------------------------------------

void CStreamSchedule::Plan(CStreamProgramGate& gate, const std::vector<int>& roots) const {
    const size_t count = m_nodes.size();
    const std::vector<char>& member = gate.m_member;
    auto sourcesOf = [&](int n) {
        std::vector<int> v;
        for (int s : m_nodes[size_t(n)].sources)
            if (member[size_t(s)])
                v.push_back(s);
        return v;
    };
    std::vector<char> rooted(count, 0);
    for (int r : roots)
        if (member[size_t(r)])
            rooted[size_t(r)] = 1;

    // Strongly connected parts (iterative Tarjan over the members).
    std::vector<int> index(count, -1), low(count, 0), part(count, -1);
    std::vector<char> onStack(count, 0);
    std::vector<int> stack;
    int counter = 0, parts = 0;
    for (size_t start = 0; start < count; ++start) {
        if (!member[start] || index[start] >= 0)
            continue;
        std::vector<std::pair<int, size_t>> frames = {{int(start), 0}};
        index[start] = low[start] = counter++;
        stack.push_back(int(start));
        onStack[start] = 1;
        while (!frames.empty()) {
            auto& [n, next] = frames.back();
            const std::vector<int>& sources = m_nodes[size_t(n)].sources;
            if (next < sources.size()) {
                const int s = sources[next++];
                if (!member[size_t(s)])
                    continue;
                if (index[size_t(s)] < 0) {
                    index[size_t(s)] = low[size_t(s)] = counter++;
                    stack.push_back(s);
                    onStack[size_t(s)] = 1;
                    frames.emplace_back(s, 0);
                } else if (onStack[size_t(s)]) {
                    low[size_t(n)] = std::min(low[size_t(n)], index[size_t(s)]);
                }
                continue;
            }
            const int done = n;
            frames.pop_back();
            if (!frames.empty())
                low[size_t(frames.back().first)] = std::min(low[size_t(frames.back().first)], low[size_t(done)]);
            if (low[size_t(done)] == index[size_t(done)]) {
                int k;
                do {
                    k = stack.back();
                    stack.pop_back();
                    onStack[size_t(k)] = 0;
                    part[size_t(k)] = parts;
                } while (k != done);
                ++parts;
            }
        }
    }
    // A loop is entered where the schematic places it first among the members read from outside
    // it; from there a walk over its sources in schematic order marks the links that close it.
    std::vector<std::vector<int>> members(static_cast<size_t>(parts));
    for (size_t n = 0; n < count; ++n)
        if (member[n])
            members[size_t(part[n])].push_back(int(n));
    for (const std::vector<int>& loop : members) {
        const bool selfRead = loop.size() == 1 && std::count(m_nodes[size_t(loop[0])].sources.begin(),
                                                             m_nodes[size_t(loop[0])].sources.end(), loop[0]);
        if (loop.size() == 1 && !selfRead)
            continue;
        if (selfRead) {
            gate.m_back.insert(EdgeKey(loop[0], loop[0]));
            continue;
        }
        const int p = part[size_t(loop[0])];
        int entry = -1;
        for (int n : loop) {
            bool outside = rooted[size_t(n)];
            for (int r : m_nodes[size_t(n)].readers)
                outside = outside || (member[size_t(r)] && part[size_t(r)] != p);
            if (outside && (entry < 0 || Less(n, entry)))
                entry = n;
        }
        if (entry < 0)
            entry = *std::min_element(loop.begin(), loop.end(), [this](int a, int b) { return Less(a, b); });
        std::vector<char> state(count, 0); // 1 on the walk, 2 done
        std::vector<std::pair<int, size_t>> frames = {{entry, 0}};
        state[size_t(entry)] = 1;
        std::vector<std::vector<int>> ordered(count);
        auto inLoop = [&](int n) {
            std::vector<int> v;
            for (int s : m_nodes[size_t(n)].sources)
                if (member[size_t(s)] && part[size_t(s)] == p)
                    AddUnique(v, s);
            std::sort(v.begin(), v.end(), [this](int a, int b) { return Less(a, b); });
            return v;
        };
        ordered[size_t(entry)] = inLoop(entry);
        while (!frames.empty()) {
            auto& [n, next] = frames.back();
            if (next < ordered[size_t(n)].size()) {
                const int s = ordered[size_t(n)][next++];
                if (state[size_t(s)] == 1) {
                    gate.m_back.insert(EdgeKey(n, s));
                } else if (state[size_t(s)] == 0) {
                    state[size_t(s)] = 1;
                    ordered[size_t(s)] = inLoop(s);
                    frames.emplace_back(s, 0);
                }
                continue;
            }
            state[size_t(n)] = 2;
            frames.pop_back();
        }
    }

    // Readers before their sources, over the links that read the same sample.
    std::vector<int> pending(count, 0);
    for (size_t n = 0; n < count; ++n)
        if (member[n])
            for (int s : sourcesOf(int(n)))
                if (!gate.m_back.count(EdgeKey(int(n), s)))
                    ++pending[size_t(s)];
    std::vector<int> order, ready;
    for (size_t n = 0; n < count; ++n)
        if (member[n] && pending[n] == 0)
            ready.push_back(int(n));
    while (!ready.empty()) {
        const int n = ready.back();
        ready.pop_back();
        order.push_back(n);
        for (int s : sourcesOf(n))
            if (!gate.m_back.count(EdgeKey(n, s)) && --pending[size_t(s)] == 0)
                ready.push_back(s);
    }

    // Where each member runs: at the deepest rate any reader runs it at (everything upstream of
    // a Down-sample runs at its inner rate); between two of one depth, the one placed first.
    gate.m_context.assign(count, -1);
    std::vector<int> depth(count, 0); // of the inner context of a Down-sample node
    auto contextDepth = [&](int c) { return c < 0 ? 0 : depth[size_t(c)]; };
    auto better = [&](int a, int b) {
        if (contextDepth(a) != contextDepth(b))
            return contextDepth(a) > contextDepth(b);
        return b >= 0 && (a < 0 || Less(a, b));
    };
    std::vector<char> placed(count, 0);
    for (int n : order) {
        int best = -1;
        bool any = rooted[size_t(n)] != 0;
        for (int r : m_nodes[size_t(n)].readers) {
            if (!member[size_t(r)] || !placed[size_t(r)] || gate.m_back.count(EdgeKey(r, n)))
                continue;
            const int c = m_nodes[size_t(r)].runs > 1 ? r : gate.m_context[size_t(r)];
            if (!any || better(c, best))
                best = c;
            any = true;
        }
        gate.m_context[size_t(n)] = best;
        placed[size_t(n)] = 1;
        if (m_nodes[size_t(n)].runs > 1)
            depth[size_t(n)] = contextDepth(best) + 1;
    }

    // A reader in one loop of a Down-sample that reads what runs in another loop beside it: the
    // loop that holds the reader comes after the one that holds the source.
    gate.m_deps.assign(count, {});
    for (int r : order) {
        const int c = m_nodes[size_t(r)].runs > 1 ? r : gate.m_context[size_t(r)];
        for (int s : sourcesOf(r)) {
            if (gate.m_back.count(EdgeKey(r, s)))
                continue;
            const int h = gate.m_context[size_t(s)];
            if (gate.Inside(h, c))
                continue;
            // The contexts around each, up to the one they share.
            std::vector<int> up;
            for (int k = c;; k = gate.m_context[size_t(k)]) {
                up.push_back(k);
                if (k < 0)
                    break;
            }
            int shared = h;
            while (std::find(up.begin(), up.end(), shared) == up.end())
                shared = gate.m_context[size_t(shared)];
            const int a = c == shared ? r : gate.ChildToward(shared, c);
            const int b = h == shared ? s : gate.ChildToward(shared, h);
            if (a != b)
                AddUnique(gate.m_deps[size_t(a)], b);
        }
    }
}

bool CStreamSchedule::RunsAny(const CStreamProgramGate& gate, const CInst* owner) const {
    const auto it = m_index.find(owner);
    return it != m_index.end() &&
           std::any_of(it->second.begin(), it->second.end(), [&](const auto& on) { return gate.m_member[size_t(on.second)] != 0; });
}

std::unique_ptr<CStreamProgramGate> CStreamSchedule::MainGate(CInst* output, int id) const {
    const int set = RootSetOf(output);
    if (set < 0)
        return nullptr;
    auto gate = std::make_unique<CStreamProgramGate>(shared_from_this(), id);
    gate->m_main = set < kMainPrograms ? set : -1;
    std::vector<int> roots = m_rootEdges[size_t(set)];
    if (set == m_primary)
        gate->m_roots = m_extraRoots;
    for (int e : m_tapEnds)
        AddUnique(gate->m_roots, e);
    const auto unlinked = [this](int n) { return MainReadsAsUnlinked(n); };
    std::vector<int> all = roots;
    all.insert(all.end(), gate->m_roots.begin(), gate->m_roots.end());
    gate->m_member = Reach(all, unlinked);
    // A component runs at one rate in every main program (what it keeps, in the component or in
    // the area, advances as often): a Down-sample another main program runs, upstream of which
    // lies a component this one runs, runs here too, with all it runs, though nothing here reads it.
    std::vector<int> loops;
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t d = 0; d < m_nodes.size(); ++d) {
            if (m_nodes[d].runs < 2 || gate->m_member[d] || !m_byMain[d])
                continue;
            const std::vector<char> inner = Reach(m_nodes[d].sources, unlinked);
            bool acts = false;
            for (size_t n = 0; n < m_nodes.size() && !acts; ++n)
                acts = inner[n] && RunsAny(*gate, m_nodes[n].owner);
            if (!acts)
                continue;
            gate->m_member[d] = 1;
            for (size_t n = 0; n < m_nodes.size(); ++n)
                if (inner[n])
                    gate->m_member[n] = 1;
            loops.push_back(int(d));
            changed = true;
        }
    }
    std::sort(loops.begin(), loops.end(), [this](int a, int b) { return Less(a, b); });
    gate->m_loops = loops;
    roots.insert(roots.end(), gate->m_roots.begin(), gate->m_roots.end());
    roots.insert(roots.end(), loops.begin(), loops.end());
    Plan(*gate, roots);
    return gate;
}

void CStreamSchedule::Share(const std::vector<CInst*>& family, std::vector<std::vector<char>>* reach,
                            std::vector<char>* shared) const {
    const size_t count = m_nodes.size();
    auto copied = [this](int n) { return m_homeMain[size_t(n)] != 0; };
    std::vector<int> ends(count, 0);
    for (CInst* end : family) {
        const int set = RootSetOf(end);
        reach->push_back(set < 0 ? std::vector<char>(count, 0) : Reach(m_rootEdges[size_t(set)], copied));
        for (size_t n = 0; n < count; ++n)
            ends[n] += reach->back()[n];
    }
    shared->assign(count, 0);
    for (size_t n = 0; n < count; ++n)
        (*shared)[n] = ends[n] >= 2;
    // A Down-sample one end reads, upstream of which lies something shared: its loop runs in the
    // shared part, with all it runs.
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t d = 0; d < count; ++d) {
            if (m_nodes[d].runs < 2 || (*shared)[d] || ends[d] == 0)
                continue;
            const std::vector<char> inner = Reach(m_nodes[d].sources, copied);
            bool reachesShared = false;
            for (size_t n = 0; n < count && !reachesShared; ++n)
                reachesShared = inner[n] && (*shared)[n];
            if (!reachesShared)
                continue;
            (*shared)[d] = 1;
            for (size_t n = 0; n < count; ++n)
                if (inner[n])
                    (*shared)[n] = 1;
            changed = true;
        }
    }
}

std::unique_ptr<CStreamProgramGate> CStreamSchedule::FamilyGate(const std::vector<CInst*>& family, int id,
                                                                std::vector<std::vector<char>>* reach,
                                                                std::vector<char>* shared) const {
    for (CInst* member : family)
        if (RootSetOf(member) < 0)
            return nullptr;
    Share(family, reach, shared);
    auto gate = std::make_unique<CStreamProgramGate>(shared_from_this(), id);
    gate->m_copies = true;
    return gate;
}

std::unique_ptr<CStreamProgramGate> CStreamSchedule::SharedGate(const std::vector<CInst*>& family, int id) const {
    std::vector<std::vector<char>> reach;
    std::vector<char> shared;
    auto gate = FamilyGate(family, id, &reach, &shared);
    if (!gate)
        return nullptr;
    gate->m_member = shared;
    // Entered from what reads it outside the part: the ends and their own components.
    std::vector<int> roots;
    for (size_t n = 0; n < m_nodes.size(); ++n) {
        if (!shared[n])
            continue;
        bool read = false;
        for (size_t e = 0; e < family.size() && !read; ++e) {
            const int set = RootSetOf(family[e]);
            if (set >= 0) {
                const std::vector<int>& r = m_rootEdges[size_t(set)];
                read = std::find(r.begin(), r.end(), int(n)) != r.end();
            }
        }
        for (int r : m_nodes[n].readers)
            read = read || (!shared[size_t(r)] && !m_homeMain[size_t(r)] &&
                            std::any_of(reach.begin(), reach.end(), [r](const std::vector<char>& v) { return v[size_t(r)] != 0; }));
        if (read)
            roots.push_back(int(n));
    }
    std::sort(roots.begin(), roots.end(), [this](int a, int b) { return Less(a, b); });
    gate->m_roots = roots;
    Plan(*gate, roots);
    return gate;
}

std::unique_ptr<CStreamProgramGate> CStreamSchedule::OwnGate(const std::vector<CInst*>& family, CInst* end,
                                                             int id) const {
    std::vector<std::vector<char>> reach;
    std::vector<char> shared;
    auto gate = FamilyGate(family, id, &reach, &shared);
    if (!gate)
        return nullptr;
    const auto at = std::find(family.begin(), family.end(), end);
    const std::vector<char> mine = at == family.end() ? std::vector<char>(m_nodes.size(), 0)
                                                      : reach[size_t(at - family.begin())];
    gate->m_member.assign(m_nodes.size(), 0);
    for (size_t n = 0; n < m_nodes.size(); ++n)
        gate->m_member[n] = mine[n] && !shared[n] && !m_homeMain[n];
    const int set = RootSetOf(end);
    Plan(*gate, set < 0 ? std::vector<int>() : m_rootEdges[size_t(set)]);
    return gate;
}

std::unique_ptr<CStreamProgramGate> CStreamSchedule::AnalysisGate(CInst* analyser, int id,
                                                                  std::vector<CInst*>* saved) const {
    const int set = RootSetOf(analyser);
    if (set < 0)
        return nullptr;
    auto gate = std::make_unique<CStreamProgramGate>(shared_from_this(), id);
    // State that cannot be put back (a file written, a device read) is left alone: not run; nor
    // is a Poly to Mono, whose code runs the live voice groups (its output reads as unlinked, as
    // inside any section).
    const std::vector<char> reached = Reach(m_rootEdges[size_t(set)], nullptr);
    std::vector<char> savable(m_nodes.size(), 0);
    std::vector<BYTE> scratch;
    for (size_t n = 0; n < m_nodes.size(); ++n)
        savable[n] = reached[n] && m_nodes[n].keeps && m_nodes[n].owner->SaveState(&scratch);
    gate->m_member = Reach(m_rootEdges[size_t(set)], [&](int n) {
        return m_nodes[size_t(n)].end || (m_nodes[size_t(n)].keeps && !savable[size_t(n)]);
    });
    if (saved)
        for (size_t n = 0; n < m_nodes.size(); ++n)
            if (gate->m_member[n] && m_nodes[n].keeps)
                saved->push_back(m_nodes[n].owner);
    Plan(*gate, m_rootEdges[size_t(set)]);
    return gate;
}

// ---- The gate -----------------------------------------------------------------------------------

CStreamProgramGate::CStreamProgramGate(std::shared_ptr<const CStreamSchedule> schedule, int id)
    : m_keep(std::move(schedule)), m_schedule(*m_keep), m_id(id), m_copied(m_schedule.m_nodes.size(), 0),
      m_busy(m_schedule.m_nodes.size(), 0) {}

bool CStreamProgramGate::Inside(int context, int outer) const {
    for (int k = context;; k = m_context[size_t(k)]) {
        if (k == outer)
            return true;
        if (k < 0)
            return false;
    }
}

int CStreamProgramGate::ChildToward(int outer, int context) const {
    int k = context;
    while (k >= 0 && m_context[size_t(k)] != outer)
        k = m_context[size_t(k)];
    return k;
}

void CStreamProgramGate::Push(int node, int stage) {
    int inner = Context();
    if (node >= 0)
        inner = stage == 1 && m_schedule.m_nodes[size_t(node)].runs > 1 ? node : m_context[size_t(node)];
    m_stack.push_back({node, inner});
}

void CStreamProgramGate::EnterDeps(int node, CString* context, int stage, BYTE* code, int* pos) {
    // Loops of Down-samples that each read what the other's runs end here.
    if (m_busy[size_t(node)])
        return;
    m_busy[size_t(node)] = 1;
    for (int d : m_deps[size_t(node)])
        EnterNode(d, context, stage, code, pos);
    m_busy[size_t(node)] = 0;
}

void CStreamProgramGate::EnterNode(int node, CString* context, int stage, BYTE* code, int* pos) {
    if (m_busy[size_t(node)])
        return;
    const CStreamSchedule::Node& n = m_schedule.m_nodes[size_t(node)];
    EnterDeps(node, context, stage, code, pos);
    m_busy[size_t(node)] = 1;
    Push(node, stage);
    n.owner->R2L_Compile(m_id, context, stage, code, pos, n.out >= 0 ? n.out : n.asked);
    m_stack.pop_back();
    m_busy[size_t(node)] = 0;
}

void CStreamProgramGate::EnterFromRoot(int node, CString* context, int stage, BYTE* code, int* pos) {
    if (!m_member[size_t(node)])
        return;
    const int home = m_context[size_t(node)];
    if (stage == 1 && home != Context()) {
        if (Inside(home, Context()))
            EnterNode(ChildToward(Context(), home), context, stage, code, pos);
        return;
    }
    EnterNode(node, context, stage, code, pos);
}

bool CStreamProgramGate::Enter(CInst* owner, int out, int id, CString* context, int stage, BYTE* code, int* pos) {
    const int node = m_schedule.NodeOf(owner, out);
    if (node < 0) {
        Push(-1, stage);
        return true;
    }
    if (!m_member[size_t(node)]) {
        // Run by the main program: its result, copied once per sample before the readers here.
        if (m_copies && m_schedule.m_homeMain[size_t(node)] && stage == 2 && pos && !m_copied[size_t(node)]) {
            m_copied[size_t(node)] = 1;
            owner->EmitProgramCopy(reinterpret_cast<BYTE*>(context), code, pos);
        }
        return false;
    }
    // A walk of a wave of its own inside a component (a selector's blocks): its members as it
    // meets them.
    if (id != m_id) {
        Push(node, stage);
        return true;
    }
    int reader = -1;
    for (auto it = m_stack.rbegin(); it != m_stack.rend() && reader < 0; ++it)
        reader = it->node;
    if (reader >= 0 && m_back.count((static_cast<long long>(reader) << 32) | static_cast<unsigned>(node)))
        return false;
    const int home = m_context[size_t(node)];
    if (stage == 1 && home != Context()) {
        // Runs in a Down-sample's loop inside this context: the loop first, whole.
        if (Inside(home, Context()))
            EnterNode(ChildToward(Context(), home), context, stage, code, pos);
        return false;
    }
    EnterDeps(node, context, stage, code, pos);
    Push(node, stage);
    return true;
}

std::uint32_t CStreamProgramGate::OneGroupCell(CInst* owner, int stage) const {
    if (!m_oneGroup || stage < 1 || stage > 3)
        return 0;
    const auto it = m_schedule.m_index.find(owner);
    if (it == m_schedule.m_index.end())
        return 0;
    for (const auto& [out, n] : it->second) {
        const CStreamSchedule::Node& node = m_schedule.m_nodes[size_t(n)];
        if (m_member[size_t(n)] && node.keeps && node.poly) {
            const auto own = m_oneGroupOf.find(owner);
            return own != m_oneGroupOf.end() ? own->second : m_oneGroup;
        }
    }
    return 0;
}

bool CStreamProgramGate::KeepsAnyToOneGroup() const {
    for (size_t n = 0; n < m_member.size(); ++n)
        if (m_member[n] && m_schedule.m_nodes[n].keeps && m_schedule.m_nodes[n].poly)
            return true;
    return false;
}

void CStreamProgramGate::Leave() {
    m_stack.pop_back();
}

void CStreamProgramGate::RunRoots(CString* context, int stage, BYTE* code, int* pos) {
    for (int n : m_roots)
        EnterFromRoot(n, context, stage, code, pos);
}

void CStreamProgramGate::RunLoops(CString* context, int stage, BYTE* code, int* pos) {
    for (int n : m_loops)
        EnterFromRoot(n, context, stage, code, pos);
}

void CStreamProgramGate::InitRoots(CSoundProcess* process) {
    std::vector<int> all = m_loops;
    all.insert(all.end(), m_roots.begin(), m_roots.end());
    for (int n : all) {
        const CStreamSchedule::Node& node = m_schedule.m_nodes[size_t(n)];
        for (int lane = 0; lane < kLaneCount; ++lane)
            node.owner->R2L_InitData(m_id, process, lane, node.out >= 0 ? node.out : node.asked);
    }
}
