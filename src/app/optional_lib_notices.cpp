/*
 * Finds out which optional libraries a module's components need and tells the user about them. The
 * walk enters nested modules and carries one bit mask of settled notices, seeded from the two hide
 * flags. Each accepted notice writes its own flag back, which the next call then reads.
 */
#include "app/optional_lib_notices.h"

#include "model/inst_custom.h"
#include "platform/base/message_sink.h"

BYTE g_hidePhidgetNotice = 0;
BYTE g_hideOpenCvNotice = 0;

namespace {

NoticeRunner g_runner;

constexpr int kOpenCv = 1;
constexpr int kPhidget = 2;

// Returns true once both notices are dealt with, which ends the walk.
bool Walk(CInstCustom* module, int& s) {
    CInstCustomContents* contents = module->GetContents();
    for (int i = 0; contents && i < contents->GetInstCount(); ++i) {
        // The mask is shared through the recursion: an image device makes it 1, a board found
        // later in a nested module makes it 3, and the callers then stop as well.
        if (s >= 3)
            return true;
        CInst* c = contents->GetInst(i);
        if (c->IsModule()) {
            if (Walk(static_cast<CInstCustom*>(c), s))
                return true;
            continue;
        }
        if (!(s & kOpenCv) && c->IsImageDevice()) {
            COpenCVDLLDlg dlg;
            dlg.DoModal();
            // Settled even if the notice was cancelled. Adding equals setting the bit, since the
            // test above found it clear.
            s += kOpenCv;
        }
        if (!(s & kPhidget) && c->IsHardwareBoard()) {
            CPhidgetDllDlg dlg;
            dlg.DoModal();
            s += kPhidget;
        }
    }
    return s >= 3;
}

} // namespace

int CNoticeDlg::DoModal() {
    bool ok;
    if (g_runner) {
        ok = g_runner(*this);
    } else {
        AfxMessageBox(GetText(), MB_OK | MB_ICONINFORMATION);
        ok = true;
    }
    // Cancelling skips OnOK, so the hide flag keeps its value.
    if (!ok)
        return IDCANCEL;
    OnOK();
    return IDOK;
}

const char* CPhidgetDllDlg::GetText() const {
    return "This module contains Phidgets components. The exported application needs the Phidgets "
           "library (libphidget21.so.0) installed on the computer it runs on.";
}

void CPhidgetDllDlg::OnOK() {
    g_hidePhidgetNotice = m_dontShow == 1;
}

const char* COpenCVDLLDlg::GetText() const {
    return "This module contains Image Processing components. The exported application needs the "
           "OpenCV libraries installed on the computer it runs on.";
}

void COpenCVDLLDlg::OnOK() {
    g_hideOpenCvNotice = m_dontShow == 1;
}

// Returns the previous runner so that a caller can restore it; an empty runner brings back the
// message box.
NoticeRunner SetNoticeRunner(NoticeRunner runner) {
    std::swap(runner, g_runner);
    return runner;
}

bool ShowOptionalDllNotices(CInstCustom* module) {
    int s = 0;
    if (g_hideOpenCvNotice)
        s += kOpenCv;
    if (g_hidePhidgetNotice)
        s += kPhidget;
    if (s < 3 && module)
        Walk(module, s);
    return s > 0;
}
