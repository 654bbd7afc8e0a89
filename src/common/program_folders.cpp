/*
 * Works out the folders the program uses on disk and gives helpers for making folders, moving
 * files and cutting paths. The folder functions start from the install folder or the per-user data
 * folder, and the second falls back to the first when no data location is known. Paths travel as
 * CString and go through paths::ToNative just before a system call. The globals carry state
 * between calls: g_appFolderName must be set before the user folder is asked for, and
 * g_programPathText before GetProgramFolder can give a result.
 */
#include "common/program_folders.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>

#include "common/app_options.h"
#include "platform/base/paths.h"

CString g_appFolderName;
CString g_programPathText;
CString g_userFolderText;

namespace fs = std::filesystem;

CString GetModulesFolder() {
    return GetInstallFolder();
}

CString GetSharedModulesFolder() {
    return paths::Join(GetModulesFolder(), "Modules");
}

CString GetUserDataFolder() {
    // The per-user application-data folder of the program: $XDG_DATA_HOME/flowgrid.
    const std::string data = paths::DataHome();
    // The fallback is returned as it is: nothing is created and g_appFolderName is not added.
    if (data.empty())
        return GetModulesFolder();
    CString folder = paths::Join(paths::FromNative(data), kProgramFolderName);
    if (!g_appFolderName.IsEmpty())
        folder = paths::Join(folder, g_appFolderName);
    // Runs on each call, so a folder deleted while the program runs is made again. The result is
    // ignored, and the path is returned even if it could not be created.
    CreateFolderPath(folder);
    return folder;
}

CString GetUserModulesFolder() {
    return paths::Join(GetUserDataFolder(), "Modules");
}

CString GetRecoveryFolder() {
    return paths::Join(GetUserDataFolder(), "Recovery");
}

CString GetDocumentsFolder() {
    const std::string docs = paths::DocumentsFolder();
    if (docs.empty())
        return GetModulesFolder();
    // The error code overload keeps a failed creation from throwing; the path is returned either
    // way.
    std::error_code ec;
    fs::create_directories(docs, ec);
    return paths::FromNative(docs);
}

// Takes a snapshot: a later change of g_appFolderName does not reach g_userFolderText until this
// runs again.
void InitUserFolderText() {
    g_userFolderText = GetUserDataFolder() + "/";
}

bool CreateFolderPath(const CString& path) {
    if (path.IsEmpty())
        return false;
    struct stat st;
    // Any existing entry counts, a plain file too.
    if (stat(paths::ToNative(path).c_str(), &st) == 0)
        return true;
    // Starting at 1 skips a leading root separator, and the second test skips the repeat in
    // "a//b". For "/a/b/c" the loop makes "/a" and "/a/b"; the full path follows after it.
    for (int i = 1; i < path.GetLength(); ++i) {
        if (!paths::IsSeparator(path[i]) || paths::IsSeparator(path[i - 1]))
            continue;
        const std::string prefix = paths::ToNative(path.Left(i));
        if (stat(prefix.c_str(), &st) != 0)
            mkdir(prefix.c_str(), 0777);
    }
    mkdir(paths::ToNative(path).c_str(), 0777);
    return false;
}

// Without a separator in path, Left(0) is empty and the target is just newName. On POSIX, rename
// replaces an existing file of that name, unlike MoveFileTo.
bool RenameFileInFolder(const CString& path, const CString& newName) {
    const CString target = path.Left(paths::LastSeparator(path) + 1) + newName;
    return std::rename(paths::ToNative(path).c_str(), paths::ToNative(target).c_str()) == 0;
}

bool MoveFileTo(const CString& from, const CString& to) {
    const std::string src = paths::ToNative(from), dst = paths::ToNative(to);
    std::error_code ec;
    // Like the system's move: an existing target is not replaced.
    if (fs::exists(fs::symlink_status(dst, ec)))
        return false;
    // A rename cannot cross file systems and then fails with EXDEV. Only that failure, and only
    // for a regular file, leads on to copy and delete; errno has to be read before another call
    // can change it.
    if (std::rename(src.c_str(), dst.c_str()) == 0)
        return true;
    if (errno != EXDEV || !fs::is_regular_file(src, ec))
        return false;
    if (!fs::copy_file(src, dst, ec) || ec) {
        // The source stays; a part copy is not left to pass for the file. A file that took the
        // name meanwhile is someone else's and stays.
        std::error_code ignored;
        if (ec != std::errc::file_exists)
            fs::remove(dst, ignored);
        return false;
    }
    fs::remove(src, ec);
    return true;
}

// Cuts at the last dot: "a.tar.gz" leaves "a.tar" in name and returns ".gz".
CString ReplaceFileExtension(CString& name) {
    const int dot = name.ReverseFind('.');
    if (dot < 0)
        return CString();
    CString ext = name.Mid(dot);
    name = name.Left(dot);
    return ext;
}

namespace {

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// '*' and '?' as a file search understands them, without case.
bool WildcardMatch(const char* p, const char* s) {
    // star is the last '*' met and resume the text position from which it is tried. On a mismatch
    // that '*' takes one more character and matching restarts behind it. For "*.hom" and "a.b.hom"
    // the first dot matches, 'h' fails against 'b', and the retries reach the second dot, where
    // the rest fits.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*s) {
        if (*p == '*') {
            star = p++;
            resume = s;
        } else if (*p == '?' || (*p && LowerAscii(*p) == LowerAscii(*s))) {
            ++p;
            ++s;
        } else if (star) {
            p = star + 1;
            s = ++resume;
        } else {
            return false;
        }
    }
    // The text is used up, so only stars, which also match nothing, may remain in the pattern.
    while (*p == '*')
        ++p;
    return *p == 0;
}

} // namespace

CStringArray ListFilesWithSuffix(const CString& findPattern, const CString& suffix) {
    CStringArray result;
    const int sep = paths::LastSeparator(findPattern);
    const CString folder = sep < 0 ? CString() : findPattern.Left(sep + 1);
    const CString pattern = findPattern.Mid(sep + 1);
    std::error_code ec;
    std::vector<CString> names;
    for (fs::directory_iterator it(folder.IsEmpty() ? std::string(".") : paths::ToNative(folder), ec), end;
         !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec))
            continue;
        const CString name = paths::FromNative(it->path().filename().string());
        if (WildcardMatch(pattern.GetString(), name.GetString()))
            names.push_back(name);
    }
    // Directory order is not defined here: sort.
    std::sort(names.begin(), names.end());
    for (const CString& name : names) {
        const CString full = folder + name;
        // The suffix is compared with the joined path, so it may reach back into the folder part.
        // The length test comes first because a longer suffix cannot match.
        if (full.GetLength() >= suffix.GetLength() && full.Right(suffix.GetLength()) == suffix)
            result.Add(full);
    }
    return result;
}

CString GetProgramPath() {
    return g_programPathText;
}

void SetProgramPath(const CString& path) {
    g_programPathText = path;
}

CString GetProgramFolder() {
    return GetFolderOfPath(g_programPathText);
}

// The result has no final separator: "/a/b.hom" gives "/a", and a bare file name gives "".
CString GetFolderOfPath(const CString& path) {
    const int sep = paths::LastSeparator(path);
    return sep < 0 ? CString() : path.Left(sep);
}

CString GetFileNameOfPath(const CString& path) {
    return path.Mid(paths::LastSeparator(path) + 1);
}
