/*
 * Holds the view state of the editing model: which module of the engine is shown, at what zoom and
 * scroll origin, and the path of modules that leads there. Zoom and origin are kept in the shown
 * module itself, so navigation reads them before the switch and hands them to the engine with the
 * new module. The module history is kept in step with an optional navigator, and the toolbar is
 * told of zoom changes. The coordinate helpers turn client pixels into content pixels by adding
 * the origin, and back by subtracting it.
 */
#include <algorithm>

#include "common/app_options.h"
#include "editor/model/schematic_modifier.h"
#include "editor/window/schematic_wnd.h"
#include "engine/synth.h"
#include "model/inst_custom.h"

namespace {

IRuntimeView* ViewOf(CSchematicWnd* wnd) {
    return wnd;
}

} // namespace

void CSchematicModifier::SetSynth(CSynth* synth) {
    m_pSynth = synth;
    m_selection.clear();
    RebuildModuleHistory();
}

CInstRef CSchematicModifier::GetShownModuleRef() const {
    return m_pSynth ? CInstRef(m_pSynth->m_pCurrentModule) : CInstRef();
}

CInstRef CSchematicModifier::GetRootModuleRef() const {
    return m_pSynth ? CInstRef(m_pSynth->m_pRootModule) : CInstRef();
}

bool CSchematicModifier::IsAtRootModule() const {
    return m_pSynth && m_pSynth->m_pCurrentModule == m_pSynth->m_pRootModule;
}

// Without a shown module the result is 0, which SetZoom never stores because its minimum is 1.
float CSchematicModifier::GetZoom() const {
    CInstCustom* shown = GetShownModuleRef().GetModule();
    return shown ? shown->GetZoom() : 0.0f;
}

// Zooms are whole numbers of at least 1: 12.5 becomes 13, while 0.3 rounds to 0 and is raised to
// 1.
void CSchematicModifier::SetZoom(float z) {
    if (CInstCustom* shown = GetShownModuleRef().GetModule())
        shown->SetZoom(float(std::max(RoundHalfUp(z), 1)));
}

gfx::PointF CSchematicModifier::GetViewOrigin() const {
    gfx::PointF p;
    if (CInstCustom* shown = GetShownModuleRef().GetModule())
        shown->GetViewOrigin(p.X, p.Y);
    return p;
}

void CSchematicModifier::SetViewOrigin(gfx::PointF p) {
    if (CInstCustom* shown = GetShownModuleRef().GetModule())
        shown->SetViewOrigin(float(RoundHalfUp(p.X)), float(RoundHalfUp(p.Y)));
}

// Stops at the top and left edges: an origin of 30 moved by -50 gives 0. The far side has no limit
// here.
void CSchematicModifier::ScrollBy(float dx, float dy) {
    const gfx::PointF o = GetViewOrigin();
    SetViewOrigin(gfx::PointF(std::max(o.X + dx, 0.0f), std::max(o.Y + dy, 0.0f)));
}

gfx::PointF CSchematicModifier::ClientToContent(POINT p) const {
    return ClientToContentF(gfx::PointF(float(p.x), float(p.y)));
}

// Content pixels already include the zoom, so just the origin matters: with origin (100, 40),
// client point (10, 10) is content point (110, 50).
gfx::PointF CSchematicModifier::ClientToContentF(gfx::PointF p) const {
    const gfx::PointF o = GetViewOrigin();
    return gfx::PointF(p.X + o.X, p.Y + o.Y);
}

gfx::RectF CSchematicModifier::ClientRectToContent(const RECT& r) const {
    const gfx::PointF o = GetViewOrigin();
    return gfx::RectF(float(r.left) + o.X, float(r.top) + o.Y, float(r.right - r.left),
                      float(r.bottom - r.top));
}

gfx::PointF CSchematicModifier::ContentToClient(gfx::PointF p) const {
    const gfx::PointF o = GetViewOrigin();
    return gfx::PointF(p.X - o.X, p.Y - o.Y);
}

gfx::RectF CSchematicModifier::ContentRectToClient(gfx::RectF r) const {
    const gfx::PointF o = GetViewOrigin();
    return gfx::RectF(r.X - o.X, r.Y - o.Y, r.Width, r.Height);
}

// Walks from the shown module up through its parents and inserts each at the front, so the
// outermost comes first and the shown module last. The navigator is set to that last entry.
void CSchematicModifier::RebuildModuleHistory() {
    m_moduleHistory.clear();
    if (!m_pSynth)
        return;
    for (CInstRef m = GetShownModuleRef(); m.IsValid(); m = m.GetParent())
        m_moduleHistory.insert(m_moduleHistory.begin(), m);
    if (m_pNavigator)
        m_pNavigator->SetHistory(m_moduleHistory, std::max(int(m_moduleHistory.size()) - 1, 0));
}

void CSchematicModifier::SetNavigator(INavigatorLink* nav) {
    if (nav == m_pNavigator)
        return;
    m_pNavigator = nav;
    if (!nav)
        return;
    nav->SetModel(this);
    // The shown module need not be the last entry, since GoToParentModule leaves the deeper ones
    // in place. If it is not listed, the index falls back to 0.
    const auto it = std::find(m_moduleHistory.begin(), m_moduleHistory.end(), GetShownModuleRef());
    const int index = it == m_moduleHistory.end() ? -1 : int(it - m_moduleHistory.begin());
    nav->SetHistory(m_moduleHistory, std::max(index, 0));
}

void CSchematicModifier::SetActiveToolbar(IZoomToolbarLink* bar) {
    if (bar == m_pActiveToolbar)
        return;
    m_pActiveToolbar = bar;
    if (!bar)
        return;
    bar->SetModel(this);
    bar->SetZoomRange(GetZoom(), 1, 200, 0.01f);
}

bool CSchematicModifier::EnterModule(CInstRef target) {
    if (!m_pSynth || !target.IsValid())
        return false;
    // Read before the switch: afterwards GetViewOrigin and GetZoom answer for the newly shown
    // module.
    const gfx::PointF o = GetViewOrigin();
    const float z = GetZoom();
    const int ox = RoundHalfUp(o.X), oy = RoundHalfUp(o.Y);
    if (target.IsModule())
        m_pSynth->ShowModule(target.GetModule(), ViewOf(m_pWnd), z, ox, oy);
    else if (target.IsReference())
        m_pSynth->EnterModule(target.m_pInst, ViewOf(m_pWnd), z, ox, oy);
    else
        return false;
    DeselectAll(false);
    SetViewOrigin(GetViewOrigin());
    if (!m_pNavigator) {
        RebuildModuleHistory();
        return true;
    }
    // The navigator settles what the history becomes, so the model copies it back. If entries
    // remain beyond the current one, the next is selected: with three entries and current index 1,
    // that is entry 2.
    m_pNavigator->Push(GetShownModuleRef(), true);
    m_moduleHistory = m_pNavigator->GetHistory();
    const int c = m_pNavigator->GetCurrentIndex();
    if (c < int(m_moduleHistory.size()) - 1)
        Select(m_moduleHistory[size_t(c + 1)], true);
    return true;
}

bool CSchematicModifier::GoToParentModule() {
    CInstRef shown = GetShownModuleRef();
    CInstRef parent = shown.GetParent();
    if (!m_pSynth || !parent.IsValid())
        return false;
    const gfx::PointF o = GetViewOrigin();
    m_pSynth->ShowModule(parent.GetModule(), ViewOf(m_pWnd), GetZoom(), RoundHalfUp(o.X), RoundHalfUp(o.Y));
    DeselectAll(false);
    // The module just left becomes the selection in its parent.
    Select(shown, true);
    if (m_pNavigator)
        m_pNavigator->Back(true);
    return true;
}

void CSchematicModifier::ShowHistoryEntry(unsigned index) {
    if (!m_pNavigator || index >= m_moduleHistory.size())
        return;
    const gfx::PointF o = GetViewOrigin();
    m_pSynth->ShowModule(m_moduleHistory[index].GetModule(), ViewOf(m_pWnd), GetZoom(), RoundHalfUp(o.X),
                         RoundHalfUp(o.Y));
    DeselectAll(true);
    if (index + 1 < m_moduleHistory.size())
        Select(m_moduleHistory[index + 1], true);
    if (m_pWnd)
        m_pWnd->RedrawNow();
    if (m_pActiveToolbar)
        m_pActiveToolbar->SetZoom(GetZoom());
}

void CSchematicModifier::ShowModule(CInstRef module) {
    if (!module.IsModule() || !m_pSynth || module == GetShownModuleRef())
        return;
    const gfx::PointF o = GetViewOrigin();
    m_pSynth->ShowModule(module.GetModule(), ViewOf(m_pWnd), GetZoom(), RoundHalfUp(o.X), RoundHalfUp(o.Y));
    // A module already on the path keeps the history and moves the navigator's position; one that
    // is not listed gets a history rebuilt from its parents.
    const auto found = std::find(m_moduleHistory.begin(), m_moduleHistory.end(), module);
    if (found == m_moduleHistory.end())
        RebuildModuleHistory();
    else if (m_pNavigator)
        m_pNavigator->GoTo(int(found - m_moduleHistory.begin()), true);
    m_selection.clear();
    if (m_pWnd)
        m_pWnd->RedrawNow();
}

void CSchematicModifier::ResetZoom() {
    SetZoom(GetAppOptions()->m_defaultZoom);
    // In panel view the zoom alone is reset; origin, toolbar and navigator stay as they are.
    if (m_pSynth && m_pSynth->m_bPanelView)
        return;
    SetViewOrigin(gfx::PointF(0, 0));
    if (m_pActiveToolbar)
        m_pActiveToolbar->SetZoom(GetZoom());
    RefreshNavigator(false);
}

// Unlike ResetZoom, this sets the origin in panel view too and skips just the toolbar and
// navigator there.
void CSchematicModifier::SetZoomAndOrigin(float x, float y, float zoom) {
    SetZoom(zoom);
    SetViewOrigin(gfx::PointF(x, y));
    if (m_pSynth && m_pSynth->m_bPanelView)
        return;
    if (m_pActiveToolbar)
        m_pActiveToolbar->SetZoom(GetZoom());
    RefreshNavigator(false);
}

void CSchematicModifier::SetZoomFromSlider(float zoom, bool updateToolbar) {
    // Must be read before SetZoom, as the window needs both zooms to keep its centre. The new one
    // is read back below because SetZoom rounds: 33.6 is stored as 34.
    const float old = GetZoom();
    SetZoom(std::max(zoom, 1.0f));
    // The window keeps its centre (schematic_wheel.cpp) unless the old zoom was below the
    // default zoom.
    if (m_pWnd && GetAppOptions()->m_defaultZoom <= old)
        m_pWnd->SetZoomKeepCentre(old, GetZoom());
    else if (m_pWnd)
        m_pWnd->RedrawNow();
    RefreshNavigator(false);
    if (updateToolbar && m_pActiveToolbar)
        m_pActiveToolbar->SetZoom(GetZoom());
}
