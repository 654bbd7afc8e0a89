// Splits a path text (optionally a whole command line) into drive, directory, file name,
// extension and arguments, and puts it back together. Both '\' and '/' separate; the directory
// is kept with '\'. There is no length limit.
#pragma once
#include <cstdint>
#include <ctime>

#include "platform/base/containers.h"
#include "platform/base/cstring.h"

// Appends '/' (forward) or '\' to a text that is not empty and does not end in either.
void AddTrailingSlash(CString& text, bool forward = false);
// Removes one final '\' or '/'.
void RemoveTrailingSlash(CString& text);

class CParsePath {
public:
    class CArgument {
    public:
        CArgument() = default;
        virtual ~CArgument() = default;

        // Name without any '/', '-' or space; the switch follows the character removed.
        void SetName(const CString& text);
        // " /name" and then " value", the value quoted when it holds a space.
        CString GetText() const;

        char m_switch = '/';
        CString m_name;
        CString m_value;
    };

    // What stat() tells about an opened file.
    struct FileInfo {
        std::uint64_t size = 0;
        std::time_t creationTime = 0;
        std::time_t lastAccessTime = 0;
        std::time_t lastWriteTime = 0;
    };

    CParsePath() = default;
    CParsePath(const CString& text, bool folder = false, bool arguments = false);
    // 0: the process command line with its arguments; 1: the program file; else empty.
    explicit CParsePath(int kind);
    CParsePath(const CParsePath& other);
    virtual ~CParsePath() = default;

    CParsePath& operator=(const CParsePath& other);
    CParsePath& operator=(const CString& text);
    CParsePath& operator=(const char* text);

    void SetPath(const CString& text, bool folder = false, bool arguments = false);

    bool IsRelative() const { return m_relative; }
    // A drive path or a path from the root ("/x", not "//server").
    bool IsAbsoluteLocal() const;
    bool HasFileName() const { return !m_fileName.IsEmpty(); }
    CString GetDrive() const { return m_drive; }
    CString GetFileName() const { return m_fileName; }
    CString GetExtension() const { return m_extension; }
    CString GetExtensionWithDot() const;
    CString GetFileNameExt() const;
    CString GetDriveDirectory() const;
    CString GetFullPath(bool withArguments = false, bool givenText = false) const;
    operator const char*() const;

    // The base folder joined with a relative path, "." and ".." resolved; empty otherwise.
    CString MakeAbsolute(const CString& baseFolder) const;
    CString JoinToFolder(const CString& folder) const { return MakeAbsolute(folder); }
    // This path relative to the folder; empty for a relative path or another root.
    CString GetRelativePathFrom(const CString& fromFolder) const;
    // Linux has no separate short or long names.
    CString GetShortPath() const { return GetFullPath(); }
    CString GetLongPath() const { return GetFullPath(); }

    bool FileExists() const;
    bool DirectoryExists() const;
    int GetDirectoryCount() const;
    CString GetDirectory(int index = -1) const;
    // The label of the path's file system (empty without one); with preferServer, the server
    // of a "\\server\share" path.
    CString GetVolumeName(bool preferServer = false) const;

    bool QueryFileInfo();
    bool GetFileSize(std::uint64_t& size);
    // which 0: creation, 2: last write, else last access.
    bool GetFileTime(std::time_t& time, int which);
    const FileInfo& GetFileInfo() const { return m_fileInfo; }

    int GetArgumentCount() const;
    CString GetArgument(int index = -1, bool name = false) const;
    void SetArguments(const CString& text);
    void SetArgument(const CString& name, const CString& value);
    void RemoveArgument(int index);
    int FindArgument(const CString& name) const;

private:
    void SplitDirectory() const;
    void ParseArguments() const;

    CString m_givenText;
    CString m_drive;
    mutable CString m_volume;
    mutable CStringArray m_directoryParts;
    CString m_directory;
    CString m_fileName;
    CString m_extension;
    mutable CString m_argumentText;
    mutable CArray<CArgument> m_arguments;
    bool m_relative = false;
    FileInfo m_fileInfo;
    mutable CString m_fullPathCache;
};

// The path rules of Text Load and Save: a relative path is joined to the data folder and
// canonicalised, a bare file name is put into the data folder, an absolute path is kept. An
// empty data folder gives an empty path for the first two.
CString ResolveDataPath(const CString& path, const CString& dataFolder);
