/*
 * Fetches a picture over HTTP by way of a temporary file. A trigger on input 0 runs StartDownload,
 * which empties the file, adds the download and starts a timer; each tick appends the bytes
 * received so far. OnDownloadFinished takes the rest, judges the result by status and length, then
 * reads the file back and decodes it. A finished picture fires output 0, a failure goes to the log
 * on output 1. m_busy holds off new triggers from the start until the result is known.
 */
#include "io/hardware/http_get.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "model/inst_input.h"
#include "model/inst_output.h"
#include "platform/base/message_sink.h"
#include "platform/gfx/graphics.h"

namespace {

constexpr unsigned kMonitorPeriodMs = 500;

unsigned long long TickCount() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A single write may take only part of the data, so the rest is offered again: of 1000 bytes with
// 600 taken, the next call gets the last 400. An error or a write of nothing gives false, with the
// earlier part already in the file.
bool WriteAll(int fd, const BYTE* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

} // namespace

const char* const CInstHttpGet::kUserAgent =
    "Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 6.1; WOW64; Trident/4.0; SLCC2; .NET CLR 2.0.50727; "
    ".NET CLR 3.5.30729; .NET CLR 3.0.30729; Media Center PC 6.0; .NET4.0C; .NET4.0E; MS-RTC LM 8)";
// A neutral referrer: the domain reserved for examples.
const char* const CInstHttpGet::kExtraHeaders = "Referer: http://www.example.com/\r\nAccept: */*";

std::unique_ptr<gfx::Bitmap> DecodeDownloadedImage(const BYTE* data, size_t size) {
    return gfx::Bitmap::Decode(data, size);
}

// ==== Monitor ===================================================================================

CDownloadMonitor::CDownloadMonitor(int downloadId, CInstHttpGet* inst)
    : m_downloadId(downloadId), m_startTick(TickCount()), m_pInst(inst) {}

CDownloadMonitor::~CDownloadMonitor() = default;

// The download is looked up by its id on each tick rather than kept as a pointer, so one that has
// been removed gives null and ends the monitor.
void CDownloadMonitor::OnTimer() {
    if (FCHttpDownload* download = m_pInst->FindDownload(m_downloadId))
        m_pInst->AppendReceived(download);
    else
        m_pInst->ReleaseMonitor(); // deletes this: nothing after it
}

// ==== Component =================================================================================

CInstHttpGet::CInstHttpGet(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInst(synth, parent, symbol, x, y) {
    OpenTempFile();
}

CInstHttpGet::~CInstHttpGet() {
    // The downloads go first, then the timer that looks them up, and last the file that both write
    // into.
    RemoveAllDownloads();
    m_pMonitor.reset();
    if (m_tempFd >= 0) {
        close(m_tempFd);
        unlink(m_tempFile.GetString());
    }
}

bool CInstHttpGet::OpenTempFile() {
    // Calling this again is cheap while the file is open; after a failure the descriptor is still
    // -1, so the next StartDownload tries once more.
    if (m_tempFd >= 0)
        return true;
    const char* dir = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. mkostemp replaces the six X in place, so path
    // holds the real name afterwards.
    std::string path = std::string(dir && *dir ? dir : "/tmp") + "/tXXXXXX";
    // Created new and private; every later write and read goes through this descriptor, so a
    // link planted at the name afterwards is never followed.
    m_tempFd = mkostemp(path.data(), O_CLOEXEC);
    m_tempFile = m_tempFd >= 0 ? CString(path.c_str()) : CString();
    return m_tempFd >= 0;
}

void CInstHttpGet::L2R_TriggerId(int /*id*/, int in) {
    if (in == 0 && !m_busy)
        StartDownload();
}

gfx::Bitmap* CInstHttpGet::R2L_GetBitmap(int /*id*/, int out) {
    // The component keeps ownership, and the next decode replaces the bitmap, so a caller must not
    // hold on to the pointer.
    return out == 0 ? m_pBitmap.get() : nullptr;
}

CString CInstHttpGet::R2L_GetString(int /*id*/, int out, int /*flag*/) {
    return out == 1 ? m_log : CString();
}

void CInstHttpGet::Log(const CString& text) {
    // Replaces the previous message, and does so before the trigger, so that a receiver reads the
    // new text.
    m_log = text;
    if (GetOutputCount() > 1)
        GetOutput(1)->L2R_TriggerId(NextTriggerId());
}

void CInstHttpGet::StartDownload() {
    // Earlier downloads are dropped before the file is emptied, so that their bytes cannot land in
    // the new picture.
    RemoveAllDownloads();
    m_writeFailed = false;
    if (OpenTempFile() && ftruncate(m_tempFd, 0) != 0) {
        // A file that cannot be emptied would mix two downloads: start on a new one.
        close(m_tempFd);
        unlink(m_tempFile.GetString());
        m_tempFd = -1;
        OpenTempFile();
    }
    const CString url = GetInputCount() > 1 ? GetInput(1)->R2L_GetString(NextTriggerId()) : CString();
    if (!IsHttpUrl(url)) {
        // Only absolute http and https addresses are fetched; the rest fails as an open would.
        AfxMessageBox("this url is not valid");
        ReleaseMonitor();
        Log("Download Error, status code : 0");
        return;
    }
    const int downloadId = AddDownload(url, kUserAgent, 0, kExtraHeaders);
    // Stays set until OnDownloadFinished clears it; triggers on input 0 are ignored meanwhile.
    m_busy = 1;
    m_pMonitor = std::make_unique<CDownloadMonitor>(downloadId, this);
    m_pMonitor->TimerStart(kMonitorPeriodMs);
}

// The seek to the end matters because ftruncate leaves the file offset alone: after a download of
// 5000 bytes, the next one would otherwise start behind a gap of 5000 zero bytes.
void CInstHttpGet::AppendReceived(FCHttpDownload* download) {
    const std::vector<unsigned char> bytes = TakeReceived(download);
    if (bytes.empty())
        return;
    // Bytes that do not reach the file fail the download, whether or not it has a length.
    if (m_tempFd < 0 || lseek(m_tempFd, 0, SEEK_END) < 0 || !WriteAll(m_tempFd, bytes.data(), bytes.size()))
        m_writeFailed = true;
}

void CInstHttpGet::ReleaseMonitor() {
    m_pMonitor.reset();
}

void CInstHttpGet::OnDownloadFinished(FCHttpDownload* download) {
    // The last bytes may not have reached the file yet.
    AppendReceived(download);
    const FCHttpResponseInfo info = GetResponseInfo(download);
    struct stat st {};
    // -1 stands for a file that is missing or cannot be measured, which fails the download below.
    const long long fileSize = m_tempFd >= 0 && fstat(m_tempFd, &st) == 0 ? (long long)st.st_size : -1;

    bool ok = false;
    CString failure;
    if (info.statusCode == 200 || info.statusCode == 206) {
        // A stated length must match the file exactly: 5000 announced and 4999 stored is a read
        // error. Without a length, the reader's own result decides.
        ok = info.contentLength > 0 ? info.contentLength == fileSize : info.readOk;
        const bool unwritten = m_writeFailed || fileSize < 0;
        if (unwritten)
            ok = false;
        if (!ok) {
            failure = "Read Error";
            if (unwritten)
                failure += " ( the temporary file cannot be written )";
            else if (info.statusCode == 200 && info.startPosition != 0)
                failure += " ( not support range )";
        }
    } else if (info.statusCode == 403) {
        failure = "403 error : Forbidden";
    } else if (info.statusCode == 404) {
        failure = "404 error : Not Found";
    } else if (info.statusCode == 407) {
        failure = "407 error : Proxy Authentication Required";
    } else {
        failure.Format("Download Error, status code : %d", int(info.statusCode));
    }
    if (!ok && info.timedOut)
        failure += " ( timed out )";

    // A file size below 0 has already cleared ok, so the code after this block is reached only on
    // failure, with a text in failure.
    if (ok && fileSize >= 0) {
        m_downloaded.assign(size_t(fileSize), 0);
        size_t got = 0;
        while (got < m_downloaded.size()) {
            // pread may return less than asked and does not move the offset, so the loop goes on
            // from got. If the file ends early, the buffer is cut to what was read.
            const ssize_t n =
                pread(m_tempFd, m_downloaded.data() + got, m_downloaded.size() - got, off_t(got));
            if (n <= 0)
                break;
            got += size_t(n);
        }
        m_downloaded.resize(got);
        // Cleared before the output fires; a trigger that comes back to input 0 within that call
        // would otherwise be ignored.
        m_busy = 0;
        DecodeImage();
        return;
    }
    m_busy = 0;
    Log(failure);
}

void CInstHttpGet::DecodeImage() {
    // Bytes that make no picture leave a null bitmap and still fire output 0, so receivers must
    // accept null.
    m_pBitmap = DecodeDownloadedImage(m_downloaded.data(), m_downloaded.size());
    if (GetOutputCount() > 0)
        GetOutput(0)->L2R_TriggerId(NextTriggerId());
}
