/*
 * Splits path or command line text into drive, directory, file name, extension and arguments, and
 * joins them again into full, absolute or relative paths. SetPath resets the object and fills the
 * main parts; the list of directory names and the list of arguments are split on first request and
 * kept, even by const methods. Argument text and argument list are two forms of the same data: an
 * edit of the list empties the text, new text empties the list, and each is rebuilt from the
 * other. The directory is held with backslashes, and file system calls go through paths::ToNative.
 */
#include "common/parse_path.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/base/paths.h"

// Empty text stays empty, because a lone slash would turn "no folder" into the root.
void AddTrailingSlash(CString& text, bool forward) {
    if (text.IsEmpty() || paths::IsSeparator(text[text.GetLength() - 1]))
        return;
    text += forward ? '/' : '\\';
}

// Takes off one separator, so "C:\" becomes "C:" and a lone "\" becomes empty.
void RemoveTrailingSlash(CString& text) {
    if (!text.IsEmpty() && paths::IsSeparator(text[text.GetLength() - 1]))
        text.Delete(text.GetLength() - 1);
}

namespace {

// Tests for the colon alone; the character before it is not checked.
bool HasDrive(const CString& text) {
    return text.GetLength() >= 2 && text[1] == ':';
}

// A path cut into its root ("C:", "C:\", "\", "\\" or nothing) and the names after it.
struct SplitText {
    CString root;
    // True when a separator follows the drive or opens the text: "C:\a" is rooted, while "C:a" has
    // the root "C:" but is not.
    bool rooted = false;
    std::vector<CString> names;
};

// For "C:\a\\b\" this gives the root "C:\" and the names "a" and "b"; empty names between or after
// separators are dropped.
SplitText SplitNames(const CString& text) {
    SplitText out;
    int i = 0;
    if (HasDrive(text)) {
        out.root = text.Left(2);
        i = 2;
    }
    int separators = 0;
    while (i + separators < text.GetLength() && paths::IsSeparator(text[i + separators]))
        ++separators;
    if (separators > 0) {
        out.rooted = true;
        // Two or more leading separators mark a share and become "\\", but after a drive they
        // shrink to one. The root is written with backslashes whatever the text used, so roots can
        // be compared directly.
        out.root += CString('\\', separators >= 2 && out.root.IsEmpty() ? 2 : 1);
    }
    i += separators;
    CString name;
    // Runs one step past the last character so that a name ending the text is also stored; the end
    // test comes first and keeps text[i] from being read there.
    for (; i <= text.GetLength(); ++i) {
        if (i == text.GetLength() || paths::IsSeparator(text[i])) {
            if (!name.IsEmpty())
                out.names.push_back(name);
            name.Empty();
        } else {
            name += text[i];
        }
    }
    return out;
}

// Removes "." and ".." names; ".." never climbs above a root. The result uses the first
// separator the text uses.
CString Canonicalize(const CString& text) {
    if (text.IsEmpty())
        return CString();
    const int firstSep = text.FindOneOf("\\/");
    const char sep = firstSep >= 0 ? text[firstSep] : '\\';
    const SplitText split = SplitNames(text);
    std::vector<CString> kept;
    for (const CString& name : split.names) {
        if (name == ".")
            continue;
        // A ".." removes the real name before it. With none left it is dropped under a root and
        // kept otherwise: "\..\a" gives "\a", while "a\..\..\b" gives "..\b".
        if (name == "..") {
            if (!kept.empty() && kept.back() != "..")
                kept.pop_back();
            else if (!split.rooted)
                kept.push_back(name);
            continue;
        }
        kept.push_back(name);
    }
    CString out = split.root;
    out.Replace('\\', sep);
    for (size_t k = 0; k < kept.size(); ++k) {
        if (k > 0)
            out += sep;
        out += kept[k];
    }
    // A trailing separator marks a folder and is kept, but not when no names remain, since a root
    // such as "\" already ends in one.
    if (!kept.empty() && paths::IsSeparator(text[text.GetLength() - 1]))
        out += sep;
    // Names that cancel out, as in "a\..", leave the current folder, which must not turn into an
    // empty path.
    if (out.IsEmpty())
        out = ".";
    return out;
}

// Removes these characters everywhere, not just in front: "-dry-run" becomes "dryrun". Stored and
// searched names both pass through here, which is what makes them comparable.
CString NormalizedArgumentName(const CString& text) {
    CString name = text;
    name.Remove('/');
    name.Remove('-');
    name.Remove(' ');
    return name;
}

// Accepts an entry of any kind, folders included, and follows symbolic links.
bool PathExists(const CString& text) {
    struct stat st;
    return !text.IsEmpty() && stat(paths::ToNative(text).c_str(), &st) == 0;
}

// "\x20" and the like in the names udev gives labels.
CString DecodeLabel(const std::string& name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        // An escape takes four characters, so three more must follow the backslash. "My\x20Disk"
        // becomes "My Disk".
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
            const std::string hex = name.substr(i + 2, 2);
            char* end = nullptr;
            const long v = std::strtol(hex.c_str(), &end, 16);
            // Both digits must have been used; otherwise the backslash is copied as an ordinary
            // character.
            if (end == hex.c_str() + 2) {
                out += static_cast<char>(v);
                // Together with the loop's own step this passes all four characters.
                i += 3;
                continue;
            }
        }
        out += name[i];
    }
    return paths::FromNative(out);
}

// Looks for the label whose block device is the given one. The result is empty when the folder is
// absent or no entry matches, as for a file system without a label.
CString LabelOfDevice(dev_t device) {
    CString label;
    DIR* dir = opendir("/dev/disk/by-label");
    if (!dir)
        return label;
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st;
        // The entries are links to device nodes; stat follows them, and st_rdev is then the number
        // of the device itself, comparable with the st_dev of a file stored on it.
        if (stat(("/dev/disk/by-label/" + name).c_str(), &st) == 0 && S_ISBLK(st.st_mode) &&
            st.st_rdev == device) {
            label = DecodeLabel(name);
            break;
        }
    }
    closedir(dir);
    return label;
}

// Puts quotes around an argument with spaces, so that it stays in one piece when SetPath and
// ParseArguments split the joined line again.
CString QuoteArgument(const std::string& arg) {
    CString text = paths::FromNative(arg);
    if (text.Find(' ') >= 0)
        text = '"' + text + '"';
    return text;
}

} // namespace

// A dash anywhere in the text wins over a slash, and text with neither leaves m_switch as it was.
void CParsePath::CArgument::SetName(const CString& text) {
    if (text.Find('-') >= 0)
        m_switch = '-';
    else if (text.Find('/') >= 0)
        m_switch = '/';
    m_name = NormalizedArgumentName(text);
}

// Starts with a space so that the texts of several arguments can simply be joined. Quotes removed
// in parsing are put back where the value has a space: name "o" with value "my file" gives -o "my
// file" after that space.
CString CParsePath::CArgument::GetText() const {
    CString text;
    if (!m_name.IsEmpty())
        text += CString(" ") + m_switch + m_name;
    if (!m_value.IsEmpty()) {
        text += ' ';
        text += m_value.Find(' ') >= 0 ? '"' + m_value + '"' : m_value;
    }
    return text;
}

CParsePath::CParsePath(const CString& text, bool folder, bool arguments) {
    SetPath(text, folder, arguments);
}

// Kind 0 takes the command line of the running process and kind 1 its program file; another number
// leaves the path empty.
CParsePath::CParsePath(int kind) {
    if (kind == 0) {
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        CString line;
        size_t start = 0;
        while (start < raw.size()) {
            // The kernel separates the arguments with zero bytes. The end of the data also ends an
            // argument, in case the last zero is absent.
            size_t end = raw.find('\0', start);
            if (end == std::string::npos)
                end = raw.size();
            if (!line.IsEmpty())
                line += ' ';
            line += QuoteArgument(raw.substr(start, end - start));
            start = end + 1;
        }
        SetPath(line, false, true);
    } else if (kind == 1) {
        SetPath(paths::FromNative(paths::ProgramFile()));
    }
}

CParsePath::CParsePath(const CParsePath& other) {
    *this = other;
}

CParsePath& CParsePath::operator=(const CParsePath& other) {
    if (this == &other)
        return *this;
    // A new member needs its own line here, as the copy constructor relies on this operator too.
    // m_fullPathCache is left out because the pointer conversion refills it on each use.
    m_givenText = other.m_givenText;
    m_drive = other.m_drive;
    m_volume = other.m_volume;
    m_directoryParts = other.m_directoryParts;
    m_directory = other.m_directory;
    m_fileName = other.m_fileName;
    m_extension = other.m_extension;
    m_argumentText = other.m_argumentText;
    m_arguments = other.m_arguments;
    m_relative = other.m_relative;
    m_fileInfo = other.m_fileInfo;
    return *this;
}

CParsePath& CParsePath::operator=(const CString& text) {
    SetPath(text);
    return *this;
}

CParsePath& CParsePath::operator=(const char* text) {
    SetPath(CString(text));
    return *this;
}

// The members are emptied before the text is read, so the text must not be a reference to one of
// this object's own members. Emptying the two lists and the volume also discards what was derived
// from the former path.
void CParsePath::SetPath(const CString& text, bool folder, bool arguments) {
    m_givenText.Empty();
    m_drive.Empty();
    m_volume.Empty();
    m_argumentText.Empty();
    m_directoryParts.RemoveAll();
    m_directory.Empty();
    m_fileName.Empty();
    m_extension.Empty();
    m_arguments.RemoveAll();
    m_relative = false;
    m_fileInfo = FileInfo();
    m_givenText = text;

    CString work = text;
    if (arguments) {
        // The arguments start after the first space outside double quotes.
        bool quoted = false;
        // For "C:\my app\x.exe" -v 2, with the path in quotes, the space in "my app" is passed
        // over and the argument text becomes "-v 2".
        for (int i = 0; i < work.GetLength(); ++i) {
            if (work[i] == '"') {
                quoted = !quoted;
            } else if (work[i] == ' ' && !quoted) {
                m_argumentText = work.Mid(i + 1);
                work = work.Left(i);
                break;
            }
        }
        work.TrimRight(' ');
    }
    // The quotes come off after the arguments are cut away, because that cut depends on them.
    if (work.GetLength() >= 2 && work[0] == '"' && work[work.GetLength() - 1] == '"')
        work = work.Mid(1, work.GetLength() - 2);
    if (work.IsEmpty())
        return;

    int rest = 0;
    if (HasDrive(work)) {
        m_drive = work.Left(2);
        rest = 2;
    }
    const int lastSep = paths::LastSeparator(work);
    // Without a separator after the drive there is no directory: "C:a.txt" has the drive "C:" and
    // the name "a.txt". For "C:\a\b.txt" the directory is "\a\", both separators included.
    if (lastSep >= rest) {
        m_directory = work.Mid(rest, lastSep + 1 - rest);
        m_directory.Replace('/', '\\');
        rest = lastSep + 1;
    }
    CString name = work.Mid(rest);
    CString extension;
    // The last dot decides, so "a.tar.gz" splits into "a.tar" and ".gz".
    const int dot = name.ReverseFind('.');
    if (dot >= 0) {
        extension = name.Mid(dot);
        name = name.Left(dot);
    }

    if (folder) {
        // The whole last name is a folder, extension and all.
        AddTrailingSlash(m_directory);
        // "C:\plug.ins" gives the directory "\plug.ins\" and no file name. HasFileName and the
        // path builders depend on that difference.
        m_directory += name + extension;
        AddTrailingSlash(m_directory);
        m_directory.Replace('/', '\\');
    } else {
        m_fileName = name;
        if (!m_fileName.IsEmpty()) {
            m_extension = extension;
            m_extension.Remove('.');
        }
    }
    // The flag depends on the directory alone. A bare "a.txt" has none and is not marked relative,
    // which is why ResolveDataPath treats that case separately.
    if (!m_directory.IsEmpty())
        m_relative = m_directory[0] != '\\';
}

// A bare file name without a drive gives false here although it is not marked relative either.
bool CParsePath::IsAbsoluteLocal() const {
    if (m_relative)
        return false;
    if (!m_drive.IsEmpty())
        return true;
    // Without a drive, a path from the root is local; "\\server\share" is not.
    return m_directory.GetLength() >= 1 && m_directory[0] == '\\' &&
           !(m_directory.GetLength() >= 2 && m_directory[1] == '\\');
}

CString CParsePath::GetExtensionWithDot() const {
    return m_extension.IsEmpty() ? CString() : "." + m_extension;
}

CString CParsePath::GetFileNameExt() const {
    return m_fileName + GetExtensionWithDot();
}

CString CParsePath::GetDriveDirectory() const {
    return m_drive + m_directory;
}

// With givenText the result is the text exactly as SetPath received it, including quotes and
// arguments, and withArguments has no effect.
CString CParsePath::GetFullPath(bool withArguments, bool givenText) const {
    if (givenText)
        return m_givenText;
    CString path = m_drive + m_directory + GetFileNameExt();
    if (withArguments) {
        const CString args = GetArgument(-1);
        if (!path.IsEmpty() && !args.IsEmpty())
            path += ' ';
        path += args;
    }
    return path;
}

// The pointer refers to m_fullPathCache, so it holds until the next such conversion of this object
// or its end. Copy the text to keep it longer.
CParsePath::operator const char*() const {
    m_fullPathCache = GetFullPath();
    return m_fullPathCache.GetString();
}

// Gives empty text for a path not marked relative, a bare file name included, and for an empty
// base. For the base "/home/u" and "..\a.txt" the result is "/home/a.txt": Canonicalize takes over
// the first separator it meets, which is the base's.
CString CParsePath::MakeAbsolute(const CString& baseFolder) const {
    if (!m_relative || baseFolder.IsEmpty())
        return CString();
    CString base = baseFolder;
    // Keep the base's own separator.
    AddTrailingSlash(base, base.Find('\\') < 0 && base.Find('/') >= 0);
    return Canonicalize(base + GetFullPath());
}

CString CParsePath::GetRelativePathFrom(const CString& fromFolder) const {
    if (m_relative)
        return CString();
    const SplitText to = SplitNames(GetFullPath());
    const SplitText from = SplitNames(Canonicalize(fromFolder));
    // No relative path exists between different roots, for example two drives. Roots are compared
    // without regard to case, the names below them with it.
    if (!to.rooted || !from.rooted || to.root.CompareNoCase(from.root) != 0)
        return CString();
    std::vector<CString> toNames;
    for (const CString& n : SplitNames(Canonicalize(GetFullPath())).names)
        toNames.push_back(n);
    size_t common = 0;
    // From "\a\d" to "\a\b\c.txt" one name is common; the remaining "d" gives one "..\" and the
    // rest is "b\c.txt", so the result is "..\b\c.txt".
    while (common < toNames.size() && common < from.names.size() && toNames[common] == from.names[common])
        ++common;
    CString out;
    for (size_t k = common; k < from.names.size(); ++k)
        out += "..\\";
    for (size_t k = common; k < toNames.size(); ++k) {
        out += toNames[k];
        // The last name gets a separator when it is a folder, so the result can be told apart from
        // a file when it is parsed again.
        if (k + 1 < toNames.size() || !HasFileName())
            out += '\\';
    }
    if (out.IsEmpty())
        out = ".";
    return out;
}

bool CParsePath::FileExists() const {
    return HasFileName() && PathExists(GetFullPath());
}

// Tests the drive and directory and disregards a file name in the path.
bool CParsePath::DirectoryExists() const {
    struct stat st;
    const CString folder = GetDriveDirectory();
    return !folder.IsEmpty() && stat(paths::ToNative(folder).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An empty list stands for "not split yet", so the work is done once per path; SetPath empties the
// list again.
void CParsePath::SplitDirectory() const {
    if (m_directory.IsEmpty() || !m_directoryParts.IsEmpty())
        return;
    // Skips the leading separators: none for a relative path, one from the root, two for a share.
    const int start = m_relative ? 0 : IsAbsoluteLocal() ? 1 : 2;
    CString part;
    for (int i = start; i < m_directory.GetLength(); ++i) {
        if (m_directory[i] == '\\') {
            if (!part.IsEmpty())
                m_directoryParts.Add(part);
            part.Empty();
        } else {
            part += m_directory[i];
        }
    }
    if (!part.IsEmpty())
        m_directoryParts.Add(part);
}

int CParsePath::GetDirectoryCount() const {
    SplitDirectory();
    return m_directoryParts.GetSize();
}

// Index -1 gives the whole directory. Other indexes are not checked here and must be from 0 to
// GetDirectoryCount() - 1.
CString CParsePath::GetDirectory(int index) const {
    if (index == -1)
        return m_directory;
    SplitDirectory();
    return m_directoryParts.GetAt(index);
}

CString CParsePath::GetVolumeName(bool preferServer) const {
    if (!m_volume.IsEmpty())
        return m_volume;
    if (m_relative)
        return CString();
    SplitDirectory();
    if (preferServer && !IsAbsoluteLocal()) {
        // For "\\server\share\a.txt" this is "server".
        m_volume = m_directoryParts.GetAt(0);
        return m_volume;
    }
    // Drive letters and shares have no file system here; a rooted path's label is that of the
    // file system holding its deepest existing folder.
    if (!IsAbsoluteLocal() || !m_drive.IsEmpty())
        return CString();
    std::string folder = paths::ToNative(m_directory);
    struct stat st;
    // The folder need not exist yet, so the loop climbs until stat succeeds. The search starts
    // before the trailing slash: "/a/b/" is followed by "/a/" and then "/".
    while (stat(folder.c_str(), &st) != 0) {
        const size_t slash = folder.find_last_of('/', folder.size() > 1 ? folder.size() - 2 : 0);
        if (slash == std::string::npos)
            return CString();
        folder = folder.substr(0, slash + 1);
    }
    m_volume = LabelOfDevice(st.st_dev);
    return m_volume;
}

// Opens the file for reading, so one the process may not read counts as a failure. On failure
// m_fileInfo keeps its former content.
bool CParsePath::QueryFileInfo() {
    const std::string path = paths::ToNative(GetFullPath());
    if (path.empty())
        return false;
    // Non-blocking, so that a FIFO does not hold the caller.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct statx sx {};
    // The empty name with AT_EMPTY_PATH asks about the open descriptor itself, so the answer
    // belongs to the file that was opened. Folders are refused.
    const bool ok =
        statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0 && !S_ISDIR(sx.stx_mode);
    close(fd);
    if (!ok)
        return false;
    m_fileInfo.size = sx.stx_size;
    m_fileInfo.lastAccessTime = sx.stx_atime.tv_sec;
    m_fileInfo.lastWriteTime = sx.stx_mtime.tv_sec;
    // File systems without a birth time give the change time.
    m_fileInfo.creationTime = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_ctime.tv_sec;
    return true;
}

// Asks the file system on each call. The size is assigned on failure too, from the last stored
// information, so test the result first.
bool CParsePath::GetFileSize(std::uint64_t& size) {
    const bool ok = QueryFileInfo();
    size = m_fileInfo.size;
    return ok;
}

// Here 0 selects the creation time, 2 the last write and any other number the last access. As with
// the size, the result decides whether the time counts.
bool CParsePath::GetFileTime(std::time_t& time, int which) {
    const bool ok = QueryFileInfo();
    time = which == 0   ? m_fileInfo.creationTime
           : which == 2 ? m_fileInfo.lastWriteTime
                        : m_fileInfo.lastAccessTime;
    return ok;
}

void CParsePath::ParseArguments() const {
    if (m_argumentText.IsEmpty() || !m_arguments.IsEmpty())
        return;
    CString text = m_argumentText;
    text.Trim();
    // The added space ends the last token, so the search below finds it like the others.
    text += ' ';
    CString name;
    CString value;
    auto append = [this](const CString& n, const CString& v) {
        CArgument arg;
        arg.SetName(n);
        arg.m_value = v;
        m_arguments.Add(arg);
    };
    // For -o "my file" /v, with no file called /v, the first token is held as a name, the quoted
    // text completes the pair, and /v is added after the loop with an empty value.
    for (;;) {
        int found = text.FindOneOf(" \"");
        if (found < 0)
            break;
        if (text[found] == '"') {
            const int close = text.Find('"', found + 1);
            if (close < 0)
                break;
            value = text.Mid(found + 1, close - found - 1);
            found = close;
        } else {
            const CString token = text.Left(found);
            // A token naming an existing path is a value, even when it starts with '/'.
            const bool isSwitch =
                (token[0] == '/' || token[0] == '-') && !(token[0] == '/' && PathExists(token));
            if (isSwitch) {
                // A switch directly after another means that the earlier one has no value.
                if (!name.IsEmpty())
                    append(name, CString());
                name = token;
            } else {
                value = token;
            }
        }
        if (!value.IsEmpty()) {
            // A value without a switch before it is stored under an empty name.
            append(name, value);
            name.Empty();
            value.Empty();
        }
        text = text.Mid(found + 1);
        // Keeps the next token from being empty, so that token[0] exists to be tested.
        text.TrimLeft(' ');
    }
    if (!name.IsEmpty())
        append(name, CString());
}

int CParsePath::GetArgumentCount() const {
    ParseArguments();
    return m_arguments.GetSize();
}

CString CParsePath::GetArgument(int index, bool name) const {
    if (index == -1) {
        // Empty after an edit of the list, in which case the text is put together again. Names
        // come back in their normalized form: "--dry-run" is then written as "-dryrun".
        if (m_argumentText.IsEmpty()) {
            for (const CArgument& arg : m_arguments)
                m_argumentText += arg.GetText();
            m_argumentText.TrimLeft(' ');
        }
        return m_argumentText;
    }
    ParseArguments();
    if (!m_arguments.IsValidIndex(index))
        return CString();
    return name ? m_arguments[index].m_name : m_arguments[index].m_value;
}

// The list is emptied so that the next request parses the new text.
void CParsePath::SetArguments(const CString& text) {
    m_arguments.RemoveAll();
    m_argumentText = text;
}

void CParsePath::SetArgument(const CString& name, const CString& value) {
    const int index = FindArgument(name);
    if (index >= 0) {
        m_arguments[index].m_value = value;
    } else {
        CArgument arg;
        arg.SetName(name);
        arg.m_value = value;
        m_arguments.Add(arg);
    }
    // The old text no longer matches the list; GetArgument(-1) builds it again.
    m_argumentText.Empty();
}

void CParsePath::RemoveArgument(int index) {
    ParseArguments();
    if (!m_arguments.IsValidIndex(index))
        return;
    m_arguments.RemoveAt(index);
    // Needed even when the list is now empty: ParseArguments would otherwise read the old text and
    // bring the removed argument back.
    m_argumentText.Empty();
}

// "-Out", "/out" and "out" find the same argument, and the first match wins. An empty name gives
// -1, so values stored without a switch cannot be found by name.
int CParsePath::FindArgument(const CString& name) const {
    const CString wanted = NormalizedArgumentName(name);
    if (wanted.IsEmpty())
        return -1;
    ParseArguments();
    for (int i = 0; i < m_arguments.GetSize(); ++i)
        if (m_arguments[i].m_name.CompareNoCase(wanted) == 0)
            return i;
    return -1;
}

// A path that already has a root or drive folder comes back unchanged. With the data folder
// "D:\data", both "a.txt" and ".\a.txt" give "D:\data\a.txt".
CString ResolveDataPath(const CString& path, const CString& dataFolder) {
    CString result = path;
    CParsePath parsed(result);
    if (parsed.IsRelative()) {
        result = parsed.MakeAbsolute(dataFolder);
        // Parsed again because the test below must see the resolved path; an empty data folder
        // makes it empty and leads to the empty result.
        parsed.SetPath(result);
    }
    if (parsed.GetDriveDirectory().IsEmpty()) {
        // A bare name (or what an empty data folder left) goes into the data folder.
        if (dataFolder.IsEmpty())
            return CString();
        CString folder = dataFolder;
        if (!paths::IsSeparator(folder[folder.GetLength() - 1]))
            folder += '\\';
        result = folder + parsed.GetFileNameExt();
    }
    return result;
}
