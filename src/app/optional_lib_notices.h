// The notices an export shows when the module holds components that need optional libraries.
#pragma once
#include <functional>

#include "platform/base/win_types.h"

class CInstCustom;

extern BYTE g_hidePhidgetNotice; // the Phidgets notice is not to be shown again
extern BYTE g_hideOpenCvNotice;  // the OpenCV notice is not to be shown again

// The two notices: m_dontShow is the box not to be shown the notice again; OnOK takes it.
class CNoticeDlg {
public:
    virtual ~CNoticeDlg() = default;
    virtual const char* GetText() const = 0;
    // Shows the notice (through the runner) and, on OK, takes the box.
    int DoModal();
    virtual void OnOK() = 0;
    int m_dontShow = 0;
};
class CPhidgetDllDlg : public CNoticeDlg {
public:
    const char* GetText() const override;
    void OnOK() override;
};
class COpenCVDLLDlg : public CNoticeDlg {
public:
    const char* GetText() const override;
    void OnOK() override;
};

// Answers a notice as a user would (may tick m_dontShow); true for OK. The default shows the text
// through the message sink and leaves the box clear.
using NoticeRunner = std::function<bool(CNoticeDlg&)>;
NoticeRunner SetNoticeRunner(NoticeRunner runner);

// Walks module (depth first) and shows each notice at most once; true when one was shown or is
// hidden.
bool ShowOptionalDllNotices(CInstCustom* module);
