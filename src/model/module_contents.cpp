// The contents of a module: its components in array order and its links.
#include <algorithm>
#include <vector>

#include "common/build_mode.h"
#include "engine/synth.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/link.h"
#include "model/property_binding.h"
#include "model/symbol.h"

namespace {

// One set for the whole process, shared by all modules; SelectFirstMidiInDevice passes over a
// component's option while either function is null.
CInstCustomContents::MidiInSelectorCalls g_midiInCalls;

constexpr int kMidiInTypeId = 144;

struct Rect {
    int left = 0, top = 0, width = 0, height = 0;
    int Right() const { return left + width; }
    int Bottom() const { return top + height; }
};

// Every rectangle is asked for with the same factor 1.0, so those of different components can be
// compared directly.
Rect RectOf(CInst* c) {
    Rect r;
    c->GetRect(r.left, r.top, r.width, r.height, 1.0f);
    return r;
}

// The property module a property-enabled component has bound, or null.
CInstCustom* PropertyModuleOf(CInst* c) {
    if (!c->IsPropertyVisible())
        return nullptr;
    CPropertyBinding* binding = c->GetPropertyTarget();
    return binding ? binding->m_pModule : nullptr;
}

// Compares by pointer. A null list holds nothing, which lets the drawing code pass its optional
// lists without testing them first.
bool ListHas(const CObArray* list, CObject* o) {
    if (!list)
        return false;
    for (CObject* x : *list)
        if (x == o)
            return true;
    return false;
}

// Null for a link that has lost this end; the filters in DrawLinks rely on getting an answer for
// such links too.
CInst* OwnerOfInput(CLink* link) {
    return link->m_pInput ? link->m_pInput->GetOwner() : nullptr;
}

CInst* OwnerOfOutput(CLink* link) {
    return link->m_pOutput ? link->m_pOutput->GetOwner() : nullptr;
}

// Contents whose components are being deleted (GUI thread), outermost first.
int g_contentsDeleting = 0;

// Every component of the contents and of the modules nested in it.
void CollectNested(CInstCustomContents* contents, std::vector<CInst*>& out) {
    // A module is listed before its own contents, and it is listed itself, since its code has to
    // leave the programs as well.
    for (int i = 0; i < contents->GetInstCount(); ++i) {
        CInst* c = contents->GetInst(i);
        out.push_back(c);
        if (auto* module = dynamic_cast<CInstCustom*>(c); module && module->GetContents())
            CollectNested(module->GetContents(), out);
    }
}

} // namespace

CInstCustomContents::~CInstCustomContents() {
    // The components go with their links in place, while the running programs may still hold
    // their code (a root among them, or a poly section, plays until it is deleted itself): the
    // programs are emitted again without any of them before the first frees what its code
    // addresses.
    // Nested modules are dropped with the outermost: once deleting begins, a link taken off
    // inside would walk into components already freed.
    if (CSynth* synth = m_pOwner ? m_pOwner->GetSynth() : nullptr; synth && g_contentsDeleting == 0) {
        std::vector<CInst*> components;
        CollectNested(this, components);
        synth->DropFromPrograms(components);
    }
    // Raised only after the test above, so the outermost contents does the dropping and the
    // destructors run by the deletes below see a count above zero and skip it.
    ++g_contentsDeleting;
    for (int i = 0; i < m_insts.GetSize(); ++i)
        delete m_insts.GetAt(i);
    --g_contentsDeleting;
    m_insts.RemoveAll();
    // A component's connectors take their links along; what is left has lost an end before.
    for (int i = 0; i < m_links.GetSize(); ++i)
        delete m_links.GetAt(i);
    m_links.RemoveAll();
}

CInstCustomContents::MidiInSelectorCalls
CInstCustomContents::SetMidiInSelectorCalls(const MidiInSelectorCalls& calls) {
    // The previous set is handed back so that a caller can put it back later.
    MidiInSelectorCalls previous = g_midiInCalls;
    g_midiInCalls = calls;
    return previous;
}

const CInstCustomContents::MidiInSelectorCalls& CInstCustomContents::GetMidiInSelectorCalls() {
    return g_midiInCalls;
}

// ==== Components ==============================================================================

namespace {
// Shared by all modules and bumped even when a call turns out to change nothing, so only a
// difference between two readings tells anything, not the amount.
unsigned g_structureCount = 0;

// After a component was disconnected. A link change rebuilds what it reaches, and not every
// running program is reached (a link into the running output's own inputs is not): they are
// emitted again without the component before it can be freed.
void LeavePrograms(CInst* inst) {
    if (CSynth* synth = inst->GetSynth())
        synth->RelinkRunningPrograms();
}

} // namespace

unsigned CInstCustomContents::StructureCount() {
    return g_structureCount;
}

void CInstCustomContents::NoteStructureChange() {
    ++g_structureCount;
}

void CInstCustomContents::Renumber() {
    // Covers InsertInst, RemoveInst and DeleteInst, which all end here; AddInst does its own
    // counting because an append leaves the other indices valid.
    NoteStructureChange();
    for (int i = 0; i < m_insts.GetSize(); ++i)
        GetInst(i)->m_index = short(i);
}

int CInstCustomContents::AddInst(CInst* inst) {
    if (!inst)
        return GetInstCount();
    NoteStructureChange();
    // Taken before the append, so it equals the array position: with three components present the
    // new one gets 3.
    inst->m_index = short(GetInstCount());
    m_insts.Add(inst);
    return GetInstCount();
}

// Counterpart of RemoveInst. Renumber touches only components in the array, so one that was taken
// out still holds its old index and goes back there: with C removed from A B C D, D moves to 2
// while C keeps 2, and C is inserted before D again.
int CInstCustomContents::InsertInst(CInst* inst) {
    if (!inst)
        return GetInstCount();
    // A negative index, or one past the end because the module has shrunk meanwhile, falls back to
    // appending.
    if (inst->m_index >= 0 && inst->m_index < GetInstCount())
        m_insts.InsertAt(inst->m_index, inst);
    else
        m_insts.Add(inst);
    inst->Reconnect();
    Renumber();
    return GetInstCount();
}

// Takes the component out without deleting it, so the caller holds it afterwards and may give it
// to InsertInst again. Its index is left alone for that purpose. A null component only causes a
// renumbering.
int CInstCustomContents::RemoveInst(CInst* inst) {
    for (int i = 0; i < m_insts.GetSize(); ++i)
        if (m_insts.GetAt(i) == inst) {
            m_insts.RemoveAt(i);
            break;
        }
    if (inst) {
        // Disconnect comes before the programs are emitted again, so that the new code is built
        // from a schematic that no longer reaches the component. It runs even when the component
        // was not found in the array.
        inst->Disconnect();
        LeavePrograms(inst);
    }
    Renumber();
    return GetInstCount();
}

// Deletes only a component that is in this module's own array; one from elsewhere, or from a
// nested module, stays alive and connected.
void CInstCustomContents::DeleteInst(CInst* inst) {
    if (!inst)
        return;
    for (int i = 0; i < m_insts.GetSize(); ++i)
        if (m_insts.GetAt(i) == inst) {
            // The order matters: cut the links, emit the programs without the component, take it
            // off the array, and only then free it. Freeing earlier would leave running code
            // addressing its memory.
            inst->Disconnect();
            LeavePrograms(inst);
            m_insts.RemoveAt(i);
            delete inst;
            break;
        }
    Renumber();
    // Sweeps the whole module, so a link that lost an end at some other time goes too. Walking
    // backwards keeps the remaining indices valid while entries are removed.
    for (int i = m_links.GetSize() - 1; i >= 0; --i) {
        CLink* link = GetLink(i);
        if (!link->m_pInput || !link->m_pOutput) {
            m_links.RemoveAt(i);
            delete link;
        }
    }
}

// Looks at direct components only, not inside nested modules.
bool CInstCustomContents::Contains(CInst* inst) const {
    return ListHas(&m_insts, inst);
}

// ==== Links ===================================================================================

void CInstCustomContents::AddLink(CLink* link) {
    if (link)
        m_links.Add(link);
}

void CInstCustomContents::RemoveLink(CLink* link) {
    // Only the array entry goes; the link object itself is not deleted here.
    for (int i = 0; i < m_links.GetSize(); ++i)
        if (m_links.GetAt(i) == link) {
            m_links.RemoveAt(i);
            return;
        }
}

// ==== Geometry and neighbours =================================================================

void CInstCustomContents::GetBounds(int& right, int& bottom) const {
    // Starting from zero makes an empty module answer 0, 0 and keeps components lying wholly at
    // negative coordinates from giving a negative extent.
    right = 0;
    bottom = 0;
    for (int i = 0; i < GetInstCount(); ++i) {
        const Rect r = RectOf(GetInst(i));
        right = std::max(right, r.Right());
        bottom = std::max(bottom, r.Bottom());
    }
}

// Adds to what the list already holds, so results for several components can be merged; the
// entries must then already be in the order used here. The result is true when the list is not
// empty, even if this call added nothing.
bool CInstCustomContents::FindRightNeighbours(CInst* inst, CObArray& found, int distance) const {
    if (!inst)
        return found.GetSize() > 0;
    const Rect c = RectOf(inst);
    for (int i = 0; i < GetInstCount(); ++i) {
        CInst* other = GetInst(i);
        if (other == inst)
            continue;
        const Rect n = RectOf(other);
        // A neighbour must start at or beyond the right edge, share some height (touching edges
        // count) and lie closer than the distance. With a right edge at 30 and a distance of 10, a
        // left of 30 to 39 passes and 40 does not.
        if (n.left < c.Right() || n.Bottom() < c.top || n.top > c.Bottom() || n.left - c.Right() >= distance)
            continue;
        // Insertion by left edge, then by top; a full tie goes after the one already there.
        int pos = 0;
        for (; pos < found.GetSize(); ++pos) {
            const Rect f = RectOf(static_cast<CInst*>(found.GetAt(pos)));
            if (f.left > n.left || (f.left == n.left && f.top > n.top))
                break;
        }
        found.InsertAt(pos, other);
    }
    return found.GetSize() > 0;
}

// Mirror of FindRightNeighbours, with the same merging into the given list and the same meaning of
// the result.
bool CInstCustomContents::FindLeftNeighbours(CInst* inst, CObArray& found, int distance) const {
    if (!inst)
        return found.GetSize() > 0;
    const Rect c = RectOf(inst);
    for (int i = 0; i < GetInstCount(); ++i) {
        CInst* other = GetInst(i);
        if (other == inst)
            continue;
        const Rect n = RectOf(other);
        // The gap is measured from the other component's right edge to this one's left: with a
        // left of 50 and a distance of 10, right edges from 41 to 50 pass.
        if (n.Right() > c.left || n.Bottom() < c.top || n.top > c.Bottom() || c.left - n.Right() >= distance)
            continue;
        // Sorted by falling left edge, so the list runs away from the component; ties go from top
        // to bottom. The left edge decides, not the gap, so a wide component may come after a
        // narrow one that ends further away.
        int pos = 0;
        for (; pos < found.GetSize(); ++pos) {
            const Rect f = RectOf(static_cast<CInst*>(found.GetAt(pos)));
            if (f.left < n.left || (f.left == n.left && f.top > n.top))
                break;
        }
        found.InsertAt(pos, other);
    }
    return found.GetSize() > 0;
}

// ==== Keyboard focus order ====================================================================

void CInstCustomContents::CollectTabOrder(CObArray& order, bool keyboardOnly) const {
    std::vector<CInst*> byLeft;
    for (int i = 0; i < GetInstCount(); ++i) {
        CInst* c = GetInst(i);
        if (keyboardOnly && !c->WantsKeyboard())
            continue;
        const int left = RectOf(c).left;
        // Inserting before the first strictly greater left edge keeps array order among components
        // with equal left edges.
        auto it = std::find_if(byLeft.begin(), byLeft.end(), [&](CInst* p) { return RectOf(p).left > left; });
        byLeft.insert(it, c);
    }
    // Columns: a component goes above the first one of its column that lies lower.
    order.RemoveAll();
    for (CInst* c : byLeft) {
        const Rect r = RectOf(c);
        int pos = 0;
        for (; pos < order.GetSize(); ++pos) {
            const Rect o = RectOf(static_cast<CInst*>(order.GetAt(pos)));
            // Negative when the two lie apart horizontally, which fails the column test below.
            const int overlap = std::min(r.Right(), o.Right()) - std::max(r.left, o.left);
            const double mean = (r.width + o.width) / 2.0;
            // Same column means the shared width exceeds three quarters of the mean width. Widths
            // 100 and 80 need more than 67.5, so full overlap passes; widths 100 and 50 need more
            // than 56.25, which the narrow one can never reach.
            if (overlap > 0.75 * mean && o.top > r.top)
                break;
        }
        // Without a match the position is the end of the list, so new columns follow in
        // left-to-right order.
        order.InsertAt(pos, c);
    }
}

// The order is built anew on each call, so moved components need no bookkeeping. Null comes back
// for an empty order and also when the current component is not part of it, for instance when it
// takes no keyboard input and only such components are asked for.
CInst* CInstCustomContents::NextInTabOrder(CInst* current, bool keyboardOnly) const {
    CObArray order;
    CollectTabOrder(order, keyboardOnly);
    if (order.GetSize() == 0)
        return nullptr;
    if (!current)
        return static_cast<CInst*>(order.GetAt(0));
    for (int i = 0; i < order.GetSize(); ++i)
        if (order.GetAt(i) == current)
            return static_cast<CInst*>(order.GetAt((i + 1) % order.GetSize()));
    return nullptr;
}

// With no current component this too starts at the first one, not the last.
CInst* CInstCustomContents::PreviousInTabOrder(CInst* current, bool keyboardOnly) const {
    CObArray order;
    CollectTabOrder(order, keyboardOnly);
    const int n = order.GetSize();
    if (n == 0)
        return nullptr;
    if (!current)
        return static_cast<CInst*>(order.GetAt(0));
    // Adding n before the subtraction keeps the remainder from going negative: from index 0 of 4
    // it gives 3, the last.
    for (int i = 0; i < n; ++i)
        if (order.GetAt(i) == current)
            return static_cast<CInst*>(order.GetAt((i + n - 1) % n));
    return nullptr;
}

// ==== Walks ===================================================================================

void CInstCustomContents::CollectChildViews(CPtrArray* views) {
    for (int i = 0; i < GetInstCount(); ++i) {
        CInst* c = GetInst(i);
        // A component that is not a module itself may still bring in views through its bound
        // property module.
        CInstCustom* module = c->IsModule() ? static_cast<CInstCustom*>(c) : PropertyModuleOf(c);
        if (!module)
            continue;
        if (CInst* link = module->GetParentViewLink())
            views->Add(link);
        // A module with linked view children is not entered; only its own parent link is listed.
        if (!module->GetLinkedViewChildren())
            module->CollectChildViews(views);
    }
}

void CInstCustomContents::CollectChildPresets(CPtrArray* presets) {
    for (int i = 0; i < GetInstCount(); ++i) {
        CInst* c = GetInst(i);
        // A module with its own preset manager closes off its inside: presets below it are not
        // listed here. A component that counts as a preset in its parent is listed and not
        // entered.
        if (c->IsPresetInParent())
            presets->Add(c);
        else if (c->IsModule() && !static_cast<CInstCustom*>(c)->m_pPresetManager)
            static_cast<CInstCustom*>(c)->CollectChildPresets(presets);
    }
}

// Takes the first answer in array order. For each module its own manager comes first, and
// GetPresetManager is asked only when it has none.
CInstPresetManager* CInstCustomContents::FindPresetManager() {
    for (int i = 0; i < GetInstCount(); ++i) {
        CInst* c = GetInst(i);
        if (!c->IsModule())
            continue;
        auto* module = static_cast<CInstCustom*>(c);
        if (CInstPresetManager* found =
                module->m_pPresetManager ? module->m_pPresetManager : module->GetPresetManager())
            return found;
    }
    return nullptr;
}

void CInstCustomContents::RelayAttachView(IRuntimeView* view, float zoom, int a, int b) {
    for (int i = 0; i < GetInstCount(); ++i)
        GetInst(i)->AttachView(view, zoom, a, b);
}

void CInstCustomContents::RelayDetachView() {
    for (int i = 0; i < GetInstCount(); ++i)
        GetInst(i)->DetachView();
}

// Depth first in array order, ending at the first option it switches on. A component whose option
// 0 is already selected does not end the search, so false means that nothing was toggled.
bool CInstCustomContents::SelectFirstMidiInDevice() {
    for (int i = 0; i < GetInstCount(); ++i) {
        CInst* c = GetInst(i);
        // Both function pointers are tested before the selection is asked, as they may not be
        // installed.
        if (c->m_pSymbol && c->m_pSymbol->m_typeId == kMidiInTypeId && g_midiInCalls.isOptionSelected &&
            g_midiInCalls.toggleOption && !g_midiInCalls.isOptionSelected(c, 0)) {
            g_midiInCalls.toggleOption(c, 0);
            return true;
        }
        if (c->IsModule() && static_cast<CInstCustom*>(c)->GetContents()->SelectFirstMidiInDevice())
            return true;
    }
    return false;
}

void CInstCustomContents::GatherStats(SchematicStats& stats, bool countModules, bool countComponents,
                                      bool countLinks, bool countSynced) {
    ++stats.level;
    stats.levelMax = std::max(stats.levelMax, stats.level);
    for (int i = 0; i < GetInstCount(); ++i) {
        CInst* c = GetInst(i);
        if (c->IsModule()) {
            auto* module = static_cast<CInstCustom*>(c);
            if (countSynced && module->IsSynced())
                ++stats.syncedModules;
            // A module counts as a property module as soon as any enclosing level was entered
            // through a property binding, since propDepth stays raised for the whole walk below
            // it.
            if (countModules)
                ++(stats.propDepth > 0 ? stats.propModules : stats.modules);
            module->GetContents()->GatherStats(stats, countModules, countComponents, countLinks, countSynced);
        } else if (countComponents) {
            ++(stats.propDepth > 0 ? stats.propComponents : stats.components);
        }
        // Asked of modules as well as plain components, so a module can contribute both its own
        // contents and those of its property module.
        if (CInstCustom* property = PropertyModuleOf(c)) {
            // Raised around this one walk and lowered again, so the components that follow go to
            // the ordinary totals.
            ++stats.propDepth;
            property->GetContents()->GatherStats(stats, countModules, countComponents, countLinks,
                                                 countSynced);
            --stats.propDepth;
        }
    }
    if (countLinks)
        (stats.propDepth > 0 ? stats.propLinks : stats.links) += GetLinkCount();
}

// ==== Drawing =================================================================================

void CInstCustomContents::Draw(gfx::Graphics* g, float zoom, const CObArray* drawList,
                               const CObArray* skipList, bool linkFilter, CInst* positionSource,
                               const RECT* clip, bool glyphMode, bool linksOnTop, bool noLinks) {
    // An empty draw list means no restriction: everything is drawn, as with null.
    if (drawList && drawList->GetSize() == 0)
        drawList = nullptr;
    if (g_isStandaloneExe || g_isExported) {
        // The player shows panels only: sub-modules, never links.
        const CObArray& list = drawList ? *drawList : m_insts;
        for (CObject* o : list) {
            auto* c = static_cast<CInst*>(o);
            if (c->IsModule())
                c->Draw(g, zoom, 0, 0);
        }
        return;
    }
    // Links normally go below the components; linksOnTop moves the same pass after them, so they
    // are drawn once at most.
    if (!linksOnTop && !noLinks)
        DrawLinks(g, zoom, drawList, skipList, linkFilter);
    DrawComponents(g, zoom, drawList, skipList, positionSource, clip, glyphMode);
    if (linksOnTop && !noLinks)
        DrawLinks(g, zoom, drawList, skipList, linkFilter);
}

void CInstCustomContents::DrawComponents(gfx::Graphics* g, float zoom, const CObArray* drawList,
                                         const CObArray* skipList, CInst*, const RECT*, bool glyphMode) {
    // In glyph mode a module that shows its border gets only its connector glyphs instead of its
    // full drawing; other components are drawn as usual.
    auto drawOne = [&](CInst* c) {
        if (glyphMode && c->IsModule() && static_cast<CInstCustom*>(c)->ShowsBorder())
            c->DrawConnectorGlyphs(g, zoom);
        else
            c->Draw(g, zoom, 0, 0);
    };
    // A draw list sets both the choice and the drawing order, and the skip list is then not
    // consulted.
    if (drawList) {
        for (CObject* o : *drawList)
            drawOne(static_cast<CInst*>(o));
        return;
    }
    for (int i = 0; i < GetInstCount(); ++i)
        if (!ListHas(skipList, GetInst(i)))
            drawOne(GetInst(i));
}

void CInstCustomContents::DrawLinks(gfx::Graphics* g, float zoom, const CObArray* drawList,
                                    const CObArray* skipList, bool linkFilter) {
    for (int i = 0; i < GetLinkCount(); ++i) {
        CLink* link = GetLink(i);
        // Without the filter all links of the module are drawn, whatever the lists say.
        if (linkFilter) {
            // One listed end is enough: a link from A to B is drawn when the draw list holds only
            // A.
            const bool touchesDraw =
                ListHas(drawList, OwnerOfInput(link)) || ListHas(drawList, OwnerOfOutput(link));
            // Counts only when there is no draw list; a link with either end on a skipped
            // component is then left out, so no wire hangs from something not drawn.
            const bool touchesSkip =
                ListHas(skipList, OwnerOfInput(link)) || ListHas(skipList, OwnerOfOutput(link));
            if (drawList && !touchesDraw)
                continue;
            if (!drawList && touchesSkip)
                continue;
        }
        link->Draw(g, zoom, false, 0.0f, 0.0f);
    }
}
