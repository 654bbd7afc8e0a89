// The HTTP download kit over libcurl: a manager that keeps its downloads, each read on a thread
// of its own into a store, and tells of their end on the GUI thread through a window-less timer.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/cstring.h"

class FCHttpDownload;

// What the component asks of a finished (or running) download.
struct FCHttpResponseInfo {
    long statusCode = 0;       // 0 when no response came
    int64_t contentLength = 0; // 0 when the response gave none
    bool readOk = false;       // the reading ended without error
    bool timedOut = false;     // ended by the stall limit or the whole transfer's bound
    int64_t startPosition = 0;
};

// Limits of every download; tests shorten the times.
struct FCHttpLimits {
    long connectTimeoutSeconds = 15;
    long stallSeconds = 30;  // less than a byte a second for this long ends it
    long totalSeconds = 300; // the whole transfer, however steadily it trickles
    int64_t maxBodyBytes = 64ll * 1024 * 1024;
    long maxRedirects = 8;
};
FCHttpLimits& HttpDownloadLimits();

// True for an absolute http or https URL with a host; the only ones the kit fetches.
bool IsHttpUrl(const CString& url);

class FCHttpDownloadManager {
public:
    FCHttpDownloadManager();
    virtual ~FCHttpDownloadManager();
    FCHttpDownloadManager(const FCHttpDownloadManager&) = delete;
    FCHttpDownloadManager& operator=(const FCHttpDownloadManager&) = delete;

    // Every download is stopped (its thread joined) and deleted.
    void RemoveAllDownloads();
    // Starts a download on its own thread; extra headers are lines joined by "\r\n". Returns
    // its id (above 0).
    int AddDownload(const CString& url, const CString& userAgent, int64_t startPosition,
                    const CString& headers);
    // Null once the download is gone.
    FCHttpDownload* FindDownload(int id);
    // The bytes received since the last take; the download's store is emptied.
    std::vector<unsigned char> TakeReceived(FCHttpDownload* download);
    FCHttpResponseInfo GetResponseInfo(FCHttpDownload* download);
    int GetDownloadId(FCHttpDownload* download);

    // GUI thread: tells of every download that ended, then removes it. The kit's timer calls
    // it; tests call it directly.
    void PumpMessages();
    // The pump timer's id (0 while none runs).
    uintptr_t GetPumpTimerId() const { return m_pumpTimer; }

protected:
    virtual void OnDownloadFinished(FCHttpDownload* /*download*/) {}

private:
    std::map<int, std::unique_ptr<FCHttpDownload>> m_downloads;
    int m_nextId = 1;
    uintptr_t m_pumpTimer = 0;
};

// A window-less timer whose callback runs on the GUI thread.
class FCTimerNotify {
public:
    FCTimerNotify() = default;
    virtual ~FCTimerNotify();
    FCTimerNotify(const FCTimerNotify&) = delete;
    FCTimerNotify& operator=(const FCTimerNotify&) = delete;

    void TimerStart(unsigned periodMs);
    void TimerStop();
    uintptr_t GetTimerId() const { return m_timer; }
    // What the timer runs; tests call it to stand for an elapse.
    void Tick() { OnTimer(); }

protected:
    virtual void OnTimer() = 0;

private:
    uintptr_t m_timer = 0;
};
