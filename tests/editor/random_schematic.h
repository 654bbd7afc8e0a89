// Random schematics: stream components of every family, modules, poly sections (MIDI to Poly
// and Voices to Poly into Poly to Mono or First Channel), Mono to Float and Mono to Graph taps,
// Selectors, a Matrix and DSP code texts, and event loops of value components (each linked into
// itself, some through a second one and through the taps), Impulses (read by the main program,
// or a section's voice source) and a Delay of fixed length, linked only where the editor's link
// rules allow. A seed is drawn once into a recipe (what to make and link, in order), which builds
// the same schematic again in any engine, whole or without its poly sections.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "codelang/code_edit.h"
#include "codelang/code_reference.h"
#include "components/stream/stream_delays.h"
#include "editor/model/schematic_modifier.h"
#include "engine/synth.h"
#include "model/connector_types.h"
#include "model/inst.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/inst_ref.h"
#include "model/link.h"

namespace randomprog {

// Catalogue types the generator uses.
inline constexpr short kModule = 1, kXMidi = 6, kPolyToMono = 8, kMidiToPoly = 13, kFirstChannel = 540,
                       kMidiToVoices = 365, kVoicesToPoly = 366, kMonoOut = 332, kCode = 154, kMonoIn = 75,
                       kMonoOutPin = 76, kMonoToFloat = 227, kMonoToGraph = 159, kMonoToGraph2 = 233,
                       kSelector = 137, kMatrix = 541, kAsioOut = 160, kPolyIn = 23, kPolyOutPin = 24, kDelay = 77,
                       kAnalyser = 145, kTpOut = 487, kCounter = 343,
                       kDownSample = 368, kImpulse = 36;

// Value components that send on with trigger ids of their own (counters, lists, texts, arrays,
// a state machine, routers): the event loops are made of them.
inline const std::vector<short>& EventTypes() {
    static const std::vector<short> types = {52, 137, 149, 229, 257, 268, 277, 326, 338, 478, 547, 589, 590};
    return types;
}

// Stream components by family.
inline const std::vector<std::vector<short>>& Families() {
    static const std::vector<std::vector<short>> families = {
        {15, 20, 78, 294, 295, 296, 297, 298, 38},   // arithmetic
        {85, 86, 307, 308},                           // minimum and maximum
        {318, 319, 320, 321, 322, 323, 324, 325},     // comparisons
        {42, 43, 44, 35},                             // functions
        {27, 32, 33, 36, 45, 46, 72, 157, 165, 196},  // oscillators
        {40, 41, 47, 79, 488},                        // filters
        {30, 77, 369, 368},                           // delays and down-sampling
        {28, 217, 461, 481},                          // envelopes
        {533, 534, 535},                              // glide and de-zip
        {343, 519},                                   // counters
        {520, 521, 522, 523, 524, 525},               // double precision
        {503, 504},                                   // polar
        {185, 186, 205, 206, 644, 640},               // converters, packs, integer streams
        {kSelector, kMatrix},                         // routing
        {151, 152, 153, 161},                         // frames
    };
    return families;
}

// Parts whose output is finite (and bounded by a power of two, log2 below) when their inputs
// are: the sums of finite chains are checked for it.
inline double FiniteLog2(short type) {
    switch (type) {
    case 15: case 298: case 20: case 78: case 295: case 297: case 85: case 86: case 307: case 308:
    case 42: case 43: case kSelector: case kModule: case kMonoIn: case kMonoOutPin: case kMonoOut: case kPolyIn:
    case kPolyOutPin:
    case kXMidi: case kMidiToVoices:
        return 1;
    case 27: case 32: case 33: case 45: case 46: case 165:
        return 2;
    case kMidiToPoly: case kVoicesToPoly:
        return 15;
    case kPolyToMono: case kFirstChannel:
        return 8;
    default:
        return -1;
    }
}

inline bool IsTap(short type) {
    return type == kMonoToFloat || type == kMonoToGraph || type == kMonoToGraph2;
}

struct Node {
    short type = 0;
    int module = -1;  // node index of the module holding it; -1: the root
    int section = -1; // the poly section it belongs to; -1: none
    std::string code; // DSP code text of a Code component
    int delayLength = 0; // a Delay's length in samples, set as it is made; 0: its own
    bool keeps = false; // keeps its state in the component (a Delay, a Counter, a Mono to Graph)
};

struct Edge {
    int from = 0, out = 0; // source node and output index
    int to = 0, in = 0;    // target node and input index
    int type = 0;          // the source connector's type
};

// A Delay whose input and output two Mono Outs play (indices into the Mono Outs): the output is
// the input `length` samples later, zeros before.
struct DelayCheck {
    int in = 0, out = 0, length = 0;
};

struct Recipe {
    unsigned seed = 0;
    std::vector<Node> nodes;
    std::vector<Edge> links;
    std::vector<int> monoOuts; // nodes of the Mono Outs, in creation order
    int sections = 0;
    bool hostOut = false; // played also beside a host output (TP Out) that reads Mono Outs 2 and 3's sources
    std::vector<DelayCheck> delays;
    std::vector<int> triggered; // Impulses started as voice sources while it plays

    // The Mono to Float and Mono to Graph taps of the root, in creation order.
    std::vector<int> Taps() const {
        std::vector<int> v;
        for (size_t i = 0; i < nodes.size(); ++i)
            if (IsTap(nodes[i].type) && nodes[i].module < 0)
                v.push_back(int(i));
        return v;
    }
    // What is compared between runs: the Mono Outs, then the taps.
    std::vector<int> Played() const {
        std::vector<int> v = monoOuts;
        for (int t : Taps())
            v.push_back(t);
        return v;
    }

    std::string Describe() const {
        std::string s;
        for (size_t i = 0; i < nodes.size(); ++i) {
            s += std::to_string(i) + ":" + std::to_string(nodes[i].type);
            if (nodes[i].module >= 0)
                s += "@" + std::to_string(nodes[i].module);
            if (nodes[i].section >= 0)
                s += "s" + std::to_string(nodes[i].section);
            if (nodes[i].delayLength > 0)
                s += "L" + std::to_string(nodes[i].delayLength);
            s += " ";
        }
        s += "|";
        for (const Edge& e : links)
            s += " " + std::to_string(e.from) + "." + std::to_string(e.out) + ">" + std::to_string(e.to) + "." +
                 std::to_string(e.in);
        return s;
    }

    // Nodes whose values reach node n, n included. A module's outputs count as reading all it
    // holds, and its inputs as read by all it holds.
    // Everything node n reads, through modules; for an end's walk (endWalk), not through another
    // end, whose output reads as unlinked inside a section.
    std::set<int> Upstream(int n, bool endWalk = false) const {
        std::set<int> seen;
        std::vector<int> todo = {n};
        while (!todo.empty()) {
            const int k = todo.back();
            todo.pop_back();
            if (!seen.insert(k).second)
                continue;
            const short t = nodes[size_t(k)].type;
            if (endWalk && k != n && (t == kPolyToMono || t == kFirstChannel))
                continue;
            for (const Edge& e : links)
                if (e.to == k)
                    todo.push_back(e.from);
            for (size_t i = 0; i < nodes.size(); ++i)
                if (nodes[i].module == k)
                    todo.push_back(int(i));
            if (nodes[size_t(k)].module >= 0)
                todo.push_back(nodes[size_t(k)].module);
        }
        return seen;
    }
    // What the layout of a build has to get right, for the reports: a main component that a
    // section and the main program both read, and a section's poly stream read by main
    // components without Poly to Mono or First Channel on the way.
    std::string Traits() const {
        std::string t;
        // Main components upstream of a section, and upstream of the main program's ends.
        auto reach = [&](bool fromSection) {
            std::vector<char> seen(nodes.size(), 0);
            std::vector<int> todo;
            for (const Edge& e : links) {
                const bool toSection = nodes[size_t(e.to)].section >= 0;
                if (nodes[size_t(e.from)].section < 0 && toSection == fromSection)
                    todo.push_back(e.from);
            }
            while (!todo.empty()) {
                const int k = todo.back();
                todo.pop_back();
                if (seen[size_t(k)])
                    continue;
                seen[size_t(k)] = 1;
                for (const Edge& e : links)
                    if (e.to == k && nodes[size_t(e.from)].section < 0)
                        todo.push_back(e.from);
            }
            return seen;
        };
        const std::vector<char> bySection = reach(true), byMain = reach(false);
        for (size_t x = 0; x < nodes.size(); ++x)
            if (bySection[x] && byMain[x] && nodes[x].type != kXMidi) {
                t = "shared";
                break;
            }
        for (const Edge& e : links) {
            const Node& from = nodes[size_t(e.from)];
            const Node& to = nodes[size_t(e.to)];
            if (from.section >= 0 && to.section < 0 && from.type != kPolyToMono && from.type != kFirstChannel) {
                t += t.empty() ? "poly into mono" : ", poly into mono";
                break;
            }
        }
        return t;
    }
    // The Signal Analysers.
    std::vector<int> Analysers() const {
        std::vector<int> v;
        for (size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i].type == kAnalyser)
                v.push_back(int(i));
        return v;
    }
    // The section nodes the main program itself runs: a poly stream it reads without Poly to Mono
    // or First Channel on the way, and the section's nodes that stream reads (voice sources and
    // ends aside). Such a node is a reader of the program's own components like any other.
    std::vector<char> RunByTheProgram() const {
        std::vector<char> run(nodes.size(), 0);
        // A section's component that keeps its state and that an end runs stays in the section:
        // the program reads it as unlinked, and what it reads only through it is not run there.
        std::vector<char> endRuns(nodes.size(), 0);
        for (size_t end = 0; end < nodes.size(); ++end) {
            if (nodes[end].type != kPolyToMono && nodes[end].type != kFirstChannel)
                continue;
            for (int k : Upstream(int(end), true))
                endRuns[size_t(k)] = 1;
        }
        auto candidate = [&](int n) {
            const short t = nodes[size_t(n)].type;
            return nodes[size_t(n)].section >= 0 && t != kPolyToMono && t != kFirstChannel && t != kMidiToPoly &&
                   t != kMidiToVoices && t != kVoicesToPoly && !(nodes[size_t(n)].keeps && endRuns[size_t(n)]);
        };
        for (bool changed = true; changed;) {
            changed = false;
            for (const Edge& e : links)
                if (!run[size_t(e.from)] && candidate(e.from) &&
                    (nodes[size_t(e.to)].section < 0 || run[size_t(e.to)])) {
                    run[size_t(e.from)] = 1;
                    changed = true;
                }
        }
        return run;
    }
    bool InvolvesSection(int n) const {
        for (int k : Upstream(n))
            if (nodes[size_t(k)].section >= 0)
                return true;
        return false;
    }
    // Whether node n's value is finite by construction: finite parts only, no boolean
    // connector on the way, and a bound well inside the float range.
    bool FiniteByConstruction(int n) const {
        const std::set<int> up = Upstream(n);
        double total = 0;
        for (int k : up) {
            const double own = FiniteLog2(nodes[size_t(k)].type);
            if (own < 0)
                return false;
            total += own;
        }
        for (const Edge& e : links)
            if (up.count(e.to) && (e.type == ctPolyBoolean || e.type == ctStreamBoolean || e.type == ctMonoBoolean))
                return false;
        // Every path multiplies at most the bounds of the parts on it; links fan out, so the
        // sum over parts, doubled per link, stays an upper bound for these small schematics.
        return total + double(links.size()) < 100;
    }
};

// What the recipe made in an engine: one component per node (null for a node left out).
struct Made {
    std::vector<CInst*> insts;
};

// A Delay's length, as a value at its length input would set it (no input is linked to it).
inline void SetDelayLength(CInst* c, int length) {
    auto* delay = dynamic_cast<CInstDynDelay*>(c);
    if (!delay || length <= 0)
        return;
    delay->GetSynth()->Lock();
    delay->m_length = length;
    delay->m_position = 0;
    std::memset(delay->m_buffer, 0, sizeof delay->m_buffer);
    delay->GetSynth()->Unlock();
}

// Once every link is made: a link into a Delay whose input's type was still open when it came
// (the reverse-order build) reads its length again from the unlinked length input.
inline void GiveDelaysTheirLengths(const Recipe& r, const Made& made) {
    for (size_t i = 0; i < r.nodes.size() && i < made.insts.size(); ++i)
        if (made.insts[i])
            SetDelayLength(made.insts[i], r.nodes[i].delayLength);
}

inline CInst* MakeNode(CSynth& synth, const Node& node, const Made& made, int index) {
    CInstCustom* parent =
        node.module >= 0 ? static_cast<CInstCustom*>(made.insts[size_t(node.module)]) : synth.m_pRootModule;
    if (!parent)
        return nullptr;
    const BYTE x = BYTE(2 + (index * 11) % 200), y = BYTE(2 + (index * 7) % 200);
    CInst* c = parent->CreateInstance(&synth, parent, WORD(node.type), x, y);
    if (!c)
        return nullptr;
    parent->GetContents()->AddInst(c);
    SetDelayLength(c, node.delayLength);
    if (!node.code.empty())
        if (auto* code = dynamic_cast<CInstCodeEdit*>(c))
            code->SetSource(node.code.c_str());
    return c;
}

inline bool MakeEdge(const Edge& e, const Made& made) {
    CInst* from = made.insts[size_t(e.from)];
    CInst* to = made.insts[size_t(e.to)];
    if (!from || !to || e.out >= from->GetOutputCount() || e.in >= to->GetInputCount())
        return false;
    return CInstRef(from).MakeLink(from->GetInputCount() + e.out, CInstRef(to), e.in, true) != nullptr;
}

// A module's connector pins keep their order (they number its connectors); what else the recipe
// makes may come in any order once the module around it is there.
inline bool IsModulePin(short type) {
    return type == kMonoIn || type == kMonoOutPin || type == kPolyIn || type == kPolyOutPin;
}

// The order of the links at each input is the schematic's own (several stream links are summed in
// it): made in another order, they are moved back into the recipe's.
inline void PutLinksInRecipeOrder(const Recipe& r, const Made& made) {
    std::map<std::pair<int, int>, std::vector<const Edge*>> into; // (node, input) -> its links
    for (const Edge& e : r.links)
        if (made.insts[size_t(e.from)] && made.insts[size_t(e.to)])
            into[{e.to, e.in}].push_back(&e);
    for (const auto& [at, edges] : into) {
        CInst* to = made.insts[size_t(at.first)];
        if (edges.size() < 2 || at.second >= to->GetInputCount())
            continue;
        CInstInput* input = to->GetInput(at.second);
        int place = 0;
        for (const Edge* e : edges) {
            CInst* source = made.insts[size_t(e->from)];
            if (e->out >= source->GetOutputCount())
                continue;
            const CInstOutput* from = source->GetOutput(e->out);
            for (int i = place; i < input->GetLinkCount(); ++i)
                if (input->GetLink(i)->GetOutput() == from) {
                    input->MoveLink(i, place++);
                    break;
                }
        }
    }
}

// Builds the recipe in synth; without sections, the nodes of a section the main program does not
// run itself (RunByTheProgram) and the links that touch them are left out; reversed, the
// components and links are made in the opposite order (each module before what it holds, its
// pins in their own order), each at its own grid place, and each input's links put back in the
// recipe's order. False when a component or a link could not be made as recorded.
inline bool Build(const Recipe& r, CSynth& synth, bool withSections, Made& made, bool reversed = false) {
    made.insts.assign(r.nodes.size(), nullptr);
    bool whole = true;
    std::vector<int> order;
    const std::vector<char> kept = r.RunByTheProgram();
    for (size_t i = 0; i < r.nodes.size(); ++i)
        if (withSections || r.nodes[i].section < 0 || kept[i])
            order.push_back(int(i));
    if (reversed) {
        std::vector<int> pins;
        for (int i : order)
            if (IsModulePin(r.nodes[size_t(i)].type))
                pins.push_back(i);
        std::reverse(order.begin(), order.end());
        // The pins go back to their own order in the places the pins take.
        size_t next = 0;
        for (int& i : order)
            if (IsModulePin(r.nodes[size_t(i)].type))
                i = pins[next++];
        // A module before what it holds.
        std::stable_partition(order.begin(), order.end(), [&](int i) { return r.nodes[size_t(i)].type == kModule; });
    }
    for (int i : order) {
        made.insts[size_t(i)] = MakeNode(synth, r.nodes[size_t(i)], made, i);
        whole = whole && made.insts[size_t(i)] != nullptr;
    }
    auto link = [&](const Edge& e) {
        if (made.insts[size_t(e.from)] && made.insts[size_t(e.to)])
            whole = MakeEdge(e, made) && whole;
    };
    if (reversed) {
        std::for_each(r.links.rbegin(), r.links.rend(), link);
        PutLinksInRecipeOrder(r, made);
    } else {
        std::for_each(r.links.begin(), r.links.end(), link);
    }
    GiveDelaysTheirLengths(r, made);
    return whole;
}

// Draws a recipe, building it in synth as it goes (the link rules look at what is there).
class Generator {
public:
    Generator(unsigned seed, CSynth& synth, CSchematicModifier& rules)
        : m_rng(seed), m_eventRng(seed * 2654435761u + 0x5eedu), m_tapRng(seed * 40503u + 0x7a95u),
          m_impulseRng(seed * 69069u + 0x1e5u), m_synth(synth), m_rules(rules) {
        m_recipe.seed = seed;
    }

    Recipe Make() {
        m_midi = Add(kXMidi, -1, -1);
        const int units = Pick(4, 12);
        const int sections = std::vector<int>{0, 1, 1, 1, 2, 2}[size_t(Pick(0, 5))];
        std::vector<int> plan(size_t(units), 0);
        for (int s = 0; s < sections; ++s)
            plan.push_back(1);
        for (int m = Pick(0, 2); m > 0; --m)
            plan.push_back(2);
        for (int t = Pick(0, 2); t > 0; --t)
            plan.push_back(3);
        for (int d = Pick(0, 2); d > 0; --d)
            plan.push_back(4);
        if (Chance(0.3))
            plan.push_back(5);
        std::shuffle(plan.begin(), plan.end(), m_rng);
        for (int what : plan) {
            switch (what) {
            case 0:
                MainComponent(-1);
                break;
            case 1:
                Section();
                break;
            case 2:
                Module();
                break;
            case 3:
                Tap();
                break;
            case 4:
                DownSample(SourcesIn(-1, int(m_recipe.nodes.size())), -1, -1);
                break;
            case 5:
                Analyser();
                break;
            }
        }
        for (int k = Pick(2, 4); k > 0; --k) {
            LinkInputs(NewMonoOut(), 1.0);
        }
        // Drawn from a generator of their own and made last: the rest of a seed's schematic is
        // the same with them, and they feed nothing that plays.
        std::swap(m_rng, m_eventRng);
        for (int k = Pick(0, 2); k > 0; --k)
            EventLoop();
        std::swap(m_rng, m_eventRng);
        // Taps of any main-program stream, drawn from a generator of their own and made last
        // for the same reason.
        std::swap(m_rng, m_tapRng);
        if (Chance(0.5))
            Tap();
        m_recipe.hostOut = Chance(0.3);
        std::swap(m_rng, m_tapRng);
        // Impulses into the main program and into a section of their own, and a Delay of known
        // length: drawn from a generator of their own and made last for the same reason.
        std::swap(m_rng, m_impulseRng);
        if (Chance(0.35))
            MonoImpulse();
        if (Chance(0.25))
            ImpulseSection();
        std::swap(m_rng, m_impulseRng);
        GiveDelaysTheirLengths(m_recipe, m_made);
        return m_recipe;
    }
    const Made& GetMade() const { return m_made; }
    // Called after each link made, with the recipe so far.
    void OnLink(std::function<void(const Recipe&)> f) { m_onLink = std::move(f); }

private:
    int Pick(int lo, int hi) { return lo + int(m_rng() % unsigned(hi - lo + 1)); }
    bool Chance(double p) { return double(m_rng() % 1000u) < p * 1000.0; }

    int Add(short type, int module, int section, std::string code = {}) {
        Node n;
        n.type = type;
        n.module = module;
        n.section = section;
        n.code = std::move(code);
        const int index = int(m_recipe.nodes.size());
        if (m_trace)
            std::printf("node %d: type %d in %d, section %d%s%s\n", index, type, module, section,
                        n.code.empty() ? "" : ", code ", n.code.c_str());
        m_made.insts.push_back(MakeNode(m_synth, n, m_made, index));
        n.keeps = m_made.insts.back() && m_made.insts.back()->KeepsStateInComponent();
        m_recipe.nodes.push_back(n);
        return index;
    }
    CInst* Inst(int n) const { return m_made.insts[size_t(n)]; }

    // Makes the link and adds it to the recipe; false when it could not be made.
    bool Record(const Edge& e) {
        if (m_trace)
            std::printf("link %d.%d > %d.%d\n", e.from, e.out, e.to, e.in), std::fflush(stdout);
        if (!MakeEdge(e, m_made))
            return false;
        m_recipe.links.push_back(e);
        if (m_onLink)
            m_onLink(m_recipe);
        return true;
    }
    // Links the input of node `to` from one of the candidate outputs the rules allow.
    bool TryLinkFrom(const std::vector<int>& candidates, int to, int in) {
        CInst* target = Inst(to);
        if (!target || candidates.empty())
            return false;
        for (int attempt = 0; attempt < 8; ++attempt) {
            const int from = candidates[size_t(Pick(0, int(candidates.size()) - 1))];
            CInst* source = Inst(from);
            if (!source || source == target || source->GetOutputCount() == 0)
                continue;
            const int out = Pick(0, source->GetOutputCount() - 1);
            const int pin = source->GetInputCount() + out;
            if (!IsStreamConnectorType(CInstRef(source).GetPinType(pin)) &&
                m_recipe.nodes[size_t(from)].type != kXMidi && m_recipe.nodes[size_t(from)].type != kMidiToVoices)
                continue;
            if (!m_rules.CanLink(CInstRef(source), pin, CInstRef(target), in))
                continue;
            if (Record(Edge{from, out, to, in, CInstRef(source).GetPinType(pin)}))
                return true;
        }
        return false;
    }
    // Earlier nodes in the same module (sections' too), the module's own inputs included. A part
    // of a section reads no other section's poly streams (voice data of one source only: groups of
    // two sources in one section have no order of their own); their ends' mono outputs it may.
    std::vector<int> SourcesFor(int to) const {
        const Node& target = m_recipe.nodes[size_t(to)];
        std::vector<int> v;
        for (int i : SourcesIn(target.module, to)) {
            const Node& n = m_recipe.nodes[size_t(i)];
            const bool end = n.type == kPolyToMono || n.type == kFirstChannel;
            if (target.section < 0 || n.section < 0 || n.section == target.section || end)
                v.push_back(i);
        }
        return v;
    }
    std::vector<int> SourcesIn(int module, int before) const {
        std::vector<int> v;
        for (int i = 0; i < before; ++i)
            if (m_recipe.nodes[size_t(i)].module == module)
                v.push_back(i);
        return v;
    }
    void LinkInputs(int to, double p) {
        CInst* c = Inst(to);
        if (!c)
            return;
        std::vector<int> inputs;
        for (int i = 0; i < c->GetInputCount(); ++i)
            inputs.push_back(i);
        std::shuffle(inputs.begin(), inputs.end(), m_rng);
        const std::vector<int> sources = SourcesFor(to);
        for (int in : inputs) {
            if (!Chance(p))
                continue;
            TryLinkFrom(sources, to, in);
            if (Chance(0.12))
                TryLinkFrom(sources, to, in);
        }
    }

    short RandomStreamType() {
        if (Chance(0.1))
            return kCode;
        const auto& f = Families()[size_t(Pick(0, int(Families().size()) - 1))];
        return f[size_t(Pick(0, int(f.size()) - 1))];
    }
    std::string CodeText() {
        coderef::Generator g(m_rng);
        const coderef::Program p = g.Make();
        static const char* const kEnds[] = {"o = s0 + a;", "o = s0 * a + b;", "o = max(a, s0) - b;",
                                            "o = a; p = s0 + b;"};
        const int end = Pick(0, 3);
        std::string head = "streamin a; streamin b; streamout o; ";
        if (end == 3)
            head += "streamout p; ";
        return head + coderef::Text(p) + kEnds[end];
    }
    int MainComponent(int module) {
        const short type = RandomStreamType();
        const int n = Add(type, module, -1, type == kCode ? CodeText() : std::string());
        LinkInputs(n, 0.75);
        return n;
    }
    // MIDI to Poly, or MIDI to Voices into Voices to Poly; a chain of stream components, some of
    // whose inputs read the main program's streams; Poly to Mono or First Channel at the end.
    void Section() {
        const int s = m_recipe.sections++;
        std::vector<int> poly;
        if (Chance(0.6)) {
            const int m2p = Add(kMidiToPoly, -1, s);
            TryLinkFrom({m_midi}, m2p, 0);
            poly.push_back(m2p);
        } else {
            const int m2v = Add(kMidiToVoices, -1, s);
            TryLinkFrom({m_midi}, m2v, 0);
            const int v2p = Add(kVoicesToPoly, -1, s);
            TryLinkFrom({m2v}, v2p, 0);
            poly.push_back(v2p);
        }
        for (int k = Pick(1, 5); k > 0; --k) {
            const short type = RandomStreamType();
            const int n = Add(type, -1, s, type == kCode ? CodeText() : std::string());
            CInst* c = Inst(n);
            if (!c)
                continue;
            // One input from the section, the others from anywhere before.
            std::vector<int> inputs;
            for (int i = 0; i < c->GetInputCount(); ++i)
                inputs.push_back(i);
            std::shuffle(inputs.begin(), inputs.end(), m_rng);
            bool fed = false;
            for (int in : inputs) {
                if (!fed)
                    fed = TryLinkFrom(poly, n, in);
                else if (Chance(0.5))
                    TryLinkFrom(SourcesFor(n), n, in);
            }
            poly.push_back(n);
        }
        // A Down-sample over a part the section also reads plainly now and then.
        if (Chance(0.25))
            poly.push_back(DownSample(poly, -1, s));
        // A Signal Analyser of the section now and then: it builds over the programs' layout.
        if (Chance(0.25)) {
            const int a = Add(kAnalyser, -1, s);
            TryLinkFrom(poly, a, 0);
        }
        // One end or more (a stereo section has two), each reading one of the last parts.
        for (int k = std::vector<int>{1, 1, 2, 2, 3}[size_t(Pick(0, 4))]; k > 0; --k) {
            const int end = Add(Chance(0.8) ? kPolyToMono : kFirstChannel, -1, s);
            std::vector<int> tail(poly.end() - std::min<long>(3, long(poly.size())), poly.end());
            if (!TryLinkFrom(tail, end, 0))
                TryLinkFrom(poly, end, 0);
        }
    }
    // A module with Mono (or Poly) inputs and outputs and a few components inside.
    void Module() {
        const int m = Add(kModule, -1, -1);
        if (!Inst(m))
            return;
        std::vector<int> ins, outs;
        for (int k = Pick(1, 2); k > 0; --k)
            ins.push_back(Add(Chance(0.25) ? kPolyIn : kMonoIn, m, -1));
        for (int k = Pick(1, 2); k > 0; --k)
            outs.push_back(Add(Chance(0.25) ? kPolyOutPin : kMonoOutPin, m, -1));
        LinkInputs(m, 0.8);
        for (int k = Pick(1, 4); k > 0; --k)
            MainComponent(m);
        const std::vector<int> inside = SourcesIn(m, int(m_recipe.nodes.size()));
        for (int o : outs) {
            CInst* c = Inst(o);
            if (c && c->GetInputCount() > 0)
                TryLinkFrom(inside, o, 0);
        }
    }
    // Each output of `from`, with chance p, into one input of `to` that the rules allow and that
    // has no link yet (`from` may be `to`). One link an input: an input that joined the texts of
    // several would double a list's texts at every trigger (the loop's own doing, not a fault).
    void LinkEvents(int from, int to, double p) {
        CInst* source = Inst(from);
        CInst* target = Inst(to);
        if (!source || !target)
            return;
        const int outs = source->GetOutputCount(), ins = target->GetInputCount();
        for (int out = 0; out < outs; ++out) {
            if (!Chance(p))
                continue;
            const int pin = source->GetInputCount() + out;
            const int first = Pick(0, std::max(0, ins - 1));
            for (int k = 0; k < ins; ++k) {
                const int in = (first + k) % ins;
                if (target->GetInput(in)->GetLinkCount() > 0 ||
                    IsStreamConnectorType(CInstRef(target).GetInputType(in)) ||
                    !m_rules.CanLink(CInstRef(source), pin, CInstRef(target), in))
                    continue;
                Record(Edge{from, out, to, in, CInstRef(source).GetPinType(pin)});
                break;
            }
        }
    }
    // A value component linked into itself; now and then a second one (of its type or another)
    // linked both ways with it, and a tap's sample into it and its outputs into the tap's trigger.
    void EventLoop() {
        const auto& types = EventTypes();
        const short type = types[size_t(Pick(0, int(types.size()) - 1))];
        const int a = Add(type, -1, -1);
        LinkEvents(a, a, 0.8);
        if (Chance(0.5)) {
            const int b = Add(Chance(0.5) ? type : types[size_t(Pick(0, int(types.size()) - 1))], -1, -1);
            LinkEvents(a, b, 0.5);
            LinkEvents(b, a, 0.5);
        }
        for (size_t n = 0; n < m_recipe.nodes.size(); ++n)
            if (m_recipe.nodes[n].type == kMonoToFloat && m_recipe.nodes[n].module < 0 && Chance(0.5)) {
                LinkEvents(int(n), a, 0.5);
                LinkEvents(a, int(n), 0.5);
            }
    }
    // A Down-sample reading one of the sources (which something else may read too): what lies
    // upstream of it runs at its inner rate.
    int DownSample(const std::vector<int>& sources, int module, int section) {
        const int d = Add(kDownSample, module, section);
        TryLinkFrom(sources, d, 0);
        return d;
    }
    // A Signal Analyser of the main program's streams (a Counter or a Delay among them, maybe).
    void Analyser() {
        const int a = Add(kAnalyser, -1, -1);
        TryLinkFrom(SourcesIn(-1, a), a, 0);
    }
    // A tap of any earlier stream, or of `source`.
    void Tap(int source = -1) {
        static const short kTaps[] = {kMonoToFloat, kMonoToGraph, kMonoToGraph2};
        const int t = Add(kTaps[Pick(0, 2)], -1, -1);
        if (source >= 0)
            TryLinkFrom({source}, t, 0);
        else
            LinkInputs(t, 1.0);
    }
    // A Mono Out of the root, counted among the recipe's.
    int NewMonoOut() {
        const int m = Add(kMonoOut, -1, -1);
        m_recipe.monoOuts.push_back(m);
        return m;
    }
    // A Mono Out playing output `out` of `source`; its index among the Mono Outs.
    int PlayedBy(int source, int out, int type) {
        const int m = NewMonoOut();
        Record(Edge{source, out, m, 0, type});
        return int(m_recipe.monoOuts.size()) - 1;
    }
    // Root components of the main program with a stream output that no section reaches.
    std::vector<int> MainStreams(int before) const {
        std::vector<int> v;
        for (int i = 0; i < before; ++i) {
            const Node& n = m_recipe.nodes[size_t(i)];
            if (n.module < 0 && n.section < 0 && n.type != kMonoOut && n.type != kXMidi && n.type != kAnalyser &&
                !IsTap(n.type) && Inst(i) && Inst(i)->GetOutputCount() > 0 && !m_recipe.InvolvesSection(i))
                v.push_back(i);
        }
        return v;
    }
    // An Impulse the main program reads (its output a mono stream): into some of the program's
    // components, a Counter, a Down-sample or a tap; and a Delay of fixed length reading it or
    // another stream of the program, with Mono Outs playing the Delay's input and output.
    void MonoImpulse() {
        const int imp = Add(kImpulse, -1, -1);
        const std::vector<int> main = MainStreams(imp);
        for (int k = Pick(0, 3); k > 0 && !main.empty(); --k) {
            const int to = main[size_t(Pick(0, int(main.size()) - 1))];
            if (Inst(to)->GetInputCount() > 0 && m_recipe.nodes[size_t(to)].type != kDelay)
                TryLinkFrom({imp}, to, Pick(0, Inst(to)->GetInputCount() - 1));
        }
        std::vector<int> more;
        if (Chance(0.5)) {
            more.push_back(Add(kCounter, -1, -1));
            TryLinkFrom({imp}, more.back(), 0);
        }
        if (Chance(0.5))
            more.push_back(DownSample({imp}, -1, -1));
        if (!more.empty()) {
            const int m = NewMonoOut();
            for (int from : more)
                TryLinkFrom({from}, m, 0);
        }
        if (Chance(0.3))
            Tap(imp);
        std::vector<int> sources = MainStreams(imp);
        if (sources.empty() || Chance(0.5))
            sources = {imp};
        const int delay = Add(kDelay, -1, -1);
        m_recipe.nodes[size_t(delay)].delayLength = Pick(1, 700);
        SetDelayLength(Inst(delay), m_recipe.nodes[size_t(delay)].delayLength);
        if (!TryLinkFrom(sources, delay, 0) && !TryLinkFrom({imp}, delay, 0))
            return;
        const Edge e = m_recipe.links.back();
        const int in = PlayedBy(e.from, e.out, e.type);
        const int out = PlayedBy(delay, 0, CInstRef(Inst(delay)).GetPinType(Inst(delay)->GetInputCount()));
        m_recipe.delays.push_back(DelayCheck{in, out, m_recipe.nodes[size_t(delay)].delayLength});
    }
    // An Impulse as the voice source of a section of its own: poly components it feeds, a Poly to
    // Mono and a Mono Out; the driver triggers it while it plays.
    void ImpulseSection() {
        const int s = m_recipe.sections++;
        const int imp = Add(kImpulse, -1, s);
        std::vector<int> poly = {imp};
        for (int k = Pick(1, 3); k > 0; --k) {
            const short type = RandomStreamType();
            const int n = Add(type, -1, s, type == kCode ? CodeText() : std::string());
            CInst* c = Inst(n);
            if (!c || c->GetInputCount() == 0)
                continue;
            const int first = Pick(0, c->GetInputCount() - 1);
            if (!TryLinkFrom(poly, n, first))
                continue;
            for (int in = 0; in < c->GetInputCount(); ++in)
                if (in != first && Chance(0.4))
                    TryLinkFrom(SourcesFor(n), n, in);
            poly.push_back(n);
        }
        const int end = Add(kPolyToMono, -1, s);
        if (!TryLinkFrom({poly.back()}, end, 0))
            TryLinkFrom(poly, end, 0);
        const int m = NewMonoOut();
        TryLinkFrom({end}, m, 0);
        m_recipe.triggered.push_back(imp);
    }

    std::mt19937 m_rng;
    std::mt19937 m_eventRng; // draws the event loops
    std::mt19937 m_tapRng;   // draws the last taps and the host output beside
    std::mt19937 m_impulseRng; // draws the Impulses and the Delay of known length
    CSynth& m_synth;
    CSchematicModifier& m_rules;
    Recipe m_recipe;
    Made m_made;
    int m_midi = -1;
    std::function<void(const Recipe&)> m_onLink;
    // FG_RANDOM_DESCRIBE set: every node and link on stdout as it is made.
    bool m_trace = std::getenv("FG_RANDOM_DESCRIBE") != nullptr;
};

} // namespace randomprog
