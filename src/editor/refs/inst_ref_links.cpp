// Link and component editing through references: make, move, reorder, take out and put back
// links; copy, take out, put back and delete components; the wireless resends and relinks.
#include <algorithm>

#include "editor/refs/ref_sets.h"
#include "model/inst.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/link.h"
#include "model/wireless_link.h"

namespace {

// A missing component and an index outside its inputs both give null, so the callers below need
// only one test before they touch the connector.
CInstInput* InputOf(CInst* c, int in) {
    return c && in >= 0 && in < c->GetInputCount() ? c->GetInput(in) : nullptr;
}

// Pins count the inputs first and then the outputs: on a component with 3 inputs, pin 5 is output
// 2. Pin 2 works out as -1 and gives null, so an input pin is never taken for an output.
CInstOutput* OutputOfPin(CInst* c, int pin) {
    if (!c)
        return nullptr;
    const int out = pin - c->GetInputCount();
    return out >= 0 && out < c->GetOutputCount() ? c->GetOutput(out) : nullptr;
}

CInstCustomContents* ContentsOf(CInstCustom* module) {
    return module ? module->GetContents() : nullptr;
}

// The input's links, then the link's start as a reference and output pin.
bool StartsAt(CLink* link, CInst* source, int sourcePin) {
    CInstOutput* out = link ? link->GetOutput() : nullptr;
    if (!out || out->GetOwner() != source)
        return false;
    // Turns the output's own index back into a pin number, the reverse of OutputOfPin: output 2
    // behind 3 inputs is pin 5.
    return out->m_index + source->GetInputCount() == sourcePin;
}

// The components the stream collection reaches from both ends of a proposed link.
std::vector<CInst*> Downstream(CInstRef source, int sourcePin, CInstRef target, int targetIn) {
    std::vector<CInst*> found;
    CInst* s = source.GetInst();
    CInstInput* targetInput = InputOf(target.GetInst(), targetIn);
    if (!s)
        return found;
    CPtrArray list;
    // Both collections share this trigger id and the one list, so the result joins what the two
    // ends reach.
    const int id = s->NextTriggerId();
    // The source pin may be an input as well as an output. When both ends are the same input
    // connector, it is collected once.
    if (CInstInput* in = InputOf(s, sourcePin)) {
        in->L2R_GetCompileInsts(id, &list);
        if (targetInput && targetInput != in)
            targetInput->L2R_GetCompileInsts(id, &list);
    } else if (CInstOutput* out = OutputOfPin(s, sourcePin)) {
        out->L2R_GetCompileInsts(id, &list);
        if (targetInput)
            targetInput->L2R_GetCompileInsts(id, &list);
    }
    for (int i = 0; i < list.GetSize(); ++i)
        found.push_back(static_cast<CInst*>(list.GetAt(i)));
    return found;
}

bool HasType(const std::vector<CInst*>& list, short typeId) {
    return std::any_of(list.begin(), list.end(), [&](CInst* c) { return CInstRef(c).GetTypeId() == typeId; });
}

// The first row is compared with connector types, the second with the type ids of the components
// Downstream found; the two kinds of number must not be mixed.
constexpr int kPolyType = 5, kMonoType = 6, kTemplateType = 20, kStreamType = 39;
constexpr short kPolyToMonoId = 8, kPolyFeedbackId = 145;

// Mono is not in this list, so two mono connectors fail the first test of IsMonoFeedbackLink,
// while two poly connectors pass that of IsPolyFeedbackLink.
bool IsStreamish(int type) {
    return type == kTemplateType || type == kStreamType || type == kPolyType;
}

} // namespace

// ==== Links =====================================================================================

CLink* CInstRef::MakeLink(int outPin, CInstRef target, int targetIn, bool notify, int outOrder,
                          int inOrder) const {
    CInst* s = m_pInst;
    CInst* t = target.m_pInst;
    // The link is created for the source's parent module and listed in its contents, so a source
    // without a parent cannot be linked.
    if (!s || !t || !s->GetParent())
        return nullptr;
    // A growing component creates the connector when asked for it.
    if (outOrder >= 0 && outPin - s->GetInputCount() >= 0)
        s->GetOutputAt(short(outPin - s->GetInputCount()));
    if (inOrder >= 0 && targetIn >= 0)
        t->GetInputAt(short(targetIn));
    // The lookups check against the connector counts, so they must follow the calls that may grow
    // the components. Both ends are known before the link is allocated, so a failure leaves no
    // link behind.
    CInstOutput* out = OutputOfPin(s, outPin);
    CInstInput* in = InputOf(t, targetIn);
    if (!out || !in)
        return nullptr;

    auto* link = new CLink(s->GetParent());
    // A negative order leaves the place to SetOutput. An explicit one is stored in the link before
    // AddLink, so that the connector can already read it there; CopyInternalLinks uses this to
    // carry over the orders of the originals. The order is kept in a byte, so it has to lie
    // between 0 and 255.
    if (outOrder < 0) {
        link->SetOutput(out);
    } else {
        link->m_pOutput = out;
        link->m_outOrder = BYTE(outOrder);
        out->AddLink(link, false, true);
    }
    if (inOrder < 0) {
        link->SetInput(in);
    } else {
        link->m_pInput = in;
        link->m_inOrder = BYTE(inOrder);
        in->AddLink(link, false, true);
    }
    s->GetParent()->GetContents()->AddLink(link);
    // With notify off neither connector is told here, and LinksChanged is left to the caller.
    if (notify) {
        in->LinksChanged();
        out->LinksChanged();
        in->LinksChanged();
    }
    return link;
}

// Takes the last link of the input and moves only its end; the start stays on the same output.
// Nothing changes when both inputs are the same or the first has no link.
bool CInstRef::MoveInputLink(int in, CInstRef target, int targetIn) const {
    CInstInput* from = InputOf(m_pInst, in);
    CInstInput* to = InputOf(target.m_pInst, targetIn);
    if (!from || !to || from == to || from->GetLinkCount() == 0)
        return false;
    CLink* link = from->GetLink(from->GetLinkCount() - 1);
    // The link leaves the old module's list before its end and parent change and joins the new
    // list afterwards, so it is listed in the module it names as its parent.
    if (CInstCustomContents* contents = ContentsOf(m_pInst->GetParent()))
        contents->RemoveLink(link);
    link->SetInput(to);
    // The link now lives in the target's module.
    link->m_pParentInstCustom = target.m_pInst->GetParent();
    if (CInstCustomContents* contents = ContentsOf(target.m_pInst->GetParent()))
        contents->AddLink(link);
    from->LinksChanged();
    to->LinksChanged();
    if (link->GetOutput())
        link->GetOutput()->LinksChanged();
    return true;
}

// A negative position means the last one, and so does a target past the end. With 4 links, moving
// 0 to -1 or 0 to 9 both aim at place 3 and go ahead, while moving -1 to 3 starts and ends at
// place 3 and returns false.
bool CInstRef::MoveInputLinkPosition(int in, int from, int to) const {
    CInstInput* input = InputOf(m_pInst, in);
    if (!input)
        return false;
    const int n = input->GetLinkCount();
    const int src = from < 0 ? n - 1 : from;
    const int dst = to < 0 || to >= n ? n - 1 : to;
    if (src < 0 || src >= n || src == dst)
        return false;
    // MoveLink gets the positions as they were passed in; src and dst only decide whether there is
    // anything to move.
    input->MoveLink(from, to);
    input->LinksChanged();
    return true;
}

// The link is taken out but not deleted here. The caller gets the pointer, which RestoreLink needs
// to put it back.
CLink* CInstRef::RemoveLastInputLink(int in) const {
    CInstInput* input = InputOf(m_pInst, in);
    if (!input || input->GetLinkCount() == 0)
        return nullptr;
    CLink* link = input->GetLink(input->GetLinkCount() - 1);
    link->Remove(true);
    return link;
}

CLink* CInstRef::GetLastInputLink(int in) const {
    CInstInput* input = InputOf(m_pInst, in);
    return input && input->GetLinkCount() > 0 ? input->GetLink(input->GetLinkCount() - 1) : nullptr;
}

std::vector<CLink*> CInstRef::RemoveAllLinks() const {
    // The list is complete before the first removal, so the loop does not walk connectors while
    // their links are leaving. GetLinks names a link once, so one that runs from the component to
    // itself is not removed twice.
    std::vector<CLink*> removed = GetLinks(true, true);
    for (CLink* link : removed)
        link->Remove(true);
    return removed;
}

// Works on the link alone, whichever component the reference names. The link must not have been
// deleted since it was taken out.
bool CInstRef::RestoreLink(CLink* link) const {
    if (!link)
        return false;
    link->Restore();
    return true;
}

// Gives the first match, and -1 when there is none or the input does not exist.
int CInstRef::FindInputLinkIndex(int in, CInstRef source, int sourcePin) const {
    CInstInput* input = InputOf(m_pInst, in);
    for (int i = 0; input && i < input->GetLinkCount(); ++i)
        if (StartsAt(input->GetLink(i), source.m_pInst, sourcePin))
            return i;
    return -1;
}

CLink* CInstRef::FindInputLinkFrom(int in, CInstRef source, int sourcePin) const {
    const int i = FindInputLinkIndex(in, source, sourcePin);
    // An index that was found proves that the component and the input exist, so neither is tested
    // again.
    return i < 0 ? nullptr : m_pInst->GetInput(in)->GetLink(i);
}

CLink* CInstRef::RemoveInputLinkFrom(int in, CInstRef source, int sourcePin) const {
    CLink* link = FindInputLinkFrom(in, source, sourcePin);
    if (link)
        link->Remove(true);
    return link;
}

// Inputs come before outputs, and links keep their order within a connector; ReinsertIntoParent
// depends on this order. A link from the component to itself is met at both ends but listed once.
std::vector<CLink*> CInstRef::GetLinks(bool withInputs, bool withOutputs) const {
    std::vector<CLink*> links;
    if (!m_pInst)
        return links;
    auto add = [&](CLink* link) {
        if (link && std::find(links.begin(), links.end(), link) == links.end())
            links.push_back(link);
    };
    for (int i = 0; withInputs && i < m_pInst->GetInputCount(); ++i)
        for (int k = 0; k < m_pInst->GetInput(i)->GetLinkCount(); ++k)
            add(m_pInst->GetInput(i)->GetLink(k));
    for (int i = 0; withOutputs && i < m_pInst->GetOutputCount(); ++i)
        for (int k = 0; k < m_pInst->GetOutput(i)->GetLinkCount(); ++k)
            add(m_pInst->GetOutput(i)->GetLink(k));
    return links;
}

// An end without a connector stays an empty reference, so callers have to test each end with
// IsValid.
CLinkEndRefs GetLinkEnds(CLinkRef link) {
    CLinkEndRefs ends;
    if (!link.m_pLink)
        return ends;
    if (CInstOutput* out = link.m_pLink->GetOutput())
        ends.start = CInstRef(out->GetOwner());
    if (CInstInput* in = link.m_pLink->GetInput())
        ends.end = CInstRef(in->GetOwner());
    return ends;
}

// ==== Components ================================================================================

CInstRef CInstRef::Duplicate() const {
    return m_pInst ? DuplicateInto(CInstRef(m_pInst->GetParent())) : CInstRef();
}

CInstRef CInstRef::DuplicateInto(CInstRef module) const {
    if (!m_pInst || !module.IsModule())
        return CInstRef();
    return CInstRef(m_pInst->Duplicate(module.GetModule()));
}

void CInstRef::DeleteFromParent() const {
    if (CInstCustomContents* contents = m_pInst ? ContentsOf(m_pInst->GetParent()) : nullptr)
        contents->DeleteInst(m_pInst);
}

namespace {

void RebuildAndRefit(CInstCustom* module) {
    if (!module)
        return;
    module->ArrangeConnectors();
    // The box is measured after the connectors are arranged: a box of 40 by 30 gives a size of 42
    // by 30.
    module->SetSize(float(module->GetBoxWidth() + 2), float(module->GetBoxHeight()));
}

} // namespace

void CInstRef::RemoveFromParent() const {
    CInstCustom* parent = m_pInst ? m_pInst->GetParent() : nullptr;
    if (!parent)
        return;
    // The component must still name its parent after this, because ReinsertIntoParent finds the
    // module through it.
    parent->GetContents()->RemoveInst(m_pInst);
    RebuildAndRefit(parent);
}

void CInstRef::ReinsertIntoParent() const {
    CInstCustom* parent = m_pInst ? m_pInst->GetParent() : nullptr;
    if (!parent)
        return;
    // The links were taken out of the module's array in connector order, each remembering its
    // place; they go back there in the opposite order so that the array is as it was.
    const std::vector<CLink*> links = GetLinks(true, true);
    CInstCustomContents* contents = parent->GetContents();
    std::vector<CLink*> wasOut;
    // Picks the links that belong to this module, remember a place and are missing from its array.
    // Links that are still listed keep their places.
    for (CLink* link : links)
        if (link->GetParent() == parent && link->m_modulePos >= 0) {
            bool listed = false;
            for (int i = 0; i < contents->GetLinkCount() && !listed; ++i)
                listed = contents->GetLink(i) == link;
            if (!listed)
                wasOut.push_back(link);
        }
    contents->InsertInst(m_pInst);
    // Any of these links that InsertInst has listed itself are dropped again, so that the loop
    // below alone sets their places and none is listed twice.
    for (CLink* link : wasOut)
        contents->RemoveLink(link);
    // From A B C D, B leaves place 1 and then C, which has moved up, leaves place 1 too. Going
    // backwards, C goes in at 1 and then B at 1, which gives A B C D; going forwards would give A
    // C B D.
    for (auto it = wasOut.rbegin(); it != wasOut.rend(); ++it) {
        CLink* link = *it;
        if (link->m_modulePos < contents->GetLinkCount())
            contents->m_links.InsertAt(link->m_modulePos, link);
        else
            contents->AddLink(link);
    }
    RebuildAndRefit(parent);
}

// The reference keeps its pointer, so neither it nor a copy of it may be used afterwards. An empty
// reference does nothing.
void CInstRef::DeleteComponent() const {
    // Rebuilds are not held back: the inside of a module taken out runs on until it is deleted,
    // and each component has the programs emitted again without it before it frees what its
    // compiled code addresses.
    delete m_pInst;
}

void CInstRef::ResendWirelessInput() const {
    if (GetTypeId() != kWirelessInTypeId || m_pInst->GetOutputCount() < 1)
        return;
    // The resend starts at output 0 with a fresh trigger id, and only when something is linked
    // there.
    CInstOutput* out = m_pInst->GetOutput(0);
    if (out->GetLinkCount() > 0)
        out->L2R_TriggerId(m_pInst->NextTriggerId());
}

void CInstRef::ResendWirelessOutput() const {
    if (GetTypeId() != kWirelessOutTypeId || m_pInst->GetInputCount() < 1)
        return;
    // Here the trigger goes to the component itself, for input 0, and only when that input is
    // linked.
    if (m_pInst->GetInput(0)->GetLinkCount() > 0)
        m_pInst->L2R_TriggerId(m_pInst->NextTriggerId(), 0);
}

void CInstRef::RelinkWireless() const {
    if (!m_pInst)
        return;
    // The value -1 says that there is no other type to report. It travels as the WORD 65535 and
    // becomes -1 again through the short cast in RelinkWirelessAs.
    int type = -1;
    if (GetPinCount() > 0) {
        const int stored =
            IsInputPin(0) ? m_pInst->GetInput(0)->GetPrevType() : m_pInst->GetOutput(0)->GetPrevType();
        // The stored previous type counts only when it is set and differs from the present type of
        // pin 0.
        if (stored >= 0 && stored != GetPinType(0))
            type = stored;
    }
    RelinkWirelessAs(WORD(type), m_pInst->m_caption);
}

void CInstRef::RelinkWirelessAs(WORD type, const CString& caption) const {
    CInstCustom* parent = m_pInst ? m_pInst->GetParent() : nullptr;
    if (parent)
        parent->OnWirelessChanged(m_pInst, short(type), caption);
}

// ==== Sets of components ========================================================================

int IndexOfRef(const std::vector<CInstRef>& set, CInstRef ref) {
    for (size_t i = 0; i < set.size(); ++i)
        if (set[i] == ref)
            return int(i);
    return -1;
}

// A missing end counts as outside the set. Either flag pointer may be null; those given are
// written whatever the result.
bool LinkEndsInSet(CLinkRef link, const std::vector<CInstRef>& set, bool* startIn, bool* endIn) {
    const CLinkEndRefs ends = GetLinkEnds(link);
    const bool s = ends.start.IsValid() && IndexOfRef(set, ends.start) >= 0;
    const bool e = ends.end.IsValid() && IndexOfRef(set, ends.end) >= 0;
    if (startIn)
        *startIn = s;
    if (endIn)
        *endIn = e;
    return s && e;
}

// Walking the inputs is enough, since an internal link ends at an input of a member. The search in
// found matters when the set names a component twice.
std::vector<CLinkRef> CollectInternalLinks(const std::vector<CInstRef>& set) {
    std::vector<CLinkRef> found;
    for (const CInstRef& c : set)
        for (CLink* link : c.GetLinks(true, false))
            if (LinkEndsInSet(link, set, nullptr, nullptr) &&
                std::find(found.begin(), found.end(), CLinkRef(link)) == found.end())
                found.emplace_back(link);
    return found;
}

// Gives the links with exactly one side in the set: the incoming ones in set order, then the
// outgoing ones grouped by the component that receives them.
std::vector<CLinkRef> CollectBoundaryLinks(const std::vector<CInstRef>& set) {
    std::vector<CLinkRef> in, out;
    auto listed = [&](CLink* link) {
        return std::find(in.begin(), in.end(), CLinkRef(link)) != in.end() ||
               std::find(out.begin(), out.end(), CLinkRef(link)) != out.end();
    };
    for (const CInstRef& c : set) {
        for (CLink* link : c.GetLinks(true, false))
            if (!listed(link) && !LinkEndsInSet(link, set, nullptr, nullptr))
                in.emplace_back(link);
        for (CLink* link : c.GetLinks(false, true))
            if (!listed(link) && !LinkEndsInSet(link, set, nullptr, nullptr))
                out.emplace_back(link);
    }
    if (out.empty())
        return in;
    std::vector<CInstRef> receivers;
    for (const CLinkRef& l : out) {
        const CInstRef end = GetLinkEnds(l).end;
        if (end.IsValid() && IndexOfRef(receivers, end) < 0)
            receivers.push_back(end);
    }
    // Outgoing links are listed again in the input order of their receivers. If they were found as
    // X input 1, Y input 0, X input 0, they come out as X 0, X 1, Y 0. A link without a receiver
    // drops out here.
    for (const CInstRef& r : receivers)
        for (CLink* link : r.GetLinks(true, false))
            if (std::find(out.begin(), out.end(), CLinkRef(link)) != out.end())
                in.emplace_back(link);
    return in;
}

// The two lists run in parallel: the copy of originals[i] has to be copies[i]. Links whose ends
// have no copy are skipped.
void CopyInternalLinks(const std::vector<CInstRef>& originals, const std::vector<CInstRef>& copies) {
    for (const CLinkRef& l : CollectInternalLinks(originals)) {
        const CLinkEnds ends = l.GetEnds();
        const int s = IndexOfRef(originals, ends.start);
        const int e = IndexOfRef(originals, ends.end);
        if (s < 0 || e < 0 || size_t(s) >= copies.size() || size_t(e) >= copies.size())
            continue;
        CLink* made = copies[size_t(s)].MakeLink(ends.startPin, copies[size_t(e)], ends.endPin, true,
                                                 l.m_pLink->m_outOrder, l.m_pLink->m_inOrder);
        if (made && l.HasBendPoints())
            CLinkRef(made).SetBendPoints(l.GetBendPoints(1.0f), 1.0f);
    }
}

std::vector<CInstRef> DuplicateComponents(const std::vector<CInstRef>& set, CInstRef module) {
    std::vector<CInstRef> copies;
    if (set.empty())
        return copies;
    // Components that could not be copied are left out of both lists to keep the indexes matched.
    // If B of A, B, C fails, a link from A to C still joins copies 0 and 1.
    std::vector<CInstRef> originals;
    for (const CInstRef& c : set) {
        const CInstRef copy = c.DuplicateInto(module);
        if (copy.IsValid()) {
            originals.push_back(c);
            copies.push_back(copy);
        }
    }
    // Links come last because both of their ends must have been copied first.
    CopyInternalLinks(originals, copies);
    return copies;
}

// ==== Feedback tests ============================================================================

bool IsMonoFeedbackLink(CInstRef source, int sourcePin, CInstRef target, int targetIn) {
    const int a = source.GetPinType(sourcePin);
    const int b = target.GetInputType(targetIn);
    if (!((a == kMonoType && IsStreamish(b)) || (b == kMonoType && IsStreamish(a))))
        return false;
    return HasType(Downstream(source, sourcePin, target, targetIn), kPolyToMonoId);
}

bool IsPolyFeedbackLink(CInstRef source, int sourcePin, CInstRef target, int targetIn) {
    const int a = source.GetPinType(sourcePin);
    const int b = target.GetInputType(targetIn);
    if (!((a == kPolyType && IsStreamish(b)) || (b == kPolyType && IsStreamish(a))))
        return false;
    const std::vector<CInst*> reached = Downstream(source, sourcePin, target, targetIn);
    // Both ids must be among the reached components, in whatever order they were met; one alone is
    // not enough.
    return HasType(reached, kPolyToMonoId) && HasType(reached, kPolyFeedbackId);
}
