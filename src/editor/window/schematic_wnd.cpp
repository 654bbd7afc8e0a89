#include "editor/window/schematic_wnd.h"
#include "editor/window/toolbox_drag_image.h"

#include "common/build_mode.h"
#include "engine/synth.h"
#include "model/model_services.h"
#include "platform/gfx/graphics.h"

namespace {

// Links ask whether the engine's window draws on white (the plain view).
bool IsWhiteBackground(CSynth* synth) {
    auto* wnd = synth ? dynamic_cast<CSchematicWnd*>(synth->m_pView) : nullptr;
    return wnd && wnd->m_bPlainView;
}

} // namespace

CSchematicWnd::CSchematicWnd() : m_modifier(this) {
    GetModelServices().isWhiteBackground = &IsWhiteBackground;
    m_toolTip.SetShowTime(60000);
    // The frozen-link tip of the link hover.
    m_linkTooltip = [this](const char* text, const RECT& tool) {
        if (text)
            m_toolTip.Show(CString(text), tool);
        else
            m_toolTip.Hide();
    };
}

CSchematicWnd::~CSchematicWnd() {
    if (m_pToolboxSource)
        m_pToolboxSource->SetSchematicWnd(nullptr);
    ForgetFocus();
    CSynth* synth = m_modifier.GetSynth();
    if (!g_isExported)
        ClearUndoLocked();
    if (synth && synth->m_pView == this)
        synth->m_pView = nullptr;
    delete m_pPanSnapshot;
    m_pPanSnapshot = nullptr;
    delete m_pDragImage;
    for (ModifierAction* a : m_pendingActions)
        delete a;
    for (ModifierAction* a : m_waitingRecords)
        delete a;
    DestroyWindow();
}

void CSchematicWnd::SetSynth(CSynth* synth) {
    if (CSynth* old = m_modifier.GetSynth(); old && old->m_pView == this)
        old->m_pView = nullptr;
    m_modifier.SetSynth(synth);
    if (synth)
        synth->m_pView = this;
    m_backBuffer.Release();
    m_contentBuffer.Release();
}

void CSchematicWnd::ClearUndoLocked() {
    CSynth* synth = m_modifier.GetSynth();
    if (!synth) {
        m_undoStack.Clear();
        return;
    }
    // Not as if the engine closed: a module taken out runs on until it is destroyed here, and
    // its components have the programs emitted again without them before they free what the
    // compiled code addresses.
    synth->Lock();
    m_undoStack.Clear();
    synth->Unlock();
}

void CSchematicWnd::ResetState() {
    ClearUndoLocked();
    for (ModifierAction* a : m_waitingRecords)
        delete a;
    m_waitingRecords.clear();
    if (m_bDraggingSelection || m_pDragImage || !m_pendingActions.empty())
        EndSelectionDrag();
    CancelLinkProposals();
    m_bDragOut = 0;
    m_bDragParked = 0;
    m_bLButtonDown = 0;
    m_bSnapToGrid = 1;
    m_nHoverBarItem = -1;
    ResetHoverState(); // schematic_hover.cpp
    m_bRubberBand = m_bMakingLink = 0;
    m_bLinkTargetValid = 1;
    m_bDragOut = m_bResizing = 0;
    m_nCursorId = 0;
    m_nLinkTimer = 0;
    m_bDragParked = m_bPanSnapshot = m_bDraggingSelection = 0;
    m_bQueueLinks = 1;
    m_bLinkHover = m_bPanning = m_bDraggingLinkPoint = m_bComponentCapture = m_bLabelHover = 0;
    m_bPanelDrag = m_bPanelRubberBand = m_bKeyNudge = 0;
    m_bPanelNoMoveYet = 1;
    m_bPanelMoving = m_bPanelEdgeDrag = 0;
    m_bBarClickArmed = 1;
    m_bBarCommandRan = m_bHover = 0;
    m_pfnMenuCallback = nullptr;
    m_pMenuCallbackInst = nullptr;
    m_bHoldComponentRedraws = m_bPanelResizeObject = m_bPaintAlways = m_bContextMenuOpen = 0;
    m_bSyncPainter = 0;
    m_cpuTimer = 0;
    m_bReplayedClick = m_bCaptureClickEnded = m_bReadOnly = 0;
    // A snapshot still held is freed, not just forgotten.
    delete m_pPanSnapshot;
    m_pPanSnapshot = nullptr;
    m_bPlainView = 0;
    m_bSchematicEditable = 1;
    m_rcRubberBand = RECT{};
    m_captureRef = m_labelRef = m_hoverRef = m_syncPainterSource = CInstRef();
    m_savedSelection.clear();
    m_dragItems.clear();
    m_bPanelEditable = 1;
    // The panel editing model and its gesture's start values (panel_edit.cpp).
    ResetPanelEdit();
    m_panelEdge = -1;
    m_bPanelLiveSnap = 1;
}

void CSchematicWnd::SetMenuCallback(MenuCallback fn, CInst* inst) {
    m_pfnMenuCallback = fn;
    m_pMenuCallbackInst = inst;
    m_bLButtonDown = 0;
    m_bComponentCapture = 0;
    m_captureRef = CInstRef();
    ReleaseCapture();
}

LRESULT CSchematicWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Edit notifications and the panel edit controls' changes (schematic_notify.cpp).
    if (message == WM_NOTIFY && OnNotify(wParam, lParam))
        return TRUE;
    if (message == WM_COMMAND && (wParam >> 16) == 768 && (wParam & 0xFFFF) >= 1024 && (wParam & 0xFFFF) <= 6024) {
        OnEditChange(UINT(wParam & 0xFFFF));
        return 0;
    }
    // The front-panel item stacking commands (panel_edit.cpp).
    if (message == WM_COMMAND && HIWORD(DWORD(wParam)) == 0 && OnPanelItemCommand(LOWORD(DWORD(wParam))))
        return 0;
    // The link menu's commands (link_hover.cpp).
    if (message == WM_COMMAND && HIWORD(DWORD(wParam)) == 0 && OnLinkCommand(LOWORD(DWORD(wParam))))
        return 0;
    // The context menu's commands (schematic_menus.cpp).
    if (message == WM_COMMAND && HIWORD(DWORD(wParam)) == 0 && OnContextCommand(LOWORD(DWORD(wParam))))
        return 0;
    if (message != WM_COMMAND || !m_pfnMenuCallback || !m_pMenuCallbackInst)
        return CWnd::WindowProc(message, wParam, lParam);
    const LRESULT result = CWnd::WindowProc(message, wParam, lParam);
    MenuCallback fn = m_pfnMenuCallback;
    CInst* inst = m_pMenuCallbackInst;
    m_pfnMenuCallback = nullptr;
    m_pMenuCallbackInst = nullptr;
    fn(inst, int(wParam) - 64000);
    return result;
}
