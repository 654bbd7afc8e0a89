// Status texts, module-box tooltips and the CPU readout of the schematic window.
#include <algorithm>

#include "editor/window/editor_resources.h"
#include "editor/window/schematic_wnd.h"
#include "editor/window/status_bar.h"
#include "engine/synth.h"

namespace {

// The host's event that carries a status text (a CString*).
constexpr int kHostStatusTextEvent = 11;

RECT Rounded(const gfx::RectF& r) {
    return RECT{LONG(r.X + 0.5f), LONG(r.Y + 0.5f), LONG(r.GetRight() + 0.5f), LONG(r.GetBottom() + 0.5f)};
}

// Compares whole client pixels exactly, so a scroll, zoom or resize that shifts the module box by
// one pixel already counts as another place for the tooltip.
bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

} // namespace

// With a status bar, the painter's text overrides whatever is passed while the painter is on, and
// an empty text becomes the ready prompt. Without one, the text goes to the host unchanged, empty
// or not, and is dropped if there is no engine, callback or user data.
void CSchematicWnd::SetStatusText(const CString& text) {
    if (m_pStatusBar) {
        CString shown = text;
        if (m_bSyncPainter)
            shown = kSyncPainterText;
        else if (shown.IsEmpty())
            LoadEditorString(kReadyStringId, shown);
        m_pStatusBar->SetWindowText(shown);
        return;
    }
    CSynth* synth = m_modifier.GetSynth();
    if (synth && synth->m_hostCallback && synth->m_hostUserData) {
        // The callback gets a non-const pointer, so it is given a local copy; that copy lives only
        // until the call returns.
        CString copy = text;
        synth->m_hostCallback(synth->m_hostUserData, kHostStatusTextEvent, &copy);
    }
}

// An id of 0 or a string that fails to load passes on an empty text, which a status bar shows as
// the ready prompt.
void CSchematicWnd::SetStatusTextById(UINT stringId) {
    CString text;
    if (stringId != 0 && LoadEditorString(stringId, text)) {
        // The prompt; a tooltip may follow a line feed.
        const int lf = text.Find('\n');
        if (lf >= 0)
            text = text.Left(lf);
    }
    SetStatusText(text);
}

void CSchematicWnd::UpdateModuleTooltip(int x, int y) {
    if (m_modifier.IsFrontPanelMode())
        return;
    // A parked selection drag counts as idle, so module tips can appear during it; the other
    // gestures listed here suppress them.
    const bool idle = m_nHoverBarItem == -1 && !m_bLinkHover && (!m_bDraggingSelection || m_bDragParked) &&
                      !m_bResizing && !m_bMakingLink && !m_bRubberBand && !m_bDraggingLinkPoint && !m_bPanelDrag &&
                      !m_bKeyNudge && !m_bPanelRubberBand;
    if (!idle) {
        // The action bar's tip and a frozen link's explanation stay.
        if (m_nHoverBarItem != -1)
            return;
        m_bModuleTipShown = 0;
        // The link is checked to be live before it is asked whether it is frozen, since an edit or
        // undo may have removed it.
        if (!(m_bLinkHover && IsEditLinkLive() && m_editLink.IsFrozen()))
            m_toolTip.Activate(false);
        return;
    }

    const gfx::PointF c = ContentPoint(POINT{x, y});
    const float z = m_modifier.GetZoom();
    const CInstRef hit = HitAt(c);
    // MouseClick is the test by which OnLButtonDblClk hands a click to the component itself; such
    // spots get no module tip.
    if (!hit.IsValid() || IsPanelOpenForEditing(hit) || hit.MouseClick(c.X, c.Y, z)) {
        m_bModuleTipShown = 0;
        m_toolTip.Activate(false);
        return;
    }
    CString tip;
    RECT tool;
    if (hit.HitTestPropertiesButton(c.X, c.Y, z)) {
        const gfx::RectF box = hit.GetRect(z);
        // The button's square in content pixels: at zoom 10, a box ending at (200, 100) gives 170
        // to 190 across and 80 to 100 down.
        tool = Rounded(m_modifier.ContentRectToClient(
            gfx::RectF(box.GetRight() - 3 * z, box.GetBottom() - 2 * z, 2 * z, 2 * z)));
        if (hit.IsGuiStartProperties()) {
            tip = "Hide Module Properties";
            SetStatusText(CString("Click to hide the module properties"));
        } else {
            tip = "Show Module Properties";
            SetStatusText(CString("Click to show the module properties, CTRL + click to pin properties open"));
        }
    } else {
        tip = hit.GetTooltipText();
        tool = Rounded(m_modifier.ContentRectToClient(hit.GetRect(z)));
    }
    // The same tip over the same place keeps its timers: moves inside it do not restart it.
    const CKvToolTipCtrl& shown = m_toolTip.m_tip;
    // The flag alone is not enough: action-bar and link tips use the same control and can replace
    // the text while it stays set.
    if (!(m_bModuleTipShown && shown.m_bActive && shown.m_strText == tip && SameRect(shown.m_rcTool, tool)))
        m_toolTip.Show(tip, tool);
    m_bModuleTipShown = 1;
}

// Readings are capped at 100, so 130 shows as "CPU = 100.0%".
void CSchematicWnd::ShowCpuLoad(float percent) {
    if (!m_pStatusBar)
        return;
    CString text;
    // Not measured (below 0, or not a number): an empty pane.
    if (percent >= 0.0f)
        text.Format("CPU = %.1f%%", double(std::min(percent, 100.0f)));
    m_pStatusBar->SetPaneText(kCpuPane, text, true);
}
