// A schematic stream that is either plain or a zip archive with the one member "schematic.kvs".
// Callers serialise through GetArchive(); a store is packed when the object is destroyed.
#pragma once
#include "platform/base/archive.h"
#include "platform/base/cstring.h"

class CPackedArchive {
public:
    // Memory-backed: target holds the packed bytes (not owned; outlives the object).
    CPackedArchive(CMemFile* target, bool loading, bool scrambled);
    // File-backed: a zip file at path.
    CPackedArchive(const CString& path, bool loading);
    ~CPackedArchive();
    CPackedArchive(const CPackedArchive&) = delete;
    CPackedArchive& operator=(const CPackedArchive&) = delete;

    CArchive& GetArchive() { return m_archive; }
    // True when a load could not inflate the member whole: the stream is then empty, and
    // LoadProblem() says why.
    bool LoadFailed() const { return m_loadFailed; }
    const CString& LoadProblem() const { return m_loadProblem; }

    static bool IsZip(CMemFile* file, bool scrambled);
    static bool IsZipFile(const CString& path);

    static constexpr const char* kMemberName = "schematic.kvs";
    static constexpr size_t kInflateChunk = 1000000;
    // No schematic stream is larger: a member that claims or inflates to more is refused. A
    // schematic's components and the bulk of what they hold (sample buffers, wave data, tables,
    // code) live in the low-memory arena, which a player is promised at 256 MB and no more; a
    // stream that inflates past that describes nothing a player can be promised to hold.
    static constexpr unsigned long long kMaxInflatedSize = 256ull << 20;

private:
    void Inflate(void* unzipHandle);
    void StoreToTarget();
    void StoreToFile();

    CString m_path;
    bool m_loading;
    bool m_scrambled;
    CMemFile m_memory;
    CMemFile* m_target = nullptr;
    CArchive m_archive;
    bool m_loadFailed = false;
    CString m_loadProblem;
};
