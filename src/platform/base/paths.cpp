/*
 * Converts between the program's Windows-1252 path text and the UTF-8 paths that system calls
 * take, and works out the user's standard folders. The folder lookups fall through in steps: an
 * environment variable if it holds an absolute path, then a default under the home folder, which
 * comes from HOME or the password database. An empty string means not found and passes up through
 * the lookups built on it. No folder is created or checked for existence here.
 */
#include "platform/base/paths.h"

#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <unistd.h>
#include <vector>

#include "platform/base/text_codec.h"

namespace paths {

std::string ToNative(const CString& path) {
    std::string p = textcodec::AnsiToUtf8(path.str());
    for (char& c : p)
        if (c == '\\')
            c = '/';
    return p;
}

// The '/' separators stay as they are; the helpers here accept them beside '\'.
CString FromNative(const std::string& path) {
    return CString(textcodec::Utf8ToAnsi(path));
}

int LastSeparator(const CString& path) {
    for (int i = path.GetLength() - 1; i >= 0; --i)
        if (IsSeparator(path[i]))
            return i;
    return -1;
}

CString Join(const CString& base, const char* name) {
    if (base.IsEmpty())
        return CString(name);
    CString out = base;
    // Base "a/" with name "/b" gives "a/b": the base's separator stays and the name's leading ones
    // are skipped. An empty base has already returned the name with its leading separators intact.
    if (!IsSeparator(out[out.GetLength() - 1]))
        out += '/';
    const char* n = name;
    while (IsSeparator(*n))
        ++n;
    return out + n;
}

namespace {

// Unset, empty and relative values all count as absent, so the caller goes on to its default.
std::string AbsoluteEnv(const char* name) {
    const char* v = std::getenv(name);
    if (v && v[0] == '/')
        return v;
    return {};
}

std::string Unquote(std::string v) {
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
        v = v.substr(1, v.size() - 2);
    return v;
}

} // namespace

std::string HomeFolder() {
    std::string home = AbsoluteEnv("HOME");
    if (!home.empty())
        return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
        return pw->pw_dir;
    return {};
}

std::string ConfigHome() {
    std::string dir = AbsoluteEnv("XDG_CONFIG_HOME");
    if (!dir.empty())
        return dir;
    std::string home = HomeFolder();
    return home.empty() ? home : home + "/.config";
}

std::string DataHome() {
    std::string dir = AbsoluteEnv("XDG_DATA_HOME");
    if (!dir.empty())
        return dir;
    std::string home = HomeFolder();
    return home.empty() ? home : home + "/.local/share";
}

std::string DocumentsFolder() {
    std::string dir = AbsoluteEnv("XDG_DOCUMENTS_DIR");
    if (!dir.empty())
        return dir;
    const std::string home = HomeFolder();
    const std::string config = ConfigHome();
    if (!config.empty()) {
        // Lines like XDG_DOCUMENTS_DIR="$HOME/Documents".
        std::ifstream in(config + "/user-dirs.dirs");
        std::string line;
        const std::string key = "XDG_DOCUMENTS_DIR=";
        while (std::getline(in, line)) {
            if (line.compare(0, key.size(), key) != 0)
                continue;
            std::string v = Unquote(line.substr(key.size()));
            // With home "/home/u", "$HOME/Docs" becomes "/home/u/Docs". Without a home the value
            // keeps its '$', fails the absolute test below, and the reading goes on.
            if (v.compare(0, 5, "$HOME") == 0 && !home.empty())
                v = home + v.substr(5);
            if (!v.empty() && v[0] == '/')
                return v;
        }
    }
    return home.empty() ? home : home + "/Documents";
}

std::string ProgramFile() {
    std::vector<char> buf(4096);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0)
            return {};
        // readlink neither terminates the text nor reports that it was cut, so a result that fills
        // the buffer is read again with twice the room: 4096 bytes, then 8192.
        if (size_t(n) < buf.size())
            return std::string(buf.data(), size_t(n));
        buf.resize(buf.size() * 2);
    }
}

} // namespace paths
