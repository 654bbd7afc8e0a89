/*
 * Keeps the ordered list of selected components and answers questions about it: what lies under a
 * point or in a rectangle, what area the selection covers and which links touch it. Mouse
 * selection runs from HitTestInstance or GetInstancesInRect through DeselectAll, unless the old
 * selection is kept, to Select or ToggleSelected. Coordinates are content pixels at the shown
 * module's zoom, which is read again for each query. Without an engine or a shown module, the
 * searches find nothing.
 */
#include "editor/model/schematic_modifier.h"

#include <algorithm>

#include "common/app_options.h"
#include "common/build_mode.h"
#include "editor/refs/ref_sets.h"
#include "editor/window/schematic_wnd.h"
#include "engine/synth.h"
#include "model/inst.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/link.h"
#include "platform/ui/keyboard.h"

namespace {

bool ControlKeyDown() {
    return ui::GetKeyState(VK_CONTROL) < 0;
}

// An empty rectangle is not ignored: one at (0, 0) joined with (10, 10, 5, 5) gives (0, 0, 15,
// 15), so callers leave empty ones out.
gfx::RectF Union(const gfx::RectF& a, const gfx::RectF& b) {
    const float l = std::min(a.X, b.X), t = std::min(a.Y, b.Y);
    const float r = std::max(a.GetRight(), b.GetRight()), bt = std::max(a.GetBottom(), b.GetBottom());
    return gfx::RectF(l, t, r - l, bt - t);
}

// The comparisons are strict: 0..10 and 10..20 merely touch and do not overlap, nor does a
// rectangle without width or height. Encloses, by contrast, accepts shared edges.
bool Overlaps(const gfx::RectF& a, const gfx::RectF& b) {
    return std::min(a.GetRight(), b.GetRight()) > std::max(a.X, b.X) &&
           std::min(a.GetBottom(), b.GetBottom()) > std::max(a.Y, b.Y);
}

bool Encloses(const gfx::RectF& outer, const gfx::RectF& inner) {
    return inner.X >= outer.X && inner.Y >= outer.Y && inner.GetRight() <= outer.GetRight() &&
           inner.GetBottom() <= outer.GetBottom();
}

} // namespace

bool (*CSchematicModifier::s_isControlDown)() = &ControlKeyDown;

// ==== Selection =================================================================================

bool CSchematicModifier::IsSelected(CInstRef ref) const {
    return std::find(m_selection.begin(), m_selection.end(), ref) != m_selection.end();
}

// Lists a component at most once and appends new ones, so the latest selected is last. Selecting a
// listed component again does not move it.
void CSchematicModifier::Select(CInstRef ref, bool select) {
    auto it = std::find(m_selection.begin(), m_selection.end(), ref);
    if (select && it == m_selection.end())
        m_selection.push_back(ref);
    else if (!select && it != m_selection.end())
        m_selection.erase(it);
}

void CSchematicModifier::ToggleSelected(CInstRef ref) {
    Select(ref, !IsSelected(ref));
}

void CSchematicModifier::DeselectAll(bool autoClose) {
    // The flag is up while the properties close. CloseProperties must not change m_selection,
    // since the loop is walking it. Components with flag 0 set keep their properties open.
    m_bPlainDraw = 1;
    if (autoClose && m_pSynth && GetAppOptions()->m_autoCloseProperties)
        for (const CInstRef& r : m_selection)
            if (r.IsGuiStartProperties() && !r.IsFlag0Set())
                CloseProperties(r);
    m_bPlainDraw = 0;
    m_selection.clear();
    // The window's front-panel editing ends with the selection.
    if (m_pWnd)
        m_pWnd->ResetPanelEdit();
}

void CSchematicModifier::SelectAll() {
    m_selection.clear();
    CInstCustom* shown = GetShownModuleRef().GetModule();
    if (!shown)
        return;
    for (int i = 0; i < shown->GetInstCount(); ++i)
        m_selection.emplace_back(shown->GetContents()->GetInst(i));
}

// Appends to out without emptying it first; the return value counts the selection, not the array.
int CSchematicModifier::GetSelectedInstances(CPtrArray* out) const {
    for (const CInstRef& r : m_selection)
        out->Add(r.m_pInst);
    return int(m_selection.size());
}

bool CSchematicModifier::IsModuleSelected() const {
    return std::any_of(m_selection.begin(), m_selection.end(),
                       [](const CInstRef& r) { return r.IsModule(); });
}

// True for an empty selection, where IsModuleSelected is false.
bool CSchematicModifier::AreAllSelectedModules() const {
    return std::all_of(m_selection.begin(), m_selection.end(),
                       [](const CInstRef& r) { return r.IsModule(); });
}

bool CSchematicModifier::IsFrontPanelMode() const {
    return m_pSynth && (g_isExported || m_pSynth->m_bPanelView);
}

// ==== Hit tests =================================================================================

bool CSchematicModifier::HitTestInstance(int x, int y, CInstRef* out) const {
    CInstCustom* shown = GetShownModuleRef().GetModule();
    if (!m_pSynth || !shown)
        return false;
    const float z = GetZoom();
    const bool panel = IsFrontPanelMode();
    CWnd* window = m_pWnd;
    auto matches = [&](const CInstRef& c) {
        // In front-panel mode the body of a non-module does not count, but its caption still can.
        // An unnamed component's caption is tested just while Ctrl is held.
        if (c.GetRect(z).Contains(float(x), float(y)) && (!panel || c.IsModule()))
            return true;
        if (!c.GetName().IsEmpty() || s_isControlDown())
            return c.HitTestCaption(window, float(x), float(y), z);
        return false;
    };
    // Selected components go first, latest selected before earlier ones, so a selected component
    // wins over an unselected one that overlaps it. The second loop then tries the contents from
    // last to first. On a miss, out is left untouched.
    for (auto it = m_selection.rbegin(); it != m_selection.rend(); ++it)
        if (it->IsValid() && matches(*it)) {
            *out = *it;
            return true;
        }
    for (int i = shown->GetInstCount() - 1; i >= 0; --i) {
        CInstRef c(shown->GetContents()->GetInst(i));
        if (c.IsValid() && matches(c)) {
            *out = c;
            return true;
        }
    }
    return false;
}

bool CSchematicModifier::SelectAt(int x, int y, bool toggle) {
    CInstRef hit;
    if (!HitTestInstance(x, y, &hit))
        return false;
    if (toggle) {
        ToggleSelected(hit);
    } else {
        // A plain click on one of several selected components leaves just that one selected.
        DeselectAll(true);
        Select(hit, true);
    }
    return true;
}

std::vector<CInstRef> CSchematicModifier::GetInstancesInRect(gfx::RectF rect, bool enclosed) const {
    std::vector<CInstRef> found;
    CInstCustom* shown = GetShownModuleRef().GetModule();
    if (!m_pSynth || !shown)
        return found;
    const float z = GetZoom();
    for (int i = 0; i < shown->GetInstCount(); ++i) {
        CInstRef c(shown->GetContents()->GetInst(i));
        const gfx::RectF r = c.GetRect(z);
        if (enclosed ? Encloses(rect, r) : Overlaps(rect, r))
            found.push_back(c);
    }
    return found;
}

// With keep, listed components that are already selected drop out. Without it the selection is
// empty by the time of the loop, so toggling selects, though a component listed twice would end up
// deselected. The list must not be m_selection itself, which DeselectAll clears.
void CSchematicModifier::SelectInstances(const std::vector<CInstRef>& list, bool keep) {
    if (!keep)
        DeselectAll(true);
    for (const CInstRef& r : list)
        ToggleSelected(r);
}

// The rectangle needs left <= right and top <= bottom: a reversed one matches nothing, and without
// keep the old selection is cleared all the same.
void CSchematicModifier::SelectInRectEnclosed(const RECT& r, bool keep) {
    SelectInstances(
        GetInstancesInRect(
            gfx::RectF(float(r.left), float(r.top), float(r.right - r.left), float(r.bottom - r.top)), true),
        keep);
}

void CSchematicModifier::SelectInRectTouching(const RECT& r, bool keep) {
    SelectInstances(
        GetInstancesInRect(
            gfx::RectF(float(r.left), float(r.top), float(r.right - r.left), float(r.bottom - r.top)), false),
        keep);
}

// ==== Areas and links ===========================================================================

gfx::RectF CSchematicModifier::GetInstancesArea(const std::vector<CInstRef>& list, bool withLinks,
                                                bool withLabels) const {
    if (list.empty())
        return {};
    const float z = GetZoom();
    // Starts from the first component, because Union would stretch an empty start rectangle to the
    // origin.
    gfx::RectF area = list.front().GetRect(z);
    for (size_t i = 1; i < list.size(); ++i)
        area = Union(area, list[i].GetRect(z));
    if (withLabels)
        for (const CInstRef& r : list)
            if (!r.GetName().IsEmpty())
                area = Union(area, r.GetCaptionRect(m_pWnd, z));
    if (withLinks) {
        for (const CLinkRef& l : CollectInternalLinks(list))
            area = Union(area, l.GetBounds(z));
    }
    return area;
}

gfx::RectF CSchematicModifier::GetSelectionArea(bool withLinks) const {
    return GetInstancesArea(m_selection, withLinks, false);
}

gfx::RectF CSchematicModifier::GetSelectionRedrawArea(bool withLinks) const {
    if (m_selection.empty())
        return {};
    const float z = GetZoom();
    gfx::RectF a = GetInstancesArea(m_selection, true, true);
    const gfx::RectF b = GetInstancesArea(m_selection, true, false);
    // The bar is requested with the left edge and width of the area without captions, but at the
    // bottom of the area with them.
    gfx::RectF bar = GetActionBarRect(gfx::RectF(b.X, a.GetBottom(), b.Width, 0));
    if (!bar.IsEmptyArea()) {
        bar.Height += 1;
        a = Union(a, bar);
    }
    // These include links that lead from the selection to unselected components.
    if (withLinks)
        for (const CLinkRef& l : GetSelectedLinks())
            a = Union(a, l.GetBounds(z));
    if (m_selection.size() == 1) {
        constexpr float kEpsilon = 1.1920929e-7f;
        for (const gfx::RectF& labels : {GetInputLabelsArea(), GetOutputLabelsArea()})
            if (labels.Width > kEpsilon && labels.Height > kEpsilon)
                a = Union(a, labels);
    }
    // The margin grows with the zoom. At zoom 20 the last two steps add 10 to the width and 5 to
    // the height, on the right and bottom sides alone.
    a.Inflate(z / 4, z / 4);
    a.Width += z / 2;
    a.Height += z / 4;
    return a;
}

// A link between two selected components is met from both of its ends, so add drops repeats.
std::vector<CLinkRef> CSchematicModifier::GetSelectedLinks() const {
    std::vector<CLinkRef> links;
    auto add = [&links](CLink* link) {
        if (link && std::find(links.begin(), links.end(), CLinkRef(link)) == links.end())
            links.emplace_back(link);
    };
    for (const CInstRef& r : m_selection) {
        if (!r.m_pInst)
            continue;
        for (int i = 0; i < r.m_pInst->GetInputCount(); ++i)
            if (CInstInput* in = r.m_pInst->GetInput(i))
                for (int k = 0; k < in->GetLinkCount(); ++k)
                    add(in->GetLink(k));
        for (int o = 0; o < r.m_pInst->GetOutputCount(); ++o)
            if (CInstOutput* out = r.m_pInst->GetOutput(o))
                for (int k = 0; k < out->GetLinkCount(); ++k)
                    add(out->GetLink(k));
    }
    return links;
}

// Reads the link list of the contents instead of walking pins, so a link is not met once from each
// end as in GetSelectedLinks.
std::vector<CLinkRef> CSchematicModifier::GetAllLinks() const {
    std::vector<CLinkRef> links;
    CInstCustom* shown = GetShownModuleRef().GetModule();
    if (!m_pSynth || !shown)
        return links;
    for (int i = 0; i < shown->GetContents()->GetLinkCount(); ++i)
        links.emplace_back(shown->GetContents()->GetLink(i));
    return links;
}
