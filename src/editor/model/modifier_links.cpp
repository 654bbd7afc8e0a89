// Which connectors may be joined, and the links proposed for components placed side by side
// and for the "Link Selected" command.
#include <algorithm>
#include <initializer_list>

#include "common/app_options.h"
#include "editor/model/schematic_modifier.h"
#include "editor/refs/ref_sets.h"
#include "engine/synth.h"
#include "model/inst.h"
#include "model/inst_custom.h"
#include "platform/ui/keyboard.h"

namespace {

// Type ids of the double-precision family.
constexpr short kToDouble = 520;
// This id also falls in the range of IsD5 but not in that of IsD4, whereas kToDouble falls in
// neither. The branches in CanLink depend on that difference.
constexpr short kToStream = 521;

bool In(int v, std::initializer_list<int> set) {
    return std::find(set.begin(), set.end(), v) != set.end();
}

// Used for the far end of a link, where 521 counts as a member; IsD4 leaves it out because its own
// two sides are judged separately.
bool IsD5(short t) {
    return t >= 521 && t <= 525;
}

bool IsD4(short t) {
    return t >= 522 && t <= 525;
}

// Connector types: the stream and memory types a Trigger does not mix with.
bool IsStreamOrMemory(int t) {
    return In(t, {39, 5, 6, 28, 25, 31, 26, 34, 35, 36, 38, 37});
}

// Rule 6: by connector types alone (c the first end's type, d the second end's input type).
bool TypesAllowed(int c, int d, bool firstIsStream) {
    // Each test can only grant permission, and a pair that matches none falls through to the last
    // line. The rules depend on direction: 5 to 1 is granted by the list that ends in type 1, but
    // 1 to 5 only when the first end is a stream.
    if (c == d || d == 20 || c == 20)
        return true;
    if (In(c, {1, 2, 3, 9, 15}) && In(d, {1, 2, 3, 9, 15}))
        return true;
    if (In(c, {2, 3, 15}) && In(d, {39, 5, 6, 44, 25, 31, 28}))
        return true;
    if (firstIsStream && In(d, {39, 5, 6, 28}))
        return true;
    if ((c == 39 && In(d, {39, 5, 6, 28})) || (In(c, {5, 6, 28}) && d == 39))
        return true;
    if ((c == 44 && In(d, {44, 25, 31})) || (In(c, {25, 31}) && d == 44))
        return true;
    if (In(c, {27, 4, 5, 23, 33, 24, 10}) && d == 1)
        return true;
    if (In(c, {23, 33, 24}) && In(d, {2, 3}))
        return true;
    if (c == 1 && In(d, {8, 14, 13, 17, 18, 10, 23, 24, 33}))
        return true;
    // Type 9 joins whatever is not in the stream and memory list, and the next test mirrors this
    // for the second end. So 9 to 44 passes, while 9 to 25 is refused.
    if (c == 9 && !IsStreamOrMemory(d))
        return true;
    if (!IsStreamOrMemory(c) && d == 9)
        return true;
    if (In(c, {35, 38, 37}) && In(d, {35, 38, 37}))
        return true;
    if (c == 11 && d == 1)
        return true;
    return (c == 23 && d == 10) || (c == 10 && d == 23);
}

bool PinTopsMatch(CInstRef a, int pinA, CInstRef b, int pinB, float z) {
    // The tops are compared exactly, with no tolerance, so both must be computed at the same zoom.
    return a.GetPinRect(pinA, z).Y == b.GetPinRect(pinB, z).Y;
}

} // namespace

bool CSchematicModifier::CanLink(CInstRef from, int fromPin, CInstRef to, int toPin) const {
    // Holding Shift and Ctrl together skips every check below, including the poly and mono ones.
    // The answer therefore depends on the keyboard at the time of the call, also for the neighbour
    // proposals.
    if (ui::GetKeyState(VK_SHIFT) < 0 && ui::GetKeyState(VK_CONTROL) < 0)
        return true;
    const bool fromIsOutput = from.IsOutputPin(fromPin);
    const bool fromIsInput = from.IsInputPin(fromPin);
    const int c = from.GetPinType(fromPin);
    // When toPin is not an input, d is 0 and the type rules still run on that value.
    const int d = to.IsInputPin(toPin) ? to.GetInputType(toPin) : 0;
    const short tp = from.GetTypeId();
    const short tq = to.GetTypeId();

    // The order of the branches matters. An output of 520 to 523 is allowed by the second one, 523
    // to an ordinary component is refused by the fourth, and the output of 521 to an ordinary
    // component reaches the connector type rules.
    bool allowed;
    if (tp == kToStream && fromIsInput)
        allowed = IsD5(tq);
    else if (tp == kToDouble && fromIsOutput)
        allowed = IsD5(tq);
    else if (IsD5(tq))
        allowed = IsD4(tp) || (tp == kToDouble && fromIsOutput) || (tp == kToStream && fromIsInput);
    else if (IsD4(tp) || tp == kToDouble)
        allowed = false;
    else
        allowed = TypesAllowed(c, d, from.IsPinStream(fromPin));
    if (!allowed)
        return false;
    // A link may not join a poly section with a mono one.
    return !IsPolyFeedbackLink(from, fromPin, to, toPin) && !IsMonoFeedbackLink(from, fromPin, to, toPin);
}

bool CSchematicModifier::CanLinkAt(int x1, int y1, int x2, int y2, bool allowExisting) const {
    const float z = GetZoom();
    CInstRef first, second;
    const int pin1 = HitTestInstance(x1, y1, &first) ? first.GetPinAt(x1, y1, z) : -1;
    if (pin1 == -1)
        return false;
    const int pin2 = HitTestInstance(x2, y2, &second) ? second.GetPinAt(x2, y2, z) : -1;
    // An existing link between the two pins is refused before the rules are asked, so even Shift
    // and Ctrl don't let it through.
    if (!allowExisting && pin2 != -1 && second.FindInputLinkIndex(pin2, first, pin1) != -1)
        return false;
    return pin2 != -1 && CanLink(first, pin1, second, pin2);
}

// Each component gets at most one incoming and one outgoing proposal: the first pair of pins at
// equal height that is not yet linked and passes CanLink. Incoming ones come first in the result.
std::vector<CLinkProposal> CSchematicModifier::ProposeNeighbourLinks(std::vector<CInstRef> components) const {
    std::vector<CLinkProposal> incoming, outgoing;
    CInstCustom* shown = GetShownModuleRef().GetModule();
    if (!m_pSynth || !shown)
        return incoming;
    const float z = GetZoom();
    const int proximity = GetAppOptions()->m_autoLinkProximity;
    CInstCustomContents* contents = shown->GetContents();

    for (const CInstRef& s : components) {
        if (!s.IsValid() || s.GetInputCount() == 0)
            continue;
        CObArray left;
        contents->FindLeftNeighbours(s.GetInst(), left, proximity);
        bool found = false;
        for (int k = 0; k < left.GetSize() && !found; ++k) {
            const CInstRef n(static_cast<CInst*>(left.GetAt(k)));
            for (int j = 0; j < s.GetInputCount() && !found; ++j)
                for (int o = 0; o < n.GetOutputCount() && !found; ++o) {
                    // Output pins are numbered after the inputs, so output 0 of a component with
                    // three inputs is pin 3.
                    const int i = n.GetInputCount() + o;
                    if (PinTopsMatch(n, i, s, j, z) && s.FindInputLinkIndex(j, n, i) == -1 && CanLink(n, i, s, j)) {
                        incoming.emplace_back(n, i, s, j);
                        found = true;
                    }
                }
        }
    }
    for (const CInstRef& s : components) {
        if (!s.IsValid() || s.GetOutputCount() == 0)
            continue;
        CObArray right;
        contents->FindRightNeighbours(s.GetInst(), right, proximity);
        bool found = false;
        for (int k = 0; k < right.GetSize() && !found; ++k) {
            const CInstRef n(static_cast<CInst*>(right.GetAt(k)));
            for (int o = 0; o < s.GetOutputCount() && !found; ++o)
                for (int j = 0; j < n.GetInputCount() && !found; ++j) {
                    const int i = s.GetInputCount() + o;
                    if (PinTopsMatch(s, i, n, j, z) && n.FindInputLinkIndex(j, s, i) == -1 && CanLink(s, i, n, j)) {
                        outgoing.emplace_back(s, i, n, j);
                        found = true;
                    }
                }
        }
    }
    incoming.insert(incoming.end(), outgoing.begin(), outgoing.end());
    return incoming;
}

std::vector<CLinkProposal> CSchematicModifier::ProposeChainLinks() const {
    std::vector<CLinkProposal> proposals;
    if (!m_pSynth || m_selection.empty())
        return proposals;
    struct Cell {
        CInstRef ref;
        int col, row, right;
    };
    std::vector<Cell> sorted;
    for (const CInstRef& r : m_selection) {
        int x, y, w, h;
        r.GetGridRect(x, y, w, h);
        sorted.push_back({r, x, y, x + w});
    }
    // Left to right, then top to bottom. The loops below rely on this order to stop as soon as a
    // column ends.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Cell& a, const Cell& b) {
        return a.col != b.col ? a.col < b.col : a.row < b.row;
    });

    auto tryPair = [&proposals](CInstRef a, CInstRef b) {
        if (a.GetOutputCount() == 0 || b.GetInputCount() == 0)
            return;
        for (int o = 0; o < a.GetOutputCount(); ++o)
            for (int j = 0; j < b.GetInputCount(); ++j) {
                // Proposals are not links yet, so InputHasLinks can't see them; without this check
                // two sources could be offered the same input. Only b's input is tested, so the
                // proposal starts at a's first output.
                const bool taken = std::any_of(proposals.begin(), proposals.end(), [&](const CLinkProposal& p) {
                    return p.m_to == b && p.m_toPin == j;
                });
                if (!b.InputHasLinks(j) && !taken) {
                    proposals.emplace_back(a, a.GetInputCount() + o, b, j);
                    return;
                }
            }
    };

    for (size_t i = 0; i < sorted.size(); ++i) {
        const Cell& a = sorted[i];
        bool targetSet = false;
        int target = 0;
        for (size_t j = i + 1; j < sorted.size(); ++j) {
            const Cell& b = sorted[j];
            if (!targetSet) {
                // The target column must start beyond A's right edge with a gap: if A covers 0 to
                // 4, a component at column 4 is passed over and one at column 5 is taken.
                if (a.right < b.col) {
                    tryPair(a.ref, b.ref);
                    target = b.col;
                    targetSet = true;
                }
                continue;
            }
            if (b.col != target)
                break;
            // A component below A in its own column takes the rest of the target column.
            const Cell& next = sorted[i + 1];
            // With A above B in columns 0 to 4 and C above D at column 6, A is paired with C and
            // then stops here. B is then tried with both C and D. Without B, A would be tried with
            // both.
            if (next.col < a.right && next.right < b.col)
                break;
            tryPair(a.ref, b.ref);
        }
    }
    return proposals;
}
