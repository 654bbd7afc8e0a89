// Resources a program file carries: a fixed-size area in a section of its own (defined by the
// player), a magic, a small header and a table of (type, language, name, bytes) records. Writing
// rewrites the area in place, so the program file keeps its layout and size; the running program
// reads its own area from memory once it is registered.
//
// Area layout (little-endian): 16-byte magic, uint32 version (1), uint32 capacity (the whole area
// in bytes, header included), uint32 record count, uint32 reserved; then the records: WORD type,
// WORD language, WORD name length, WORD reserved, uint32 data size, name bytes, data bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/base/cstring.h"
#include "platform/base/win_types.h"

namespace exportfiles {
class ByteBuffer;
}

inline constexpr WORD kResourceIcon = 3;
inline constexpr WORD kResourceRawData = 10;
inline constexpr WORD kResourceIconGroup = 14;
inline constexpr WORD kLanguageNeutral = 0;
inline constexpr WORD kLanguageEnglishUs = 1033;
inline constexpr int kProgramIconGroup = 128;

inline constexpr size_t kResourceMagicSize = 16;
inline constexpr size_t kResourceHeaderSize = 32;
inline constexpr size_t kResourceRecordHeaderSize = 12;
// The player's area: room for a set of icons with their sizes up to 256 pixels.
inline constexpr size_t kProgramResourceAreaSize = 512 * 1024;

struct ProgramResource {
    WORD type = 0;
    WORD language = 0;
    CString name;
    std::vector<BYTE> data;
};

// The 16 bytes an area starts with (built at run time, so that no second copy of them lies in
// the program file to be found instead of the area).
void GetResourceAreaMagic(BYTE out[kResourceMagicSize]);
// An empty area of area.size() bytes (at least the header) in area.
void InitResourceArea(std::span<BYTE> area);
// The records of an area; false with a reason when the area is damaged.
bool ParseResourceArea(std::span<const BYTE> area, std::vector<ProgramResource>& records, CString& error);
// Writes records into area (its capacity unchanged, the rest zeroed); false with a reason, and
// area untouched, when they do not fit.
bool FormatResourceArea(std::span<BYTE> area, const std::vector<ProgramResource>& records, CString& error);

// The running program's own area (the player registers it at start-up; tests register theirs).
// Null clears it.
void RegisterProgramResourceArea(const BYTE* area, size_t size);
// The bytes of the running program's resource, empty when there is none.
std::span<const BYTE> FindProgramResource(WORD type, const CString& name);
// Appends the running program's raw-data resource of that name; false when it has none or the
// buffer cannot take it.
bool LoadProgramResource(exportfiles::ByteBuffer& buffer, const CString& name);

// A change of a program file's area: the table is read at Begin, changed in memory and written
// at Commit in one piece, so a failure before Commit leaves the file as it was.
class ProgramResourceUpdate {
public:
    // Finds the one area of the file and reads its records.
    bool Begin(const CString& programFile);
    // Replaces the record of the same type, name and language, or adds one.
    void Put(WORD type, const CString& name, WORD language, const BYTE* data, size_t size);
    // Removes every record of the type.
    void RemoveType(WORD type);
    bool Commit();
    const CString& Error() const { return m_error; }
    const std::vector<ProgramResource>& Records() const { return m_records; }

private:
    CString m_file;
    std::uint64_t m_offset = 0;
    std::uint32_t m_capacity = 0;
    std::vector<ProgramResource> m_records;
    CString m_error;
    bool m_begun = false;
};

// The records of the area in a program file; false with a reason.
bool ReadProgramResources(const CString& programFile, std::vector<ProgramResource>& records, CString& error);

// Replaces or adds the raw-data resource (language neutral) in the program file.
bool WriteRawDataResource(const CString& programFile, const CString& name, const BYTE* bytes, size_t size,
                          CString* error = nullptr);

// The icon-group record (6 + 14 n bytes) of an .ico file's bytes and its images (parts of ico,
// in directory order); false with the reason when the file is damaged.
bool MakeIconGroup(std::span<const BYTE> ico, std::vector<BYTE>& group, std::vector<std::span<const BYTE>>& images,
                   CString& why);
// Puts the icons of an .ico file into the program file: the group record (6 + 14 n bytes) as
// icon group 128 (language 1033) and image i as icon resource "i" (language neutral). A damaged
// icon file or a program without room changes nothing; false with a reason then.
bool ReplaceIconGroup(const CString& programFile, const CString& iconFile, CString* error = nullptr);

// An .ico file made of an icon-group record and its images (looked up by their ids); false with
// a reason when the group is damaged or an image is missing.
bool BuildIconFile(std::span<const BYTE> group, const std::vector<ProgramResource>& images,
                   std::vector<BYTE>& ico, CString& error);
// The .ico of the running program's icon group 128; false when it carries none.
bool LoadProgramIconFile(std::vector<BYTE>& ico);
