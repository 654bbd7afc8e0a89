// Binary files and the MFC-compatible archive (little-endian; CString length prefixes as MFC).
#pragma once
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "platform/base/cstring.h"
#include "platform/base/file_replace.h"

// Thrown for damaged or truncated data and for I/O failures; loaders catch it.
class CArchiveException : public std::runtime_error {
public:
    enum Cause { none = 0, generic, readOnly, endOfFile, writeOnly, badIndex, badClass, badSchema };
    CArchiveException(Cause cause, const char* what) : std::runtime_error(what), m_cause(cause) {}
    Cause m_cause;
};

class CFileException : public std::runtime_error {
public:
    explicit CFileException(const CString& what) : std::runtime_error(what.GetString()) {}
};

class CFile {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareDenyNone = 0x0040,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeBinary = 0x8000,
    };
    enum SeekPosition { begin = 0, current = 1, end = 2 };

    CFile() = default;
    virtual ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Paths may use '\' or '/'; the text is Windows-1252 and converted at the file system.
    virtual bool Open(const char* path, UINT flags);
    // Throws CFileException when data still buffered cannot be written; Abort never throws.
    virtual void Close();
    virtual void Abort();
    virtual UINT Read(void* buf, UINT count);
    virtual void Write(const void* buf, UINT count); // throws CFileException on failure
    virtual ULONGLONG Seek(LONGLONG offset, UINT from);
    virtual ULONGLONG GetPosition() const;
    virtual ULONGLONG GetLength() const;
    virtual void SetLength(ULONGLONG length);
    virtual void Flush(); // throws CFileException on failure
    virtual bool IsOpen() const { return m_fp != nullptr; }
    ULONGLONG SeekToEnd() { return Seek(0, end); }
    void SeekToBegin() { Seek(0, begin); }
    const CString& GetFilePath() const { return m_path; }

    static bool Exists(const char* path);
    static bool Remove(const char* path);

protected:
    void Attach(std::FILE* fp, const CString& path) {
        m_fp = fp;
        m_path = path;
    }
    std::FILE* Detach() {
        std::FILE* fp = m_fp;
        m_fp = nullptr;
        return fp;
    }
    [[noreturn]] void ThrowError(const char* what, int error) const;

private:
    std::FILE* m_fp = nullptr;
    CString m_path;
};

// A file written as a whole new version of its path (see CFileReplacement): Open creates the new
// file beside the old one, Commit puts it in place. Close, Abort, a failure or the destructor
// without Commit leave the old file as it was.
class CReplacingFile : public CFile {
public:
    CReplacingFile() = default;
    ~CReplacingFile() override { CReplacingFile::Abort(); }

    // Any flags: the file is always new, empty, readable and writable.
    bool Open(const char* path, UINT flags = modeCreate | modeReadWrite) override;
    void Close() override { Abort(); }
    void Abort() override;
    bool MakeExecutable() { return m_replacement.MakeExecutable(); }
    // Everything written reaches the disk and replaces the old file; false with Error() set.
    bool Commit();
    // What failed, with the system's reason.
    CString Error() const;

private:
    CFileReplacement m_replacement;
};

class CMemFile : public CFile {
public:
    CMemFile() = default;
    // A copy of the bytes, readable and writable.
    CMemFile(const void* data, size_t size) : m_buf(static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + size) {}
    explicit CMemFile(std::vector<BYTE> bytes) : m_buf(std::move(bytes)) {}

    bool Open(const char*, UINT) override { return true; }
    void Close() override {}
    UINT Read(void* buf, UINT count) override;
    void Write(const void* buf, UINT count) override;
    ULONGLONG Seek(LONGLONG offset, UINT from) override;
    ULONGLONG GetPosition() const override { return m_pos; }
    ULONGLONG GetLength() const override { return m_buf.size(); }
    void SetLength(ULONGLONG length) override;
    void Flush() override {}
    bool IsOpen() const override { return true; }

    const std::vector<BYTE>& Data() const { return m_buf; }
    std::vector<BYTE> Detach() {
        m_pos = 0;
        return std::move(m_buf);
    }
    void Attach(std::vector<BYTE> bytes) {
        m_buf = std::move(bytes);
        m_pos = 0;
    }

private:
    std::vector<BYTE> m_buf;
    size_t m_pos = 0;
};

class CArchive {
public:
    enum Mode { store = 0, load = 1 };

    CArchive(CFile* file, Mode mode) : m_file(file), m_mode(mode) {}
    ~CArchive() = default;
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;

    bool IsStoring() const { return m_mode == store; }
    bool IsLoading() const { return m_mode == load; }
    CFile* GetFile() const { return m_file; }
    void Flush() { m_file->Flush(); }
    void Close() { Flush(); }

    // Bytes still to read in a loading archive.
    ULONGLONG Remaining() const;

    void Write(const void* buf, UINT count);
    // Reads up to count bytes; returns how many were read (MFC semantics: no exception).
    UINT Read(void* buf, UINT count);
    // Reads exactly count bytes or throws endOfFile.
    void ReadExact(void* buf, size_t count);

    CArchive& operator<<(BYTE v) { return Put(v); }
    CArchive& operator<<(WORD v) { return Put(v); }
    CArchive& operator<<(std::int16_t v) { return Put(v); }
    CArchive& operator<<(int v) { return Put(static_cast<std::int32_t>(v)); }
    CArchive& operator<<(UINT v) { return Put(v); }
    CArchive& operator<<(long v) = delete; // ambiguous width: cast to int or LONGLONG
    CArchive& operator<<(LONGLONG v) { return Put(v); }
    CArchive& operator<<(ULONGLONG v) { return Put(v); }
    CArchive& operator<<(float v) { return Put(v); }
    CArchive& operator<<(double v) { return Put(v); }
    CArchive& operator<<(bool v) { return Put(static_cast<BYTE>(v ? 1 : 0)); }
    CArchive& operator<<(char v) { return Put(v); }
    CArchive& operator<<(const CString& s);

    CArchive& operator>>(BYTE& v) { return Get(v); }
    CArchive& operator>>(WORD& v) { return Get(v); }
    CArchive& operator>>(std::int16_t& v) { return Get(v); }
    CArchive& operator>>(int& v) { return Get(v); }
    CArchive& operator>>(UINT& v) { return Get(v); }
    CArchive& operator>>(LONGLONG& v) { return Get(v); }
    CArchive& operator>>(ULONGLONG& v) { return Get(v); }
    CArchive& operator>>(float& v) { return Get(v); }
    CArchive& operator>>(double& v) { return Get(v); }
    CArchive& operator>>(bool& v) {
        BYTE b;
        Get(b);
        v = b != 0;
        return *this;
    }
    CArchive& operator>>(char& v) { return Get(v); }
    CArchive& operator>>(long& v) = delete;
    CArchive& operator>>(CString& s);

    // MFC's object-count form: WORD below 0xFFFF, else 0xFFFF + DWORD.
    void WriteCount(DWORD n);
    DWORD ReadCount();

    // Throws when a stored length cannot fit in what is left (guards absurd counts).
    void CheckAvailable(ULONGLONG bytes) const;

    [[noreturn]] static void ThrowEof();

private:
    template <class T> CArchive& Put(T v) {
        Write(&v, sizeof v);
        return *this;
    }
    template <class T> CArchive& Get(T& v) {
        ReadExact(&v, sizeof v);
        return *this;
    }
    ULONGLONG ReadStringLength(bool& wide);

    CFile* m_file;
    Mode m_mode;
};
