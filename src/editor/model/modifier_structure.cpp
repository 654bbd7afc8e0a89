// Creating components and library modules, placement rules, taking components out and putting
// them back, grouping into a new module, copy and paste, and edit-control notifications.
#include <algorithm>
#include <map>
#include <set>

#include "app/module_library.h"
#include "common/program_folders.h"
#include "editor/clipboard/editor_clipboard.h"
#include "editor/model/schematic_modifier.h"
#include "editor/model/toolbox_item.h"
#include "editor/refs/ref_sets.h"
#include "editor/window/schematic_wnd.h"
#include "engine/synth.h"
#include "model/inst_custom.h"
#include "model/link.h"
#include "model/symbol.h"
#include "platform/base/paths.h"

namespace {

constexpr short kModuleTypeId = 1;
constexpr short kModuleInputTypeId = 138;
constexpr short kModuleOutputTypeId = 139;

// Module connector components and their relatives: only inside a module.
constexpr short kConnectorTypes[] = {2,  3,  4,  5,   23,  24,  60,  61,  73,  74,  75,  76,  80,  81, 82,
                                     83, 91, 92, 112, 113, 114, 115, 122, 123, 135, 136, 138, 139, 419};

// One set of hooks shared by every modifier, created on first use.
CSchematicModifier::ControlCalls& Controls() {
    static CSchematicModifier::ControlCalls calls;
    return calls;
}

bool Contains(const short* begin, const short* end, short t) {
    return std::find(begin, end, t) != end;
}

// The engine's registered single-instance component of that type; false when the type has none.
bool RegisteredSingle(const CSynth& s, short t, CInst** out) {
    // The result tells whether the type is limited to one instance, not whether one exists. A true
    // result with a null *out means that the place is still free; *out is left untouched when the
    // result is false.
    switch (t) {
    case 9:
        *out = s.m_pLeftOut;
        return true;
    case 10:
        *out = s.m_pRightOut;
        return true;
    case 158:
        *out = s.m_pAsioIn;
        return true;
    case 160:
        *out = s.m_pAsioOut;
        return true;
    case 169:
        *out = s.m_pDirectSoundOut;
        return true;
    case 486:
        *out = s.m_pHostVoices;
        return true;
    case 487:
        *out = s.m_pHostOut;
        return true;
    case 500:
        *out = s.m_pHostIn;
        return true;
    case 552:
        *out = s.m_pDirectSoundIn;
        return true;
    default:
        return false;
    }
}

bool HoldsDirectly(CInstCustom* m, short t) {
    for (int i = 0; i < m->GetInstCount(); ++i)
        if (CInstRef(m->GetContents()->GetInst(i)).GetTypeId() == t)
            return true;
    return false;
}

// The component itself counts as "at". The walk goes up through the parents and ends at the first
// invalid one.
bool IsAtOrBelow(CInstRef c, CInstRef module) {
    for (CInstRef m = c; m.IsValid(); m = m.GetParent())
        if (m == module)
            return true;
    return false;
}

// Each taken-out component with its module's link array as it was just before: putting the
// component back gives the array that order again.
std::map<CInst*, std::vector<CLink*>>& TakenOut() {
    // Shared by the whole program. An entry means that the component is out of its module but
    // still alive, until RestoreInstances puts it back or DestroyTakenOut deletes it.
    static std::map<CInst*, std::vector<CLink*>> takenOut;
    return takenOut;
}

// The position in the result equals the position in the module's array. A null module gives an
// empty list.
std::vector<CLink*> LinkArray(CInstCustom* module) {
    std::vector<CLink*> links;
    for (int i = 0; module && i < module->GetContents()->GetLinkCount(); ++i)
        links.push_back(module->GetContents()->GetLink(i));
    return links;
}

// The same links in the saved order; left alone when the sets differ.
void RestoreLinkOrder(CInstCustom* module, const std::vector<CLink*>& saved) {
    if (!module)
        return;
    std::vector<CLink*> now = LinkArray(module);
    std::vector<CLink*> a = now, b = saved;
    // Sorted copies show whether both lists hold the same links whatever their order. Writing back
    // a different set would lose links made since, or bring back pointers to links that are gone.
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    if (a != b || now == saved)
        return;
    CInstCustomContents* contents = module->GetContents();
    contents->m_links.RemoveAll();
    for (size_t i = 0; i < saved.size(); ++i) {
        contents->m_links.Add(saved[i]);
        // Each link stores its own index in the array, so the two must be changed together.
        saved[i]->m_modulePos = int(i);
    }
}

} // namespace

bool CSchematicModifier::IsTakenOut(CInstRef c) {
    return c.IsValid() && TakenOut().count(c.GetInst()) > 0;
}

void CSchematicModifier::DestroyTakenOut(CInstRef c) {
    if (!IsTakenOut(c))
        return;
    // Components taken out earlier from inside c still name a parent at or below c, so they have
    // to be destroyed before it. They are gathered first because the recursion erases map entries,
    // which would upset a loop over the map.
    std::vector<CInst*> dependents;
    for (const auto& [d, links] : TakenOut())
        if (d != c.GetInst() && IsAtOrBelow(CInstRef(d).GetParent(), c))
            dependents.push_back(d);
    for (CInst* d : dependents)
        DestroyTakenOut(CInstRef(d));
    // Erased before the deletion, so the map does not hold a pointer to a deleted component.
    TakenOut().erase(c.GetInst());
    c.DeleteComponent();
}

// The symbol takes precedence over the component. An item with neither gives -1, which
// CreateInstance treats as nothing to create.
short CToolboxItem::GetTypeId() const {
    if (m_pSymbol)
        return m_pSymbol->m_typeId;
    if (m_component.IsValid())
        return m_component.GetTypeId();
    return -1;
}

// ==== Creating ==================================================================================

CInstRef CSchematicModifier::CreateInstance(CInstRef module, int x, int y, const CToolboxItem& item) {
    CInstCustom* m = module.GetModule();
    // A modifier without a window may edit; with one, the window can refuse. An invalid reference
    // tells the caller that nothing was made.
    if (!m || (m_pWnd && m_pWnd->RefuseEdit()))
        return CInstRef();
    const float z = m->GetZoom();
    CInst* made = nullptr;
    if (item.m_pModule) {
        made = item.m_pModule->InsertCopy(m, x, y, z);
    } else {
        const short type = item.GetTypeId();
        if (type >= 0)
            made = m->AddInstAt(x, y, WORD(type), z);
    }
    if (made)
        m->ArrangeConnectors();
    return CInstRef(made);
}

CInstRef CSchematicModifier::CreateInstanceInShownModule(int x, int y, const CToolboxItem& item) {
    if (!m_pSynth)
        return CInstRef();
    return CreateInstance(GetShownModuleRef(), x, y, item);
}

CInstRef CSchematicModifier::CreateInstanceOfType(CInstRef module, int x, int y, short typeId) {
    CInstCustom* m = module.GetModule();
    if (!m || typeId < 0 || (m_pWnd && m_pWnd->RefuseEdit()))
        return CInstRef();
    CInst* made = m->AddInstAt(x, y, WORD(typeId), m->GetZoom());
    if (made)
        m->ArrangeConnectors();
    return CInstRef(made);
}

CInstRef CSchematicModifier::AddAtNextPlace(const CToolboxItem& item, const RECT& visibleClient) {
    const float z = GetZoom();
    // Written this way round, the test also rejects a zoom that is not a number. The zoom is a
    // divisor at the end.
    if (!(z > 0.0f))
        return CInstRef();
    const gfx::RectF v = ClientRectToContent(visibleClient);
    float px = m_nextInsert[0] * z;
    float py = m_nextInsert[1] * z;
    // The left and top edges belong to the visible area, the right and bottom edges do not.
    const bool inside = px >= v.GetLeft() && px < v.GetRight() && py >= v.GetTop() && py < v.GetBottom();
    if (!inside) {
        // Works like a line break: at zoom 10, with a view from 0 to 500 across, a place at (520,
        // 60) becomes (60, 160). If that row lies below the view, the next test goes back to six
        // units under the top.
        if (px >= v.GetRight() || px < v.GetLeft()) {
            px = v.GetLeft() + 6 * z;
            py += 10 * z;
        }
        if (py >= v.GetBottom() || py < v.GetTop())
            py = v.GetTop() + 6 * z;
    }
    const CInstRef made = CreateInstanceInShownModule(int(px + 0.5f), int(py + 0.5f), item);
    // Moves on by the width of the new component plus four units, or by four units alone when
    // nothing was made. The place is stored in grid units, so it stays right after a change of
    // zoom.
    px += 4 * z + (made.IsValid() ? made.GetRect(z).Width : 0.0f);
    m_nextInsert[0] = px / z;
    m_nextInsert[1] = py / z;
    return made;
}

// ==== Placement rules ===========================================================================

int CSchematicModifier::CanPlaceType(short t) const {
    // The answers are -1 for no limit, 0 for refused and 1 for room for one more. Tests run from
    // the general to the particular: connector types, engine-wide single components, then limits
    // within the shown module.
    if (!m_pSynth)
        return 0;
    CInstCustom* shown = GetShownModuleRef().GetModule();
    // The root does not count as a module here, so types that need one are refused at the top
    // level.
    const bool inModule = shown && shown != m_pSynth->m_pRootModule;
    if (Contains(std::begin(kConnectorTypes), std::end(kConnectorTypes), t))
        return inModule ? -1 : 0;
    CInst* registered = nullptr;
    // This type depends on two engine pointers, which is why it is not in RegisteredSingle: either
    // one being set refuses it.
    if (t == 6)
        return !m_pSynth->m_pMidiExtIn && !m_pSynth->m_pKeyboardMidiIn ? 1 : 0;
    if (RegisteredSingle(*m_pSynth, t, &registered))
        return registered ? 0 : 1;
    switch (t) {
    case 16:
        // Refused when the module has a front GUI but no panel wiring. A module with no front GUI,
        // or with a wired one, accepts it. The next case applies the same rule to the properties
        // GUI.
        return inModule && !(shown->HasFrontGui() && !shown->HasPanelWiring()) ? 1 : 0;
    case 400:
        return inModule && !(shown->HasPropertiesGui() && !shown->HasPropsWiring()) ? 1 : 0;
    case 170:
        return inModule && !HoldsDirectly(shown, t) ? 1 : 0;
    case 427:
    case 453:
        return inModule && !shown->FindInstByType(t) ? 1 : 0;
    case 187:
        // For this type and the next two the module itself holds a pointer; once that is set,
        // another is refused.
        return inModule && !shown->m_pViewChildren ? 1 : 0;
    case 202:
        return inModule && !shown->m_pPresetChildren ? 1 : 0;
    case 190:
        return inModule && !shown->m_pPresetManager ? 1 : 0;
    case 188:
        // No registration slot of its own: one per module, found among the direct contents.
        return inModule && !HoldsDirectly(shown, t) ? 1 : 0;
    default:
        return -1;
    }
}

int CSchematicModifier::CanPlaceItem(const CToolboxItem& item) const {
    if (item.IsLibraryModule())
        return -1;
    return CanPlaceType(item.GetTypeId());
}

bool CSchematicModifier::IsItemPlaceable(const CToolboxItem& item) const {
    const int r = CanPlaceItem(item);
    return r == -1 || r > 0;
}

// ==== Taking out and putting back ===============================================================

void CSchematicModifier::ForgetBookmarksUnder(CInstRef module) {
    for (auto it = m_bookmarks.begin(); it != m_bookmarks.end();)
        it = IsAtOrBelow(it->second, module) ? m_bookmarks.erase(it) : std::next(it);
}

void CSchematicModifier::DeleteInstances(const std::vector<CInstRef>& list) {
    for (const CInstRef& c : list) {
        if (c.IsModule()) {
            // Cuts the history from the first visit to this module onward: with root, A, B, C,
            // taking out B leaves root, A.
            const auto at = std::find(m_moduleHistory.begin(), m_moduleHistory.end(), c);
            if (at != m_moduleHistory.end())
                m_moduleHistory.erase(at, m_moduleHistory.end());
            ForgetBookmarksUnder(c);
            // The return target of GoToBookmark must not lie in a part that is leaving the tree,
            // so it is dropped when it is the module or anything inside it.
            if (m_prevModule.IsValid() && IsAtOrBelow(m_prevModule, c))
                m_prevModule = CInstRef();
        }
        // Read before the removal, which changes the array. With several components, each saves
        // the order left by the removals before it, so the snapshots only fit when they are undone
        // backwards.
        std::vector<CLink*> before = LinkArray(c.GetParent().GetModule());
        c.RemoveFromParent();
        if (c.IsValid())
            TakenOut()[c.GetInst()] = std::move(before);
    }
    DeselectAll(true);
}

void CSchematicModifier::RestoreInstances(const std::vector<CInstRef>& list) {
    if (list.empty())
        return;
    CSynth* synth = list.front().GetSynth();
    if (synth) {
        // The change depth and the lock cover the whole restore and are released in the opposite
        // order; an early return between the two would leave both held.
        ++synth->m_changeDepth;
        synth->Lock();
    }
    // The reverse of the order used by DeleteInstances, so each component meets the link array its
    // snapshot was taken from. The list must therefore be in the same order as it was for the
    // deletion.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        it->ReinsertIntoParent();
        const auto found = TakenOut().find(it->GetInst());
        if (found != TakenOut().end()) {
            RestoreLinkOrder(it->GetParent().GetModule(), found->second);
            TakenOut().erase(found);
        }
    }
    // Done once, after all components are back, and for the parent of the first one, so the list
    // is expected to come from a single module.
    if (CInstCustom* parent = list.front().GetParent().GetModule())
        parent->ArrangeConnectors();
    if (synth) {
        synth->Unlock();
        --synth->m_changeDepth;
    }
}

void CSchematicModifier::SetSelection(const std::vector<CInstRef>& list) {
    DeselectAll(true);
    // Invalid and repeated references are left out; the rest keep the order of the list, so its
    // first valid entry becomes the front of the selection.
    for (const CInstRef& c : list)
        if (c.IsValid() && std::find(m_selection.begin(), m_selection.end(), c) == m_selection.end())
            m_selection.push_back(c);
}

// ==== Grouping ==================================================================================

CInstRef CSchematicModifier::MakeModule(const std::vector<CInstRef>& list) {
    // Builds a module around copies of the listed components and joins it to the surroundings. The
    // originals and their links are not removed here, so that is left to the caller. The parent of
    // the first component stands for the whole list.
    if (list.empty() || !list.front().GetParent().IsModule())
        return CInstRef();
    const CInstRef parent = list.front().GetParent();
    const float z = parent.GetModule()->GetZoom();
    const gfx::RectF area = GetInstancesArea(list, false, false);
    const float cx = area.X + area.Width / 2, cy = area.Y + area.Height / 2;
    // Shifted from the centre of the area by 4 units left and 1.5 up, because the position given
    // is a corner of the new box.
    const CInstRef made = CreateInstanceOfType(parent, int(cx - 4 * z), int(cy - 1.5f * z), kModuleTypeId);
    CInstCustom* module = made.GetModule();
    if (!module)
        return CInstRef();

    // Copies kept at the place of their originals; a component that cannot be copied leaves a
    // gap, and the links of that component are not repeated.
    std::vector<CInstRef> copies(list.size());
    std::vector<CInstRef> copiedOriginals, madeCopies;
    for (size_t i = 0; i < list.size(); ++i) {
        copies[i] = list[i].DuplicateInto(made);
        if (copies[i].IsValid()) {
            copiedOriginals.push_back(list[i]);
            madeCopies.push_back(copies[i]);
        }
    }
    // Takes two lists of equal length in which the same index means original and copy, so failed
    // copies are left out of both. The list with gaps stays in use below, where it is indexed by
    // position in the original list.
    CopyInternalLinks(copiedOriginals, madeCopies);

    const std::vector<CLinkRef> crossing = CollectBoundaryLinks(list);
    // Inputs go 32 units left of the area but no nearer than one unit to the edge, outputs 16
    // units right but not beyond 100. At zoom 10, with an area from 200 to 400, xIn is 10 and xOut
    // is 560.
    const int xIn = int(std::max(z, area.GetLeft() - 32 * z));
    const int xOut = int(std::min(100 * z, area.GetRight() + 16 * z));
    const int y0 = int(4 * z);
    // Starts from the present counts, since the copies may already include connectors.
    int nIn = module->GetInputCount(), nOut = module->GetOutputCount();
    for (const CLinkRef& l : crossing) {
        const CLinkEnds e = l.GetEnds();
        const int s = IndexOfRef(list, e.start);
        const int d = IndexOfRef(list, e.end);
        // A negative index means that this end lies outside the list. Here the link enters the
        // group, in the branch below it leaves it.
        if (s < 0 && d >= 0) {
            const CInstRef copyD = copies[size_t(d)];
            if (!copyD.IsValid())
                continue;
            const CInstRef in =
                CInstRef(module->AddInstAt(xIn, y0 + int(4 * float(nIn) * z), kModuleInputTypeId, z));
            if (!in.IsValid())
                continue;
            // The new connector is arranged before the outer link is made, because that link
            // addresses the module by pin number nIn.
            module->ArrangeConnectors();
            // Inside, the connector feeds the copy at the original end pin and passes on the old
            // link's place in that pin's order. Outside, the original source is linked to the new
            // module. One connector is made per crossing link, even when several share a source.
            in.MakeLink(in.GetInputCount(), copyD, e.endPin, true, -1, l.m_pLink->m_inOrder);
            e.start.MakeLink(e.startPin, made, nIn, true);
            ++nIn;
        } else if (s >= 0 && d < 0) {
            const CInstRef copyS = copies[size_t(s)];
            if (!copyS.IsValid())
                continue;
            const CInstRef out =
                CInstRef(module->AddInstAt(xOut, y0 + int(4 * float(nOut) * z), kModuleOutputTypeId, z));
            if (!out.IsValid())
                continue;
            module->ArrangeConnectors();
            copyS.MakeLink(e.startPin, out, 0, true, l.m_pLink->m_outOrder, -1);
            // Output pins of a module are numbered after its inputs: with two inputs and one
            // earlier output, the new output is pin 3.
            made.MakeLink(nIn + nOut, e.end, e.endPin, true);
            ++nOut;
        }
    }
    module->SetSize(float(module->GetBoxWidth() + 2), 0.0f);
    return made;
}

// ==== Copy and paste ============================================================================

CString CSchematicModifier::GetModuleFilePath() {
    return paths::Join(GetUserDataFolder(), "module.txt");
}

void CSchematicModifier::Copy(bool writeModuleFile) {
    // A new copy starts the count of pastes again.
    m_pasteCount = 0;
    CEditorClipboard::GetClipboard()->Copy(m_selection);
    if (!writeModuleFile || m_selection.size() != 1 || !m_selection.front().IsModule())
        return;
    CSynth* synth = m_selection.front().GetSynth();
    // Switched off while the module file is written and set to 1 again afterwards, so nothing
    // between the two may return early.
    if (synth)
        synth->m_useBitmapStore = 0;
    m_selection.front().GetModule()->SaveAsResourceFile(GetModuleFilePath());
    if (synth)
        synth->m_useBitmapStore = 1;
}

std::vector<CInstRef> CSchematicModifier::Paste(CInstRef target, int count, bool collectSyncCopies,
                                                std::vector<std::vector<CInstRef>>* syncCopies) {
    std::vector<CInstRef> result;
    if (!m_pSynth || !target.IsModule())
        return result;
    CEditorClipboard::GetClipboard()->Paste(result, target, collectSyncCopies);
    if (!result.empty()) {
        // The zoom cancels out in OffsetInstances: at zoom 8 a count of 2 gives 24, which is 3
        // grid units. Raising the count with each paste lays the copies out in steps instead of on
        // top of each other.
        const float d = GetZoom() * float(count + 1);
        OffsetInstances(result, d, d);
    }
    if (!collectSyncCopies || !syncCopies)
        return result;
    // One list for each pasted component, at the same index as in result; it stays empty for those
    // skipped below.
    syncCopies->assign(result.size(), {});
    const CInstRef root = GetRootModuleRef();
    for (size_t i = 0; i < result.size(); ++i) {
        const CInstRef p = result[i];
        if (!p.IsModule() || !p.HasSyncId())
            continue;
        std::vector<CInstRef> others;
        p.FindSyncCopies(root, others);
        for (const CInstRef& c : others) {
            if (c == p || !c.GetParent().IsModule())
                continue;
            // For each other copy of the pasted module, finds the synchronised module around it,
            // then that module's own copies. Translate gives the counterpart of c in each of them.
            const CInstRef a = c.GetParent().GetSyncedAncestor();
            if (!a.IsValid())
                continue;
            std::vector<CInstRef> family;
            a.FindSyncCopies(root, family);
            for (const CInstRef& a2 : family) {
                if (a2 == a)
                    continue;
                const CInstRef t = c.Translate(a, a2);
                // A counterpart that is itself a module with a number is left out, so the lists
                // hold those that do not carry one yet.
                if (t.IsValid() && !(t.IsModule() && t.HasSyncId()))
                    (*syncCopies)[i].push_back(t);
            }
        }
    }
    return result;
}

// ==== Edit controls =============================================================================

CSchematicModifier::ControlCalls CSchematicModifier::SetControlCalls(const ControlCalls& calls) {
    // The former hooks are returned so that a caller can put them back later.
    const ControlCalls previous = Controls();
    Controls() = calls;
    return previous;
}

CInst* CSchematicModifier::OwnerOfControlId(int id) const {
    CInstCustom* shown = GetShownModuleRef().GetModule();
    // The search depends on a hook, and without it no control has an owner. Otherwise the first
    // component of the shown module that claims the id wins.
    if (!shown || !Controls().ownsControlId)
        return nullptr;
    for (int i = 0; i < shown->GetInstCount(); ++i)
        if (CInst* c = shown->GetContents()->GetInst(i); Controls().ownsControlId(c, id))
            return c;
    return nullptr;
}

void CSchematicModifier::OnChangeEdit(int id) {
    // No message for an id nobody claims: every keystroke in such a control would raise one.
    if (CInst* owner = OwnerOfControlId(id); owner && Controls().controlTextChanged)
        Controls().controlTextChanged(owner, id);
}
