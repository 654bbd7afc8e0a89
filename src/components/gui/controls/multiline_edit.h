// The Multi-line Edit component: a text edited in a real multi-line edit window over the
// component's body while the view shows its module; every change of the text is sent on.
#pragma once
#include <memory>

#include "model/inst.h"
#include "platform/ui/multiline_edit.h"

class CInstEditML : public CInst, public CWndEditMLOwner {
public:
    static constexpr UINT kWindowId = 1;

    using CInst::CInst;
    ~CInstEditML() override;
    using CInst::L2R_TriggerId;
    const char* GetRuntimeClassName() const override { return "CInstEditML"; }
    CString GetTypeName() override { return "Multi-line Edit"; }
    CString GetHelpText() override { return CString(); }

    // The view shows (AttachView) or leaves (DetachView) the component's module.
    void AttachView(IRuntimeView* view, float zoom, int scrollX, int scrollY) override;
    void DetachView() override;
    void SetPosition(int x, int y, float zoom) override;
    CInst* OffsetPosition(int dx, int dy, float zoom) override;
    void L2R_TriggerId(int id, int in) override;
    CString R2L_GetString(int id, int out, int flag) override;
    void LoadData(CArchive& ar, WORD version) override;
    void SaveData(CArchive& ar) override;
    void OnTextChanged(const CString& text) override;

    CString m_text;
    std::unique_ptr<CWndEditML> m_pWnd;
    // Expires with the component: a window update posted from a worker thread is then skipped.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    // The view's scroll offsets (pixels) when it last showed the window.
    int m_scrollX = 0;
    int m_scrollY = 0;

private:
    void Place(float zoom, int scrollX, int scrollY);
};
