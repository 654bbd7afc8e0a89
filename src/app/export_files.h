// The exporters' file, folder, registry and buffer helpers. The byte buffer lives in its own
// namespace: the network layer has a ByteBuffer of its own with other rules.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>

#include "common/registry_key.h"
#include "platform/base/cstring.h"
#include "platform/base/win_types.h"

namespace exportfiles {

// A C-heap byte block whose capacity grows to exactly what is asked for. Sizes are 32-bit: a
// request that would pass that is refused, with nothing changed.
class ByteBuffer {
public:
    ByteBuffer() = default;
    ~ByteBuffer() { Free(); }
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    // All zero, without freeing (the block is no longer this buffer's).
    void Reset() {
        m_data = nullptr;
        m_size = m_capacity = 0;
    }
    void Free();
    // Capacity becomes size + n when smaller; false when memory is short or 32 bits overflow.
    bool Reserve(std::uint32_t n);
    // Reserve, copy to the end, size += n.
    bool Append(const void* bytes, std::uint32_t n);
    BYTE* End() { return m_data + m_size; }
    // Bytes written at End() count as data; n must fit into the reserved room.
    void Commit(std::uint32_t n);

    BYTE* Data() { return m_data; }
    const BYTE* Data() const { return m_data; }
    std::uint32_t Size() const { return m_size; }
    std::uint32_t Capacity() const { return m_capacity; }

private:
    BYTE* m_data = nullptr;
    std::uint32_t m_size = 0;
    std::uint32_t m_capacity = 0;
};

// n bytes at a file offset, read or written whole (interrupted calls resumed); false on an error
// or at the end of the file.
bool ReadAt(int fd, BYTE* to, size_t n, std::uint64_t at);
bool WriteAt(int fd, const BYTE* from, size_t n, std::uint64_t at);

} // namespace exportfiles

// Appends the whole file to the buffer; false (buffer as it was) when it cannot be read or is
// too large for the buffer.
bool ReadWholeFile(exportfiles::ByteBuffer& buffer, const CString& path);
// Creates a new file (false when it exists) with the bytes and, when given, the last-write
// time. A file that could not be written completely is removed again.
bool WriteWholeFile(const CString& path, const void* bytes, std::uint32_t size,
                    std::optional<std::time_t> lastWrite = std::nullopt);

// One entry of a folder that is not a folder.
struct PlainFileRecord {
    CString name; // without the folder
    std::uint64_t size = 0;
    std::time_t lastWrite = 0;
};

// The state of a walk through a folder; closed at the end of the walk and when destroyed.
class PlainFileSearch {
public:
    PlainFileSearch() = default;
    ~PlainFileSearch() { Close(); }
    PlainFileSearch(const PlainFileSearch&) = delete;
    PlainFileSearch& operator=(const PlainFileSearch&) = delete;
    void Close();
    bool IsOpen() const { return m_dir != nullptr; }

private:
    friend bool FindNextPlainFile(const CString&, PlainFileSearch&, PlainFileRecord&);
    void* m_dir = nullptr;
};

// The next entry of folder that is not a folder (the walk starts with a closed search); false
// at the end, when the search is closed.
bool FindNextPlainFile(const CString& folder, PlainFileSearch& search, PlainFileRecord& record);

// The registry calls over the options store. Texts written are limited as the store's strings
// are (under 255 characters); reads take any length.
bool OpenRegistryKey(HKEY root, const CString& keyPath);
// Empty when the value is missing or no text.
CString ReadRegistryText(HKEY root, const CString& keyPath, const CString& valueName);
bool WriteRegistryText(HKEY root, const CString& keyPath, const CString& valueName, const CString& text);
