/*
 * Keeps one text and mirrors it in an edit window that exists between AttachView and DetachView.
 * Typing arrives through OnTextChanged, which stores the text and fires output 0; a wave at an
 * input pulls a new text and hands it to the window. The component owns the text, so it outlasts
 * the window.
 */
#include "components/gui/controls/multiline_edit.h"

#include "engine/runtime_view.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "platform/base/archive.h"
#include "platform/ui/application.h"

CInstEditML::~CInstEditML() {
    if (m_pWnd)
        m_pWnd->m_pOwner = nullptr;
}

void CInstEditML::Place(float zoom, int scrollX, int scrollY) {
    if (!m_pWnd)
        return;
    // The window sits 2 units inside the component: with m_x 10, zoom 2 and scrollX 5 its left
    // edge is 2 * 12 - 5 = 19, and it is 64 pixels wide.
    m_pWnd->MoveWindow(int(zoom * float(m_x + 2)) - scrollX, int(zoom * float(m_y + 2)) - scrollY,
                       int(zoom * 32.0f), int(zoom * 38.0f));
}

void CInstEditML::AttachView(IRuntimeView* view, float zoom, int scrollX, int scrollY) {
    CWnd* parent = view ? view->GetWnd() : nullptr;
    if (!parent)
        return;
    if (!m_pWnd) {
        auto wnd = std::make_unique<CWndEditML>(this);
        if (!wnd->Create(parent, kWindowId))
            return;
        // Stored after Create has succeeded, so a non-null m_pWnd means a created window.
        m_pWnd = std::move(wnd);
    }
    m_scrollX = scrollX;
    m_scrollY = scrollY;
    Place(zoom, scrollX, scrollY);
    m_pWnd->ShowWindow(true);
    m_pWnd->SetWindowText(m_text);
}

void CInstEditML::DetachView() {
    if (!m_pWnd)
        return;
    m_pWnd->m_pOwner = nullptr;
    m_pWnd.reset();
}

void CInstEditML::SetPosition(int x, int y, float zoom) {
    CInst::SetPosition(x, y, zoom);
    if (!m_pWnd)
        return;
    Place(zoom, m_scrollX, m_scrollY);
}

CInst* CInstEditML::OffsetPosition(int dx, int dy, float zoom) {
    CInst::OffsetPosition(dx, dy, zoom);
    if (m_pWnd) {
        const RECT r = m_pWnd->GetWindowRect();
        m_pWnd->MoveWindow(r.left + int(zoom * float(dx)), r.top + int(zoom * float(dy)), r.right - r.left,
                           r.bottom - r.top);
    }
    return this;
}

void CInstEditML::OnTextChanged(const CString& text) {
    // Stored before the output fires, because a receiver pulls the text back through
    // R2L_GetString.
    m_text = text;
    if (GetOutputCount() > 0)
        GetOutput(0)->L2R_TriggerId(NextTriggerId());
}

void CInstEditML::L2R_TriggerId(int, int) {
    const int id = NextTriggerId();
    if (GetInputCount() > 0)
        m_text = GetInput(0)->R2L_GetString(id);
    // The window lives on the GUI thread; a wave from another thread hands the text there.
    RunOnGuiThread(m_alive, [this, text = m_text] {
        // Tested when the update runs, since the view may have been detached after it was posted.
        if (m_pWnd)
            m_pWnd->SetWindowText(text);
    });
}

CString CInstEditML::R2L_GetString(int, int, int) {
    return m_text;
}

void CInstEditML::SaveData(CArchive& ar) {
    ar << m_text;
}

void CInstEditML::LoadData(CArchive& ar, WORD) {
    ar >> m_text;
}
