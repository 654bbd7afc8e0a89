/*
 * Fetches http and https URLs with libcurl, one thread for each download, and reports their end on
 * the thread that runs the timers. AddDownload starts the thread and, if needed, a shared pump
 * timer; Write collects bytes under the download's mutex until Take removes them. When Run has
 * stored the result it sets m_done, which PumpMessages polls to call OnDownloadFinished and then
 * delete the download. The same timer scheme, an id looked up in a map, serves FCTimerNotify.
 */
#include "platform/net/http_download.h"

#include <curl/curl.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/ui/thread_timer.h"

namespace {

constexpr unsigned kPumpPeriodMs = 50;

// The timer procedure receives an id but no object pointer, hence this map. It has no lock, so
// starting, stopping and ticking belong on one thread.
std::map<UINT_PTR, FCTimerNotify*>& Notifiers() {
    static std::map<UINT_PTR, FCTimerNotify*> notifiers;
    return notifiers;
}

void NotifyProc(void*, UINT, UINT_PTR id, DWORD) {
    auto it = Notifiers().find(id);
    if (it != Notifiers().end())
        it->second->Tick();
}

std::map<UINT_PTR, FCHttpDownloadManager*>& Managers() {
    static std::map<UINT_PTR, FCHttpDownloadManager*> managers;
    return managers;
}

void PumpProc(void*, UINT, UINT_PTR id, DWORD) {
    auto it = Managers().find(id);
    // An id whose manager has already removed itself is ignored.
    if (it != Managers().end())
        it->second->PumpMessages();
}

// Several download threads can arrive here together; call_once makes the others wait until the
// set-up is complete.
void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

FCHttpLimits& HttpDownloadLimits() {
    static FCHttpLimits limits;
    return limits;
}

bool IsHttpUrl(const CString& url) {
    CURLU* u = curl_url();
    if (!u)
        return false;
    bool ok = false;
    if (curl_url_set(u, CURLUPART_URL, url.GetString(), 0) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK && host && *host) {
            const std::string s(scheme);
            ok = s == "http" || s == "https";
        }
        // Either pointer may still be null here, which curl_free accepts.
        curl_free(scheme);
        curl_free(host);
    }
    curl_url_cleanup(u);
    return ok;
}

// ==== One download ==============================================================================

class FCHttpDownload {
public:
    FCHttpDownload(int id, std::string url, std::string userAgent, int64_t startPosition, std::string headers)
        : m_id(id), m_url(std::move(url)), m_userAgent(std::move(userAgent)), m_headers(std::move(headers)) {
        m_info.startPosition = startPosition;
        // A copy, so a later change to the shared limits affects only downloads created after it.
        m_limits = HttpDownloadLimits();
        m_thread = std::thread([this] { Run(); });
    }
    // Blocks until the thread is over: a running transfer ends when curl next calls Progress and
    // gets 1 back.
    ~FCHttpDownload() {
        m_abort = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    std::vector<unsigned char> Take() {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<unsigned char> bytes;
        bytes.swap(m_store);
        return bytes;
    }
    FCHttpResponseInfo Info() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_info;
    }
    bool IsDone() const { return m_done; }
    int Id() const { return m_id; }

private:
    static size_t Write(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<FCHttpDownload*>(user);
        const size_t n = size * count;
        std::lock_guard<std::mutex> lock(self->m_mutex);
        if (self->m_total + int64_t(n) > self->m_limits.maxBodyBytes)
            return 0; // over the cap: the transfer ends with a write error
        // m_total counts the whole body and Take does not lower it. With a cap of 100 and 90 bytes
        // received, a chunk of 20 is refused even if the 90 were already taken.
        self->m_total += int64_t(n);
        self->m_store.insert(self->m_store.end(), data, data + n);
        return n;
    }
    static int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<FCHttpDownload*>(user)->m_abort ? 1 : 0;
    }

    void Run() {
        InitCurlOnce();
        FCHttpResponseInfo info;
        info.startPosition = m_info.startPosition;
        CURL* curl = curl_easy_init();
        curl_slist* headerList = nullptr;
        if (curl) {
            // Splits at "\r\n" and skips empty lines. "A: 1\r\nB: 2" gives the ranges 0 to 4 and 6
            // to 10; then at becomes 12, past the size, and the loop ends.
            for (size_t at = 0; at < m_headers.size();) {
                size_t end = m_headers.find("\r\n", at);
                if (end == std::string::npos)
                    end = m_headers.size();
                if (end > at)
                    headerList = curl_slist_append(headerList, m_headers.substr(at, end - at).c_str());
                at = end + 2;
            }
            curl_easy_setopt(curl, CURLOPT_URL, m_url.c_str());
            curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
            // Redirects are followed, so the scheme limit has to cover their targets as well as
            // m_url.
            curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
            curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
            curl_easy_setopt(curl, CURLOPT_MAXREDIRS, m_limits.maxRedirects);
            curl_easy_setopt(curl, CURLOPT_USERAGENT, m_userAgent.c_str());
            curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList);
            curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
            curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
            // Keeps curl from using signals for its timeouts, which does not suit a process with
            // several threads.
            curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, m_limits.connectTimeoutSeconds);
            curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
            curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, m_limits.stallSeconds);
            curl_easy_setopt(curl, CURLOPT_TIMEOUT, m_limits.totalSeconds);
            // Refuses a body whose announced length is over the cap; Write also covers a body that
            // announces none.
            curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(m_limits.maxBodyBytes));
            curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 8192L);
            curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
            curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
            if (info.startPosition > 0)
                curl_easy_setopt(curl, CURLOPT_RESUME_FROM_LARGE, curl_off_t(info.startPosition));
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &FCHttpDownload::Write);
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
            curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &FCHttpDownload::Progress);
            curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
            // Progress is not called by default, and without it m_abort would go unnoticed.
            curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
            const CURLcode result = curl_easy_perform(curl);
            long status = 0;
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
            curl_off_t length = -1;
            curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            info.statusCode = status;
            info.contentLength = length > 0 ? int64_t(length) : 0;
            // No option makes an HTTP error status fail the transfer, so a complete 404 answer
            // also sets readOk; statusCode tells them apart.
            info.readOk = result == CURLE_OK;
            info.timedOut = result == CURLE_OPERATION_TIMEDOUT;
            curl_slist_free_all(headerList);
            curl_easy_cleanup(curl);
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_info = info;
        }
        // Set last, after m_info, so whoever sees IsDone gets the final result from Info. It is
        // also set when curl gave no handle, with readOk still false.
        m_done = true;
    }

    const int m_id;
    const std::string m_url;
    const std::string m_userAgent;
    const std::string m_headers;
    FCHttpLimits m_limits;
    std::mutex m_mutex;
    std::vector<unsigned char> m_store;
    int64_t m_total = 0;
    FCHttpResponseInfo m_info;
    std::atomic<bool> m_abort{false};
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

// ==== The manager ===============================================================================

FCHttpDownloadManager::FCHttpDownloadManager() = default;

FCHttpDownloadManager::~FCHttpDownloadManager() {
    RemoveAllDownloads();
}

// Deleting a download joins its thread, so this can block for each one in turn. OnDownloadFinished
// is not called for them.
void FCHttpDownloadManager::RemoveAllDownloads() {
    m_downloads.clear();
    if (m_pumpTimer) {
        KillTimer(nullptr, m_pumpTimer);
        Managers().erase(m_pumpTimer);
        m_pumpTimer = 0;
    }
}

int FCHttpDownloadManager::AddDownload(const CString& url, const CString& userAgent, int64_t startPosition,
                                       const CString& headers) {
    const int id = m_nextId++;
    m_downloads[id] = std::make_unique<FCHttpDownload>(id, url.GetString(), userAgent.GetString(),
                                                       startPosition, headers.GetString());
    // One timer serves all downloads. If SetTimer fails, the id stays 0 and the next AddDownload
    // tries again.
    if (!m_pumpTimer) {
        m_pumpTimer = SetTimer(nullptr, 0, kPumpPeriodMs, &PumpProc);
        if (m_pumpTimer)
            Managers()[m_pumpTimer] = this;
    }
    return id;
}

FCHttpDownload* FCHttpDownloadManager::FindDownload(int id) {
    auto it = m_downloads.find(id);
    return it == m_downloads.end() ? nullptr : it->second.get();
}

std::vector<unsigned char> FCHttpDownloadManager::TakeReceived(FCHttpDownload* download) {
    return download ? download->Take() : std::vector<unsigned char>();
}

FCHttpResponseInfo FCHttpDownloadManager::GetResponseInfo(FCHttpDownload* download) {
    return download ? download->Info() : FCHttpResponseInfo();
}

// Ids start at 1, so 0 cannot be mistaken for a download.
int FCHttpDownloadManager::GetDownloadId(FCHttpDownload* download) {
    return download ? download->Id() : 0;
}

// Collects the ids first because the callback may add or remove downloads, which would upset a
// walk over the map. Remaining bytes have to be taken inside OnDownloadFinished, since the
// download is deleted right after it. The callback must not delete the manager, whose members are
// still used here.
void FCHttpDownloadManager::PumpMessages() {
    std::vector<int> ended;
    for (const auto& [id, download] : m_downloads)
        if (download->IsDone())
            ended.push_back(id);
    for (int id : ended) {
        // The callback may have removed it (or all) already.
        if (FCHttpDownload* download = FindDownload(id)) {
            OnDownloadFinished(download);
            m_downloads.erase(id);
        }
    }
    // Stops the timer while there is nothing to poll; the next AddDownload starts one again.
    if (m_downloads.empty() && m_pumpTimer) {
        KillTimer(nullptr, m_pumpTimer);
        Managers().erase(m_pumpTimer);
        m_pumpTimer = 0;
    }
}

// ==== Timer =====================================================================================

FCTimerNotify::~FCTimerNotify() {
    TimerStop();
}

// Stops a running timer first, so an object has one map entry at most and the new period counts
// from now.
void FCTimerNotify::TimerStart(unsigned periodMs) {
    TimerStop();
    m_timer = SetTimer(nullptr, 0, periodMs, &NotifyProc);
    if (m_timer)
        Notifiers()[m_timer] = this;
}

void FCTimerNotify::TimerStop() {
    if (!m_timer)
        return;
    KillTimer(nullptr, m_timer);
    Notifiers().erase(m_timer);
    m_timer = 0;
}
