// HTTP Get: downloads the picture at a URL on a trigger and offers it as a bitmap.
#pragma once
#include <memory>
#include <vector>

#include "model/inst.h"
#include "platform/net/http_download.h"

namespace gfx {
class Bitmap;
}

class CInstHttpGet;

// Moves the received bytes of one download into the component's temporary file every 500 ms.
class CDownloadMonitor : public FCTimerNotify {
public:
    CDownloadMonitor(int downloadId, CInstHttpGet* inst);
    ~CDownloadMonitor() override;
    int GetDownloadId() const { return m_downloadId; }

protected:
    void OnTimer() override;

private:
    int m_downloadId;
    unsigned long long m_startTick;
    CInstHttpGet* m_pInst;
};

class CInstHttpGet : public CInst, public FCHttpDownloadManager {
public:
    CInstHttpGet(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstHttpGet() override;
    const char* GetRuntimeClassName() const override { return "CInstHttpGet"; }

    using CInst::L2R_TriggerId;
    void L2R_TriggerId(int id, int in) override;
    gfx::Bitmap* R2L_GetBitmap(int id, int out) override;
    CString R2L_GetString(int id, int out, int flag) override;
    CString GetTypeName() override { return "HTTP Get"; }
    CString GetHelpText() override { return "Gets a bitmap image from an IP CCTV camera"; }

    void StartDownload();
    // Moves the download's received bytes to the end of the temporary file.
    void AppendReceived(FCHttpDownload* download);
    void ReleaseMonitor();
    void DecodeImage();

    // For tests: the monitor in use (null when none) and the temporary file.
    CDownloadMonitor* GetMonitor() const { return m_pMonitor.get(); }
    const CString& GetTempFileName() const { return m_tempFile; }
    bool IsBusy() const { return m_busy != 0; }

    static const char* const kUserAgent;
    static const char* const kExtraHeaders;

protected:
    void OnDownloadFinished(FCHttpDownload* download) override;

private:
    void Log(const CString& text);
    // Makes the temporary file once; its descriptor is kept, so its name is never opened again.
    bool OpenTempFile();

    CString m_tempFile;
    int m_tempFd = -1;
    // Received bytes of the running download did not all reach the temporary file.
    bool m_writeFailed = false;
    std::unique_ptr<CDownloadMonitor> m_pMonitor;
    std::unique_ptr<gfx::Bitmap> m_pBitmap;
    std::vector<BYTE> m_downloaded;
    BYTE m_busy = 0;
    CString m_log;
};

// The decode step alone: the bitmap the bytes make, null when they make none.
std::unique_ptr<gfx::Bitmap> DecodeDownloadedImage(const BYTE* data, size_t size);
