/*
 * Packs a serialised stream into a one-member zip archive and unpacks it again, in memory or on
 * disk. Callers only ever work on the plain bytes in m_memory, through m_archive. A load inflates
 * into that buffer during construction, so its outcome is known before the first read. A store
 * does its packing in the destructor, so the target or file is complete only after the object is
 * gone. The in-memory variants give minizip a set of callbacks over a byte vector, and may
 * scramble the zip bytes by rotation.
 */
#include "app/packed_archive.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <vector>
#include <zlib.h>

#include <minizip/ioapi.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>

#include "platform/base/message_sink.h"
#include "platform/base/paths.h"

namespace {

// Rotation counts of scrambled zip bytes, by position modulo 4 (not the payload's).
constexpr BYTE kZipRotation[4] = {2, 7, 4, 1};

// Rotl and Rotr undo each other: 0x50 rotated left by 2 gives 0x41, and right by 2 gives 0x50
// again. A count that is a multiple of 8 returns the byte as it is.
BYTE Rotl(BYTE b, int c) {
    return c & 7 ? BYTE(b << (c & 7) | b >> (8 - (c & 7))) : b;
}
BYTE Rotr(BYTE b, int c) {
    return c & 7 ? BYTE(b >> (c & 7) | b << (8 - (c & 7))) : b;
}

// A zip archive in memory: read from a block, or written into a vector with a capacity.
struct MemZip {
    std::vector<BYTE> bytes;
    size_t capacity = 0;
    size_t pos = 0;
    bool full = false;
};

// The stream is the MemZip set as opaque in MemFuncs, so the name "memory" given to minizip has no
// effect.
voidpf ZCALLBACK MemOpen(voidpf opaque, const void*, int) {
    return opaque;
}

uLong ZCALLBACK MemRead(voidpf, voidpf stream, void* buf, uLong size) {
    auto* z = static_cast<MemZip*>(stream);
    if (z->pos >= z->bytes.size())
        return 0;
    const size_t n = std::min<size_t>(size, z->bytes.size() - z->pos);
    std::memcpy(buf, z->bytes.data() + z->pos, n);
    z->pos += n;
    return uLong(n);
}

uLong ZCALLBACK MemWrite(voidpf, voidpf stream, const void* buf, uLong size) {
    auto* z = static_cast<MemZip*>(stream);
    size_t n = size;
    // A write past the capacity is cut short and marks the archive as full for good. With capacity
    // 10 and position 8, a write of 5 stores 2 bytes and returns 2, which minizip takes as an
    // error.
    if (z->pos + n > z->capacity) {
        z->full = true;
        n = z->pos < z->capacity ? z->capacity - z->pos : 0;
    }
    // Grows only at the end: minizip also seeks back to fill in a member's sizes and CRC, and that
    // must overwrite bytes in place.
    if (z->pos + n > z->bytes.size())
        z->bytes.resize(z->pos + n);
    if (n)
        std::memcpy(z->bytes.data() + z->pos, buf, n);
    z->pos += n;
    return uLong(n);
}

ZPOS64_T ZCALLBACK MemTell(voidpf, voidpf stream) {
    return static_cast<MemZip*>(stream)->pos;
}

long ZCALLBACK MemSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* z = static_cast<MemZip*>(stream);
    ZPOS64_T base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        base = z->pos;
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        base = z->bytes.size();
    // The sum is unsigned and wraps, so a backward offset works: position 60 with -10 gives 50.
    // Seeking exactly to the end is allowed, beyond it is not.
    const ZPOS64_T target = base + offset;
    if (target > z->bytes.size())
        return -1;
    z->pos = size_t(target);
    return 0;
}

// Nothing to release, as the MemZip belongs to the function that opened the archive.
int ZCALLBACK MemClose(voidpf, voidpf) {
    return 0;
}
int ZCALLBACK MemError(voidpf, voidpf stream) {
    return static_cast<MemZip*>(stream)->full ? 1 : 0;
}

// The table keeps a bare pointer to z, so z must outlive the zip or unzip handle opened with it.
zlib_filefunc64_def MemFuncs(MemZip* z) {
    zlib_filefunc64_def f{};
    f.zopen64_file = MemOpen;
    f.zread_file = MemRead;
    f.zwrite_file = MemWrite;
    f.ztell64_file = MemTell;
    f.zseek64_file = MemSeek;
    f.zclose_file = MemClose;
    f.zerror_file = MemError;
    f.opaque = z;
    return f;
}

zip_fileinfo MemberInfo() {
    zip_fileinfo info{};
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    info.tmz_date.tm_sec = uInt(tm.tm_sec);
    info.tmz_date.tm_min = uInt(tm.tm_min);
    info.tmz_date.tm_hour = uInt(tm.tm_hour);
    info.tmz_date.tm_mday = uInt(tm.tm_mday);
    info.tmz_date.tm_mon = uInt(tm.tm_mon);
    // tm_year counts from 1900 while minizip accepts the full year, so 100 becomes 2000.
    info.tmz_date.tm_year = uInt(tm.tm_year + 1900);
    return info;
}

// Adds the member with the stream's bytes; false on any zip error.
bool AddMember(zipFile zf, const std::vector<BYTE>& data) {
    zip_fileinfo info = MemberInfo();
    if (zipOpenNewFileInZip64(zf, CPackedArchive::kMemberName, &info, nullptr, 0, nullptr, 0, nullptr,
                              Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0) != ZIP_OK)
        return false;
    bool ok = true;
    // minizip takes the length as an unsigned int, hence pieces of at most 1 GiB: 2.5 GiB goes out
    // in three writes. Empty data still yields a member, with no content.
    for (size_t done = 0; ok && done < data.size();) {
        const unsigned n = unsigned(std::min<size_t>(data.size() - done, 1u << 30));
        ok = zipWriteInFileInZip(zf, data.data() + done, n) == ZIP_OK;
        done += n;
    }
    // The close stands first so that it also runs after a failed write.
    return zipCloseFileInZip(zf) == ZIP_OK && ok;
}

bool StartsWithPK(CFile* file, bool scrambled) {
    BYTE b[2] = {0, 0};
    file->SeekToBegin();
    CArchive ar(file, CArchive::load);
    const UINT n = ar.Read(b, 2);
    file->SeekToBegin();
    if (n < 2)
        return false;
    // Undoes the scrambling for these two positions only: a scrambled archive begins with 0x41
    // 0xA5, which turn back into "PK".
    if (scrambled) {
        b[0] = Rotr(b[0], kZipRotation[0]);
        b[1] = Rotr(b[1], kZipRotation[1]);
    }
    return b[0] == 'P' && b[1] == 'K';
}

} // namespace

CPackedArchive::CPackedArchive(CMemFile* target, bool loading, bool scrambled)
    : m_loading(loading), m_scrambled(scrambled), m_target(target),
      m_archive(&m_memory, loading ? CArchive::load : CArchive::store) {
    if (!m_loading || !m_target)
        return;
    // Loading begins at the target's current position, which must be the first byte of the
    // archive; the rotation pattern is counted from there too. The bytes are copied, so
    // unscrambling leaves the target unchanged.
    const ULONGLONG pos = m_target->GetPosition();
    const std::vector<BYTE>& all = m_target->Data();
    MemZip zip;
    if (pos < all.size())
        zip.bytes.assign(all.begin() + std::ptrdiff_t(pos), all.end());
    zip.capacity = zip.bytes.size();
    if (m_scrambled)
        for (size_t i = 0; i < zip.bytes.size(); ++i)
            zip.bytes[i] = Rotr(zip.bytes[i], kZipRotation[i % 4]);
    zlib_filefunc64_def funcs = MemFuncs(&zip);
    unzFile uf = unzOpen2_64("memory", &funcs);
    Inflate(uf);
    if (uf)
        unzClose(uf);
}

CPackedArchive::CPackedArchive(const CString& path, bool loading)
    : m_path(path), m_loading(loading), m_scrambled(false),
      m_archive(&m_memory, loading ? CArchive::load : CArchive::store) {
    if (!m_loading)
        return;
    unzFile uf = unzOpen64(paths::ToNative(path).c_str());
    Inflate(uf);
    if (uf)
        unzClose(uf);
}

void CPackedArchive::Inflate(void* handle) {
    // Only bytes the inflater produced reach the stream; a damaged member leaves it empty.
    auto uf = static_cast<unzFile>(handle);
    // Every refusal drops the stream and records a reason, so a caller never gets part of a
    // schematic.
    auto fail = [this](const char* why) {
        m_memory.Attach({});
        m_loadFailed = true;
        m_loadProblem = CString::Formatted("The packed schematic is damaged: %s.", why);
    };
    unz_file_info64 info{};
    if (!uf)
        return fail("its archive directory cannot be read");
    if (unzGoToFirstFile(uf) != UNZ_OK ||
        unzGetCurrentFileInfo64(uf, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return fail("its member cannot be found");
    const ZPOS64_T expected = info.uncompressed_size;
    // The claimed size is checked before it is used to reserve memory, so a damaged directory
    // cannot demand more than the limit.
    if (expected > kMaxInflatedSize) {
        m_memory.Attach({});
        m_loadFailed = true;
        // The claimed size is rounded up to whole MB: one byte over the limit reads as 257 MB, not
        // as a puzzling 256.
        m_loadProblem = CString::Formatted(
            "The packed schematic is too large: it inflates to %llu MB, more than the %llu MB a "
            "schematic can be.",
            (unsigned long long)((expected + (1u << 20) - 1) >> 20), kMaxInflatedSize >> 20);
        return;
    }
    if (unzOpenCurrentFile(uf) != UNZ_OK)
        return fail("its member cannot be opened");
    // Its whole size at once: no copies while it grows (the pages are taken only as written).
    std::vector<BYTE> out;
    out.reserve(size_t(expected));
    std::vector<BYTE> chunk(kInflateChunk);
    const char* problem = nullptr;
    for (;;) {
        const int n = unzReadCurrentFile(uf, chunk.data(), unsigned(chunk.size()));
        if (n < 0) {
            problem = "its packed data cannot be inflated";
            break;
        }
        if (n == 0)
            break;
        // Tested before the insert, so the output stays within the reserved size even if the data
        // runs on.
        if (out.size() + size_t(n) > expected) {
            problem = "it holds more than its directory says";
            break;
        }
        out.insert(out.end(), chunk.begin(), chunk.begin() + n);
    }
    // The close checks the CRC of the whole member.
    if (unzCloseCurrentFile(uf) != UNZ_OK && !problem)
        problem = "its check sum does not match";
    // minizip compares the CRC only when the full claimed size was read, so a member that ends
    // early has to be caught by its length.
    if (!problem && out.size() != expected)
        problem = "it holds less than its directory says";
    if (problem)
        return fail(problem);
    m_memory.Attach(std::move(out));
}

CPackedArchive::~CPackedArchive() {
    if (m_loading) {
        m_archive.Close();
        return;
    }
    // The archive may still buffer written bytes; without the flush the packed copy would lack its
    // tail.
    m_archive.Flush();
    if (m_target)
        StoreToTarget();
    else if (!m_path.IsEmpty())
        StoreToFile();
    m_archive.Close();
}

void CPackedArchive::StoreToTarget() {
    std::vector<BYTE> plain = m_memory.Detach();
    // The target holds the plain stream unless a shorter zip archive replaces it.
    m_target->Attach(plain);
    m_target->SeekToEnd();

    // No capacity limit while zipping (minizip leaks when its header write fails); the archive is
    // kept unless it is longer than the plain stream (one of equal length is kept).
    MemZip zip;
    zip.capacity = SIZE_MAX;
    zlib_filefunc64_def funcs = MemFuncs(&zip);
    zipFile zf = zipOpen2_64("memory", APPEND_STATUS_CREATE, nullptr, &funcs);
    if (!zf)
        return;
    const bool added = AddMember(zf, plain);
    const bool closed = zipClose(zf, nullptr) == ZIP_OK;
    // Each early return leaves the plain stream in the target, so a reader has to ask IsZip which
    // form it got. For 1000 plain bytes, an archive of 1000 is kept and one of 1001 is dropped.
    if (!added || !closed || zip.full || zip.bytes.size() > plain.size())
        return;
    // Only the zip form is scrambled, and after the comparison; rotation does not change the
    // length.
    if (m_scrambled)
        for (size_t i = 0; i < zip.bytes.size(); ++i)
            zip.bytes[i] = Rotl(zip.bytes[i], kZipRotation[i % 4]);
    m_target->Attach(std::move(zip.bytes));
    m_target->SeekToEnd();
}

void CPackedArchive::StoreToFile() {
    // Creates the file anew, replacing an existing one. There is no plain fallback as in
    // StoreToTarget, because the loading constructor for paths reads only zip files.
    zipFile zf = zipOpen64(paths::ToNative(m_path).c_str(), APPEND_STATUS_CREATE);
    if (!zf)
        return;
    AddMember(zf, m_memory.Data());
    zipClose(zf, nullptr);
}

bool CPackedArchive::IsZip(CMemFile* file, bool scrambled) {
    if (!file)
        return false;
    return StartsWithPK(file, scrambled);
}

// False also stands for a file that could not be opened; the message box is then the only
// difference.
bool CPackedArchive::IsZipFile(const CString& path) {
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::typeBinary)) {
        AfxMessageBox("failed to open file: " + path);
        return false;
    }
    const bool zip = StartsWithPK(&file, false);
    file.Close();
    return zip;
}
