// Two small modal dialogs for components: the plug-in choice (a sorted list of the plug-in files
// of the "Plugins Folder") and the custom dialog whose client area a component draws and whose
// mouse input goes to that component.
#pragma once
#include "engine/runtime_view.h"
#include "platform/base/containers.h"
#include "platform/base/cstring.h"
#include "platform/base/win_types.h"
#include "platform/ui/wnd.h"

class CInst;
namespace gfx {
class Graphics;
} // namespace gfx

class CDlgVstSelect {
public:
    static constexpr int kTemplateId = 173;
    static constexpr int kListId = 1043;
    static constexpr int kRefreshId = 1044;

    CDlgVstSelect() = default;
    virtual ~CDlgVstSelect() = default;

    // Fills the list; TRUE.
    BOOL OnInitDialog();
    // Rereads the plug-in files (".so") of the folder, names without the extension, sorted.
    void OnRefresh();
    // The list's selection changed to index (-1: none).
    void OnListSelChange(int index);
    // The window; IDOK or IDCANCEL.
    int DoModal();

    CStringArray m_names; // what the list shows
    int m_selIndex = -1;
    CString m_selName;
    // The folder listed; empty: the "Plugins Folder".
    CString m_folder;
};

class CKvCustomDlg : public IInvalidatable {
public:
    static constexpr int kTemplateId = 179;
    static constexpr int kHandCursor = 104;

    CKvCustomDlg() = default;
    ~CKvCustomDlg() override = default;
    CKvCustomDlg(const CKvCustomDlg&) = delete;
    CKvCustomDlg& operator=(const CKvCustomDlg&) = delete;

    // The owner draws the client area: installed by the component class that owns such dialogs.
    using OwnerPainter = void (*)(CInst* owner, gfx::Graphics* g, int width, int height);
    static void SetOwnerPainter(OwnerPainter painter);

    void OnPaint(gfx::Graphics* g, int width, int height);
    // Pixel positions; each sends the owner a mouse record in grid units (pixels / 8).
    void OnLButtonDown(gfx::Graphics* g, int x, int y);
    void OnLButtonUp(gfx::Graphics* g, int x, int y);
    // True when the point is an active spot of the owner (the hand cursor shows).
    bool OnMouseMove(gfx::Graphics* g, int x, int y);
    // The window (client size in pixels); IDOK or IDCANCEL. Returns at once after EndDialog.
    int DoModal(int width = 400, int height = 300);
    // Ends the modal run with result; a run that has not started yet returns result at once.
    void EndDialog(int result);
    // Queues a repaint of the whole client area while the window is up.
    void InvalidateAll() override;
    bool IsOpen() const { return m_window != nullptr; }
    // The QDialog while the window is up (the parent of windows opened on the panel), else null.
    void* GetWidget() const { return m_window; }
    // The dialog as the parent of windows opened on the panel (an Edit Control's edit box),
    // null while the window is not up.
    CWnd* GetWnd() override { return m_window ? &m_parentWnd : nullptr; }

    BYTE m_bPressed = 0;
    CInst* m_pOwner = nullptr;

private:
    void Send(gfx::Graphics* g, int x, int y, int kind);

    void* m_window = nullptr; // the dialog window while DoModal runs
    CWnd m_parentWnd;         // stands for m_window
    int m_endResult = 0;      // set by EndDialog before the run
};
