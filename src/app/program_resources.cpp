/*
 * Stores small resources inside a program file and reads them back, either from a file on disk or
 * from the running program's memory. ParseResourceArea and FormatResourceArea convert between an
 * area's bytes and a list of records, and the other paths go through them. For a file,
 * ProgramResourceUpdate searches for the magic, loads the records, lets them be changed in memory
 * and writes the area back at the same offset. For the running program, the lookups read the
 * registered area under a mutex and find nothing until it is registered. The icon functions
 * translate between the .ico layout and the group and image records.
 */
#include "app/program_resources.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "app/export_files.h"
#include "platform/base/paths.h"

namespace {

// The magic with every byte inverted; volatile, so the compiler cannot fold the real bytes into
// a constant of the program file.
volatile const BYTE kResMagicInverted[kResourceMagicSize] = {
    BYTE(~'F'), BYTE(~'L'), BYTE(~'O'), BYTE(~'W'), BYTE(~'G'),  BYTE(~'R'),  BYTE(~'I'),  BYTE(~'D'),
    BYTE(~'-'), BYTE(~'R'), BYTE(~'E'), BYTE(~'S'), BYTE(~0x1A), BYTE(~0x00), BYTE(~0xC3), BYTE(~0x5E),
};
// ParseResourceArea refuses any other value, so a change of the layout needs a new number here.
constexpr std::uint32_t kResAreaVersion = 1;

// Guards the pointer and the size as a pair; the lookups hold it while they parse.
std::mutex g_resAreaMutex;
const BYTE* g_resArea = nullptr;
size_t g_resAreaSize = 0;

// Put together byte by byte: records are not padded, so a field may lie at an odd address, and the
// host's byte order does not matter.
std::uint32_t GetU32(const BYTE* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
WORD GetU16(const BYTE* p) {
    return WORD(p[0] | p[1] << 8);
}
void PutU32(BYTE* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = BYTE(v >> (8 * i));
}
void AppendU16(std::vector<BYTE>& b, WORD v) {
    b.push_back(BYTE(v));
    b.push_back(BYTE(v >> 8));
}
void AppendU32(std::vector<BYTE>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(BYTE(v >> (8 * i)));
}

// Offsets of the magic in the file: none, one, or the first two.
bool FindResourceAreas(int fd, std::vector<std::uint64_t>& found) {
    // The file is read in blocks of 1 MiB, and the last 15 bytes of each step are moved to the
    // front of the next, so a magic split between two blocks is still seen whole. Those 15 bytes
    // are one short of a magic, so no hit is counted twice.
    BYTE magic[kResourceMagicSize];
    GetResourceAreaMagic(magic);
    constexpr size_t kBlock = 1 << 20;
    std::vector<BYTE> block(kBlock + kResourceMagicSize);
    size_t kept = 0;        // bytes carried over from the block before
    std::uint64_t base = 0; // file offset of block[0]
    for (;;) {
        ssize_t got;
        do
            got = read(fd, block.data() + kept, kBlock);
        while (got < 0 && errno == EINTR);
        if (got < 0)
            return false;
        // The end of the file is a success even when nothing was found; the caller judges the
        // number of hits.
        if (got == 0)
            return true;
        const size_t have = kept + size_t(got);
        for (const BYTE* p = block.data(); have >= kResourceMagicSize;) {
            // The last place where a whole magic still fits. It is itself a candidate, hence the +
            // 1 in the memchr length.
            const BYTE* last = block.data() + have - kResourceMagicSize;
            p = static_cast<const BYTE*>(std::memchr(p, magic[0], size_t(last - p) + 1));
            if (!p)
                break;
            if (std::memcmp(p, magic, kResourceMagicSize) == 0) {
                found.push_back(base + std::uint64_t(p - block.data()));
                // A second hit already makes the file ambiguous, so the rest need not be read.
                if (found.size() > 1)
                    return true;
            }
            // Stops before p passes last, where last - p would turn into a huge length.
            if (p == last)
                break;
            ++p;
        }
        // After a full first block of 1048576 bytes, 15 are kept and base becomes 1048561, the
        // file offset of the first kept byte. After a read of only 10 bytes all 10 are kept and
        // base does not move.
        kept = std::min(have, kResourceMagicSize - 1);
        std::memmove(block.data(), block.data() + have - kept, kept);
        base += have - kept;
    }
}

// Each record takes 12 bytes plus its name and data, without padding: a 12-letter name with 100
// bytes of data takes 124. The casts narrow the lengths, so FormatResourceArea checks the limits
// before it calls this.
std::vector<BYTE> FormatRecords(const std::vector<ProgramResource>& records) {
    std::vector<BYTE> out;
    for (const ProgramResource& r : records) {
        AppendU16(out, r.type);
        AppendU16(out, r.language);
        AppendU16(out, WORD(r.name.GetLength()));
        AppendU16(out, 0);
        AppendU32(out, std::uint32_t(r.data.size()));
        out.insert(out.end(), r.name.GetString(), r.name.GetString() + r.name.GetLength());
        out.insert(out.end(), r.data.begin(), r.data.end());
    }
    return out;
}

// Returns false so that a caller can store the reason and leave in one statement; error may be
// null.
bool Fail(CString* error, const CString& text) {
    if (error)
        *error = text;
    return false;
}

} // namespace

void GetResourceAreaMagic(BYTE out[kResourceMagicSize]) {
    for (size_t i = 0; i < kResourceMagicSize; ++i)
        out[i] = BYTE(~kResMagicInverted[i]);
}

void InitResourceArea(std::span<BYTE> area) {
    // The zeros also serve as the record count and the reserved field, which makes the result a
    // valid area without records. An area shorter than the header gets zeros and no magic.
    std::fill(area.begin(), area.end(), BYTE(0));
    if (area.size() < kResourceHeaderSize)
        return;
    GetResourceAreaMagic(area.data());
    PutU32(area.data() + 16, kResAreaVersion);
    PutU32(area.data() + 20, std::uint32_t(area.size()));
}

bool ParseResourceArea(std::span<const BYTE> area, std::vector<ProgramResource>& records, CString& error) {
    records.clear();
    BYTE magic[kResourceMagicSize];
    GetResourceAreaMagic(magic);
    // The length is tested first, since the comparison and the header fields below need those 32
    // bytes.
    if (area.size() < kResourceHeaderSize || std::memcmp(area.data(), magic, kResourceMagicSize) != 0) {
        error = "The resource area has no valid header.";
        return false;
    }
    const std::uint32_t version = GetU32(area.data() + 16);
    const std::uint32_t capacity = GetU32(area.data() + 20);
    const std::uint32_t count = GetU32(area.data() + 24);
    if (version != kResAreaVersion) {
        error = CString::Formatted("The resource area has the unknown version %u.", version);
        return false;
    }
    // The area passed in may be longer than the capacity; what lies behind the capacity is
    // ignored. The lower bound keeps the subtractions below from wrapping.
    if (capacity < kResourceHeaderSize || capacity > area.size()) {
        error = "The resource area's size does not match the program.";
        return false;
    }
    size_t at = kResourceHeaderSize;
    for (std::uint32_t i = 0; i < count; ++i) {
        // at never exceeds capacity, so the remaining room is found by subtraction without
        // overflow. With capacity 100 and at 92, 8 bytes are left and a 12-byte record header is
        // refused. This also stops a count that is too large for the area.
        if (capacity - at < kResourceRecordHeaderSize) {
            error = "The resource area is damaged: a record passes its end.";
            records.clear();
            return false;
        }
        const BYTE* p = area.data() + at;
        ProgramResource r;
        r.type = GetU16(p);
        r.language = GetU16(p + 2);
        const size_t nameLength = GetU16(p + 4);
        const size_t size = GetU32(p + 8);
        at += kResourceRecordHeaderSize;
        // The name is checked before its length is subtracted, so the second difference cannot
        // wrap and a huge data size is simply larger than the room left.
        if (capacity - at < nameLength || capacity - at - nameLength < size) {
            error = "The resource area is damaged: a record passes its end.";
            records.clear();
            return false;
        }
        // The stored name has no terminating zero, so its length is passed along.
        r.name = CString(reinterpret_cast<const char*>(area.data() + at), int(nameLength));
        at += nameLength;
        r.data.assign(area.data() + at, area.data() + at + size);
        at += size;
        records.push_back(std::move(r));
    }
    return true;
}

bool FormatResourceArea(std::span<BYTE> area, const std::vector<ProgramResource>& records, CString& error) {
    // Lengths that would be cut by the 16-bit and 32-bit fields are refused before anything is
    // written.
    for (const ProgramResource& r : records)
        if (r.name.IsEmpty() || r.name.GetLength() > 0xFFFF || r.data.size() > 0xFFFFFFFFu) {
            error = CString::Formatted("The resource \"%s\" cannot be stored.", r.name.GetString());
            return false;
        }
    const std::vector<BYTE> body = FormatRecords(records);
    // The first test protects the subtraction in the second. An area of 524288 bytes has room for
    // 524256 bytes of records.
    if (area.size() < kResourceHeaderSize || body.size() > area.size() - kResourceHeaderSize) {
        error = CString::Formatted(
            "The resources (%zu bytes) do not fit into the program's resource area "
            "(%zu bytes).",
            body.size(), area.size() < kResourceHeaderSize ? size_t(0) : area.size() - kResourceHeaderSize);
        return false;
    }
    // Comes after the last check that can fail, which is what keeps area untouched on failure. It
    // clears the whole area, so nothing of a longer earlier table stays behind the new one, and it
    // zeroes the count, which must therefore be written afterwards.
    InitResourceArea(area);
    PutU32(area.data() + 24, std::uint32_t(records.size()));
    std::copy(body.begin(), body.end(), area.begin() + kResourceHeaderSize);
    return true;
}

// ==== The running program's area ===================================================================

void RegisterProgramResourceArea(const BYTE* area, size_t size) {
    std::lock_guard lock(g_resAreaMutex);
    g_resArea = area;
    g_resAreaSize = area ? size : 0;
}

namespace {

// False both when no area is registered and when it is damaged. The records are copies, so the
// caller can use them after the lock is released.
bool RunningProgramResources(std::vector<ProgramResource>& records) {
    std::lock_guard lock(g_resAreaMutex);
    CString error;
    return g_resArea && ParseResourceArea({g_resArea, g_resAreaSize}, records, error);
}

} // namespace

std::span<const BYTE> FindProgramResource(WORD type, const CString& name) {
    std::lock_guard lock(g_resAreaMutex);
    if (!g_resArea)
        return {};
    // Walked in place: the area lives as long as the program.
    std::vector<ProgramResource> records;
    CString error;
    if (!ParseResourceArea({g_resArea, g_resAreaSize}, records, error))
        return {};
    // Follows the same steps as ParseResourceArea to turn a record into an address in the area,
    // because the parsed data are copies that end with this call. With a 12-letter name the first
    // record's data start at 32 + 12 + 12 = 56.
    size_t at = kResourceHeaderSize;
    for (const ProgramResource& r : records) {
        at += kResourceRecordHeaderSize + size_t(r.name.GetLength());
        // The language is not compared: the first record with this type and name wins.
        if (r.type == type && r.name == name)
            return {g_resArea + at, r.data.size()};
        at += r.data.size();
    }
    return {};
}

bool LoadProgramResource(exportfiles::ByteBuffer& buffer, const CString& name) {
    const std::span<const BYTE> bytes = FindProgramResource(kResourceRawData, name);
    // A resource of zero bytes has a pointer into the area, while a missing one has null, so the
    // pointer and not the size tells them apart.
    if (bytes.data() == nullptr || bytes.size() > 0xFFFFFFFFu)
        return false;
    return buffer.Append(bytes.data(), std::uint32_t(bytes.size()));
}

// ==== Areas in program files ======================================================================

bool ProgramResourceUpdate::Begin(const CString& programFile) {
    m_file = programFile;
    m_records.clear();
    // Stays false until every check has passed, so a Commit after a failed Begin writes nothing
    // and keeps the reason given here.
    m_begun = false;
    const std::string native = paths::ToNative(programFile);
    const int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        m_error = CString::Formatted("The program %s could not be opened (%s).", programFile.GetString(),
                                     std::strerror(errno));
        return false;
    }
    std::vector<std::uint64_t> found;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && FindResourceAreas(fd, found);
    if (!ok) {
        m_error = CString::Formatted("The program %s could not be read.", programFile.GetString());
    } else if (found.empty()) {
        m_error = CString::Formatted("The program %s has no resource area.", programFile.GetString());
        ok = false;
    } else if (found.size() > 1) {
        m_error =
            CString::Formatted("The program %s has more than one resource area.", programFile.GetString());
        ok = false;
    }
    BYTE header[kResourceHeaderSize];
    // ok is true only with exactly one hit, so found[0] exists here.
    if (ok && !exportfiles::ReadAt(fd, header, sizeof header, found[0])) {
        m_error = CString::Formatted("The resource area of %s is cut off.", programFile.GetString());
        ok = false;
    }
    std::vector<BYTE> area;
    if (ok) {
        const std::uint32_t capacity = GetU32(header + 20);
        // Added in 64 bits, so a damaged capacity near 4 GB cannot wrap around and pass as small.
        if (capacity < kResourceHeaderSize || found[0] + capacity > std::uint64_t(st.st_size)) {
            m_error = CString::Formatted("The resource area of %s is damaged.", programFile.GetString());
            ok = false;
        } else {
            area.resize(capacity);
            ok = exportfiles::ReadAt(fd, area.data(), area.size(), found[0]);
            if (!ok)
                m_error = CString::Formatted("The program %s could not be read.", programFile.GetString());
        }
    }
    close(fd);
    if (ok) {
        CString why;
        // Checks the header again in full, with the version, before the records are accepted.
        ok = ParseResourceArea(area, m_records, why);
        if (!ok)
            m_error = CString::Formatted("%s: %s", programFile.GetString(), why.GetString());
    }
    if (!ok)
        return false;
    m_offset = found[0];
    m_capacity = std::uint32_t(area.size());
    m_begun = true;
    return true;
}

void ProgramResourceUpdate::Put(WORD type, const CString& name, WORD language, const BYTE* data,
                                size_t size) {
    // The language belongs to the key: the same type and name in two languages are two records.
    auto same = [&](const ProgramResource& r) {
        return r.type == type && r.language == language && r.name == name;
    };
    auto it = std::find_if(m_records.begin(), m_records.end(), same);
    if (it == m_records.end()) {
        m_records.emplace_back();
        // Taken anew, since emplace_back may move the vector's elements and leave the old iterator
        // dangling.
        it = m_records.end() - 1;
        it->type = type;
        it->language = language;
        it->name = name;
    }
    // Copies the bytes, so the caller's buffer is no longer needed after Put. A replaced record
    // keeps its place in the table.
    it->data.assign(data, data + size);
}

void ProgramResourceUpdate::RemoveType(WORD type) {
    std::erase_if(m_records, [type](const ProgramResource& r) { return r.type == type; });
}

bool ProgramResourceUpdate::Commit() {
    if (!m_begun) {
        // The reason of a failed Begin is kept; the general text is for a Commit without one.
        if (m_error.IsEmpty())
            m_error = "No resource update was begun.";
        return false;
    }
    std::vector<BYTE> area(m_capacity);
    CString why;
    // Formatted in memory before the file is opened for writing. When the records do not fit, the
    // update stays begun, so some can be removed and Commit called again.
    if (!FormatResourceArea(area, m_records, why)) {
        m_error = why;
        return false;
    }
    const std::string native = paths::ToNative(m_file);
    // Opened without truncation: only the area's bytes are overwritten and the program around them
    // stays.
    const int fd = open(native.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        m_error = CString::Formatted("The program %s could not be written (%s).", m_file.GetString(),
                                     std::strerror(errno));
        return false;
    }
    bool ok = exportfiles::WriteAt(fd, area.data(), area.size(), m_offset);
    // close comes first in the expression so that it runs after a failed write too; it can itself
    // report a write error.
    ok = close(fd) == 0 && ok;
    if (!ok)
        m_error = CString::Formatted("The program %s could not be written.", m_file.GetString());
    // Once the write was tried the update is over, whatever its outcome; another change needs a
    // new Begin.
    m_begun = false;
    return ok;
}

bool ReadProgramResources(const CString& programFile, std::vector<ProgramResource>& records, CString& error) {
    // Begin opens the file read-only, and without a Commit nothing is written.
    ProgramResourceUpdate update;
    if (!update.Begin(programFile)) {
        error = update.Error();
        return false;
    }
    records = update.Records();
    return true;
}

bool WriteRawDataResource(const CString& programFile, const CString& name, const BYTE* bytes, size_t size,
                          CString* error) {
    ProgramResourceUpdate update;
    if (!update.Begin(programFile))
        return Fail(error, update.Error());
    update.Put(kResourceRawData, name, kLanguageNeutral, bytes, size);
    if (!update.Commit())
        return Fail(error, update.Error());
    return true;
}

// ==== Icons =======================================================================================

bool MakeIconGroup(std::span<const BYTE> ico, std::vector<BYTE>& group, std::vector<std::span<const BYTE>>& images,
                   CString& why) {
    // An .ico directory entry has 16 bytes and ends with a 32-bit file offset; a group entry has
    // 14 and ends with a 16-bit image id instead. The first 12 bytes mean the same in both.
    group.clear();
    images.clear();
    const std::uint64_t size = ico.size();
    auto damaged = [&](const char* text) {
        why = text;
        group.clear();
        images.clear();
        return false;
    };
    if (size < 6)
        return damaged("it is shorter than its header");
    const WORD type = GetU16(ico.data() + 2);
    const WORD count = GetU16(ico.data() + 4);
    if (GetU16(ico.data()) != 0 || type != 1)
        return damaged("it is no icon file");
    if (count == 0)
        return damaged("it holds no image");
    // With three images the directory ends at 6 + 48 = 54, while the group made from it has 6 + 42
    // = 48 bytes.
    const std::uint64_t directoryEnd = 6 + 16 * std::uint64_t(count);
    if (directoryEnd > size)
        return damaged("its directory passes the end of the file");

    AppendU16(group, 0);
    AppendU16(group, type);
    AppendU16(group, count);
    for (WORD i = 0; i < count; ++i) {
        const BYTE* e = ico.data() + 6 + 16 * size_t(i);
        const std::uint32_t imageSize = GetU32(e + 8);
        const std::uint32_t offset = GetU32(e + 12);
        if (imageSize == 0)
            return damaged("an image is empty");
        // An image may not overlap the directory. The sum is made in 64 bits: offset 4294967295
        // with size 2 would come out as 1 in 32 bits and pass.
        if (offset < directoryEnd || std::uint64_t(offset) + imageSize > size)
            return damaged("an image lies outside the file");
        group.insert(group.end(), e, e + 4);
        AppendU16(group, GetU16(e + 4));
        AppendU16(group, GetU16(e + 6));
        AppendU32(group, imageSize);
        // The directory index becomes the image's id, and ReplaceIconGroup must name the image
        // records by the same number.
        AppendU16(group, i);
        // A view and not a copy, so the bytes behind ico must outlive images.
        images.push_back(ico.subspan(offset, imageSize));
    }
    return true;
}

bool ReplaceIconGroup(const CString& programFile, const CString& iconFile, CString* error) {
    // Icons larger than the area are refused anyway; they are not read whole first.
    struct stat st {};
    // The limit is 4 * 512 KiB = 2 MiB. A failed stat is passed over here, and the read below
    // reports the file.
    if (stat(paths::ToNative(iconFile).c_str(), &st) == 0 &&
        std::uint64_t(st.st_size) > kProgramResourceAreaSize * 4)
        return Fail(error, CString::Formatted("The icon file %s is too large.", iconFile.GetString()));
    // images points into this buffer, so it has to live until Put has copied them.
    exportfiles::ByteBuffer file;
    if (!ReadWholeFile(file, iconFile))
        return Fail(error, CString::Formatted("The icon file %s could not be read.", iconFile.GetString()));
    std::vector<BYTE> group;
    std::vector<std::span<const BYTE>> images;
    CString why;
    if (!MakeIconGroup({file.Data(), file.Size()}, group, images, why))
        return Fail(error, CString::Formatted("The icon file %s is damaged: %s.", iconFile.GetString(),
                                              why.GetString()));

    ProgramResourceUpdate update;
    if (!update.Begin(programFile))
        return Fail(error, update.Error());
    // Images of an earlier icon would only take room: the group names all that count.
    update.RemoveType(kResourceIcon);
    update.Put(kResourceIconGroup, CString::Formatted("%d", kProgramIconGroup), kLanguageEnglishUs,
               group.data(), group.size());
    // The index written in decimal is the name BuildIconFile later derives from the group's id.
    for (size_t i = 0; i < images.size(); ++i)
        update.Put(kResourceIcon, CString::Formatted("%zu", i), kLanguageNeutral, images[i].data(),
                   images[i].size());
    if (!update.Commit())
        return Fail(error, update.Error());
    return true;
}

bool BuildIconFile(std::span<const BYTE> group, const std::vector<ProgramResource>& images,
                   std::vector<BYTE>& ico, CString& error) {
    // Reverses MakeIconGroup: the ids are replaced by file offsets, and the sizes are taken from
    // the image records instead of the group.
    if (group.size() < 6) {
        error = "The icon group is too short.";
        return false;
    }
    const WORD count = GetU16(group.data() + 4);
    if (count == 0 || group.size() != 6 + 14 * size_t(count)) {
        error = "The icon group's size does not match its count.";
        return false;
    }
    std::vector<const ProgramResource*> found(count);
    for (WORD i = 0; i < count; ++i) {
        const BYTE* g = group.data() + 6 + 14 * size_t(i);
        const CString id = CString::Formatted("%u", unsigned(GetU16(g + 12)));
        // Compares type and name only; if several records match, the last one is used.
        for (const ProgramResource& r : images)
            if (r.type == kResourceIcon && r.name == id)
                found[i] = &r;
        if (!found[i] || found[i]->data.empty()) {
            error = CString::Formatted("The icon image %s is missing.", id.GetString());
            return false;
        }
    }
    // Cleared only after the group and its images have been checked, so a failure leaves ico as it
    // was.
    ico.clear();
    AppendU16(ico, 0);
    AppendU16(ico, GetU16(group.data() + 2));
    AppendU16(ico, count);
    // The images follow the directory without gaps. With two images the first lies at 6 + 32 = 38,
    // and if it has 100 bytes the second lies at 138.
    std::uint64_t offset = 6 + 16 * std::uint64_t(count);
    for (WORD i = 0; i < count; ++i) {
        const BYTE* g = group.data() + 6 + 14 * size_t(i);
        ico.insert(ico.end(), g, g + 8); // width, height, colours, reserved, planes, bits
        AppendU32(ico, std::uint32_t(found[i]->data.size()));
        AppendU32(ico, std::uint32_t(offset));
        offset += found[i]->data.size();
    }
    // Must keep the order of the loop above, which gave out the offsets.
    for (const ProgramResource* r : found)
        ico.insert(ico.end(), r->data.begin(), r->data.end());
    return true;
}

bool LoadProgramIconFile(std::vector<BYTE>& ico) {
    std::vector<ProgramResource> records;
    if (!RunningProgramResources(records))
        return false;
    const CString groupName = CString::Formatted("%d", kProgramIconGroup);
    for (const ProgramResource& r : records)
        if (r.type == kResourceIconGroup && r.name == groupName) {
            // The reason is dropped: callers learn only that there is no usable icon.
            CString error;
            return BuildIconFile(r.data, records, ico, error);
        }
    return false;
}
