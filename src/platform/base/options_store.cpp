/*
 * Keeps registry-like keys and typed values in a map and turns them into line-based text and back.
 * Serialize and Parse are the two halves of that format, and Load and Save put the file access
 * around them. ModifyOptionsStore takes the process mutex, then the lock file, reads the store
 * afresh, runs the caller's change and replaces the file. ReadOptionsStore takes the mutex alone
 * and counts on the file being replaced whole. No store is cached between calls, so changes made
 * by other processes are picked up at the next read.
 */
#include "platform/base/options_store.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "platform/base/file_replace.h"
#include "platform/base/paths.h"
#include "platform/base/text_codec.h"

namespace {

// Guards g_storeFiles and puts this process's reads and changes in a row. It is not recursive: a
// change callback must not call the store functions at the end of this file.
std::mutex g_storeMutex;

// Errors are dropped here, since a folder that could not be made shows up when the file in it is
// opened. A bare file name has no parent to make.
void MakeFolderOf(const std::string& file) {
    std::error_code ec;
    const std::filesystem::path target(file);
    if (target.has_parent_path())
        std::filesystem::create_directories(target.parent_path(), ec);
}

// How long a change waits for another process that holds the store: a writer is done in a few
// milliseconds, and the GUI thread must never wait on a program that keeps it for good.
constexpr auto kLockWait = std::chrono::seconds(2);

// A change that finds an earlier wait given up and still waiting waits this long for that one's
// end, then fails too: the other program has kept the lock since, and a run of changes (a whole
// options record, a value at a time) must not hold the caller the full bound each.
constexpr auto kGivenUpWait = std::chrono::milliseconds(100);

// A wait for a lock file, on a thread of its own.
struct LockWait {
    // Guards the fields below. Where g_givenUpMutex is needed as well, this one is taken first;
    // the other order could deadlock.
    std::mutex mutex;
    std::condition_variable done;
    // The thread sets finished, the caller sets abandoned at its time-out. Whichever comes first
    // under the mutex decides who ends up with the lock.
    bool finished = false, abandoned = false;
    // Means something only once finished is true; 0 when the lock was taken.
    int error = 0;
};
using LockFileId = std::pair<dev_t, ino_t>;
// Waits given up whose threads are still in the kernel's queue: one per lock file at most.
std::mutex g_givenUpMutex;
// Keyed by device and inode, so that different names or descriptors of one lock file find the same
// entry.
std::map<LockFileId, std::shared_ptr<LockWait>> g_givenUp;

// Hands out a shared pointer, because the waiting thread may erase the map entry as soon as the
// mutex is released.
std::shared_ptr<LockWait> GivenUpWait(const LockFileId& id) {
    std::lock_guard lock(g_givenUpMutex);
    const auto it = g_givenUp.find(id);
    return it == g_givenUp.end() ? nullptr : it->second;
}

// Takes fd's lock, waiting at most kLockWait; 0, ETIMEDOUT or the error. A lock that is taken is
// waited for in the kernel's queue, which hands it on at each release (a waiter that only tried
// now and then would miss the moment when another process changes the store again and again),
// on a thread of its own so that the wait has its bound; a wait given up lets go of the lock as
// soon as it gets it.
int WaitForLock(int fd) {
    // A free lock is taken here, without the cost of a thread.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0)
        return 0;
    // EWOULDBLOCK means that somebody holds the lock, and EINTR says nothing about it, so both go
    // on to the wait. Other errors would not pass by waiting.
    if (errno != EWOULDBLOCK && errno != EINTR)
        return errno;
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return errno;
    const LockFileId id{st.st_dev, st.st_ino};
    if (const auto earlier = GivenUpWait(id)) {
        std::unique_lock lock(earlier->mutex);
        if (!earlier->done.wait_for(lock, kGivenUpWait, [&] { return earlier->finished; }))
            return ETIMEDOUT;
        // The earlier thread has ended and let go of any lock it got. One quick try may now
        // succeed; otherwise a full wait of its own follows.
        lock.unlock();
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            return 0;
    }
    // Shared with the detached thread, since either side may end first.
    const auto wait = std::make_shared<LockWait>();
    // The same open file: the lock the thread takes is fd's.
    const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    // The thread needs a descriptor of its own: after a time-out the caller closes fd while the
    // thread may still be blocked in flock.
    if (own < 0)
        return errno;
    try {
        std::thread([wait, own, id] {
            int result;
            while ((result = flock(own, LOCK_EX)) != 0 && errno == EINTR) {
            }
            const int error = result == 0 ? 0 : errno;
            std::lock_guard lock(wait->mutex);
            // Nobody is left to use the lock. It is released explicitly because closing own would
            // not free it while the caller's fd, the same open file, is still open.
            if (wait->abandoned) {
                if (result == 0)
                    flock(own, LOCK_UN);
                std::lock_guard givenUp(g_givenUpMutex);
                // A later wait given up on the same file takes over the slot, so only this
                // thread's own entry may be erased.
                if (const auto it = g_givenUp.find(id); it != g_givenUp.end() && it->second == wait)
                    g_givenUp.erase(it);
            }
            // flock belongs to the open file and not to the descriptor, so on success fd keeps the
            // lock after this close.
            close(own);
            wait->finished = true;
            wait->error = error;
            wait->done.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        // No thread was started, so the duplicate still belongs to this call.
        close(own);
        return e.code().value();
    }
    std::unique_lock lock(wait->mutex);
    // The predicate covers false wake-ups and a thread that finished before this wait began.
    if (wait->done.wait_for(lock, kLockWait, [&] { return wait->finished; }))
        return wait->error;
    // The mutex is held from the last test of finished to the return. The thread therefore sees
    // abandoned as set and its map entry in place before it can reach its clean-up.
    wait->abandoned = true;
    std::lock_guard givenUp(g_givenUpMutex);
    g_givenUp[id] = wait;
    return ETIMEDOUT;
}

// The store's lock between processes: flock on a file beside it (the store itself is replaced on
// every write, so its own inode cannot carry the lock). Released when it goes.
class CStoreLock {
public:
    // On failure Held is false and Error says why. The lock file is left in place afterwards: if
    // it were removed, two processes could hold locks on different inodes under one name.
    explicit CStoreLock(const std::string& file) {
        const std::string path = file + ".lock";
        // Never waits to open: a named pipe there would hold a read-only open until some writer came.
        m_fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
        // One that another user made serves as well for reading.
        if (m_fd < 0 && errno == EACCES)
            m_fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0) {
            m_error = "could not open " + path + ": " + std::strerror(errno);
            return;
        }
        const int error = WaitForLock(m_fd);
        if (error == ETIMEDOUT)
            m_error = "the options store " + file + " is kept locked by another program";
        else if (error)
            m_error = "could not lock " + path + ": " + std::strerror(error);
        // With m_fd back at -1 the destructor has nothing left to close.
        if (!m_error.empty()) {
            close(m_fd);
            m_fd = -1;
        }
    }
    // The duplicate made for the wait is closed before success is reported, so this close ends the
    // lock.
    ~CStoreLock() {
        if (m_fd >= 0)
            close(m_fd);
    }
    // A copy would close the same descriptor a second time and end the lock early.
    CStoreLock(const CStoreLock&) = delete;
    CStoreLock& operator=(const CStoreLock&) = delete;

    bool Held() const { return m_fd >= 0; }
    const std::string& Error() const { return m_error; }

private:
    int m_fd = -1;
    std::string m_error;
};
// Indexed by the value of OptionsRoot, so the size must keep up with that enum. An empty entry
// means DefaultFile.
std::string g_storeFiles[4];

// Changes ASCII letters only, whatever the locale; accented letters that differ in case stay
// different in keys and value names.
char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = Lower(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Quoted text: '\\', '\"' and control bytes as \xHH; Windows-1252 text as UTF-8.
std::string Quote(const CString& s) {
    std::string out = "\"";
    for (unsigned char c : s.str()) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == 0x7F) {
            // A line feed becomes the four characters \x0A, so a value cannot break the rule of
            // one line per value.
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else if (c < 0x80) {
            out += char(c);
        } else {
            // Converting byte by byte works because Windows-1252 has one byte per character.
            out += textcodec::AnsiToUtf8(std::string_view(reinterpret_cast<const char*>(&c), 1));
        }
    }
    return out + "\"";
}

// Reads a quoted text at pos; false when it is not well formed.
bool Unquote(std::string_view line, size_t& pos, CString& out) {
    if (pos >= line.size() || line[pos] != '"')
        return false;
    // Collected as UTF-8 and converted once at the closing quote, since a character may span
    // several bytes.
    std::string utf8;
    for (++pos; pos < line.size(); ++pos) {
        char c = line[pos];
        if (c == '"') {
            // Leaves pos just past the quote, so that the caller can check what follows.
            ++pos;
            out = CString(textcodec::Utf8ToAnsi(utf8));
            return true;
        }
        if (c != '\\') {
            utf8 += c;
            continue;
        }
        if (++pos >= line.size())
            return false;
        c = line[pos];
        if (c == 'x') {
            // Both digits must be there: for \x0A they give 0 * 16 + 10 = 10. The loop's own step
            // then moves past the second digit.
            if (pos + 2 >= line.size())
                return false;
            int hi = HexDigit(line[pos + 1]), lo = HexDigit(line[pos + 2]);
            if (hi < 0 || lo < 0)
                return false;
            utf8 += char(hi * 16 + lo);
            pos += 2;
        } else {
            utf8 += c;
        }
    }
    return false;
}

// Reads pairs of hex digits with commas between them: "01,ff" gives 1 and 255, and an empty text
// gives no bytes and true. On false, out may hold the bytes read so far.
bool ParseHexBytes(std::string_view s, std::vector<BYTE>& out) {
    out.clear();
    size_t i = 0;
    while (i < s.size()) {
        if (i + 2 > s.size())
            return false;
        int hi = HexDigit(s[i]), lo = HexDigit(s[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out.push_back(BYTE(hi * 16 + lo));
        i += 2;
        if (i < s.size()) {
            if (s[i] != ',')
                return false;
            ++i;
        }
    }
    return true;
}

// Tells whether a string value can be written as quoted text without loss. It needs exactly one
// NUL, at the end, and bytes that survive the way to UTF-8 and back. "ab" with its NUL passes;
// without it, or with another NUL inside, Serialize falls back to hex.
bool RoundTripsAsText(const std::vector<BYTE>& data) {
    if (data.empty() || data.back() != 0)
        return false;
    if (std::memchr(data.data(), 0, data.size() - 1))
        return false;
    std::string s(reinterpret_cast<const char*>(data.data()), data.size() - 1);
    return textcodec::Utf8ToAnsi(textcodec::AnsiToUtf8(s)) == s;
}

// The user roots give an empty name when no configuration folder is known, and ModifyOptionsStore
// then refuses the change.
std::string DefaultFile(OptionsRoot root) {
    const std::string config = paths::ConfigHome();
    const std::string userDir = config.empty() ? std::string() : config + "/" + kProgramFolderName;
    switch (root) {
    case OptionsRoot::CurrentUser:
        return userDir.empty() ? std::string() : userDir + "/options";
    case OptionsRoot::ClassesRoot:
        return userDir.empty() ? std::string() : userDir + "/classes-options";
    case OptionsRoot::Users:
        return userDir.empty() ? std::string() : userDir + "/users-options";
    case OptionsRoot::LocalMachine: {
        // The first file that exists wins, the one beside the program before the one in /etc. When
        // neither exists, the name beside the program is returned, so a first write goes there.
        std::error_code ec;
        const std::string program = paths::ProgramFile();
        const std::string beside = program.empty() ? std::string()
                                                   : std::filesystem::path(program).parent_path().string() +
                                                         "/" + kProgramFolderName + ".options";
        const std::string etc = std::string("/etc/") + kProgramFolderName + "/options";
        if (!beside.empty() && std::filesystem::exists(beside, ec))
            return beside;
        if (std::filesystem::exists(etc, ec))
            return etc;
        return beside.empty() ? etc : beside;
    }
    }
    return {};
}

} // namespace

// ---- COptionsStore

COptionsStore::COptionsStore() {
    // The root must exist from the start, since SetValue refuses a missing key and CreateKey("")
    // makes nothing.
    m_keys[""];
}

std::string COptionsStore::Lower(const CString& s) {
    std::string out = s.str();
    for (char& c : out)
        c = ::Lower(c);
    return out;
}

// Gives the form used as map key: "\A\\B\" becomes "a\b", and "" and "\" both mean the root.
std::string COptionsStore::Normalize(const CString& key) {
    std::string out, part;
    auto flush = [&] {
        if (part.empty())
            return;
        if (!out.empty())
            out += '\\';
        out += part;
        part.clear();
    };
    for (char c : key.str()) {
        if (c == '\\')
            flush();
        else
            part += ::Lower(c);
    }
    flush();
    return out;
}

bool COptionsStore::HasKey(const CString& key) const {
    return m_keys.count(Normalize(key)) != 0;
}

void COptionsStore::CreateKey(const CString& key) {
    // Every parent is made too, as in the registry; a new key keeps the caller's spelling.
    std::string norm, spelled, part;
    // Ends one part of the path and makes the key reached so far: "A\B" makes "a" first, then
    // "a\b".
    auto step = [&] {
        if (part.empty())
            return;
        if (!norm.empty()) {
            norm += '\\';
            spelled += '\\';
        }
        spelled += part;
        for (char c : part)
            norm += ::Lower(c);
        part.clear();
        // A key that exists keeps its first spelling and its values.
        if (!m_keys.count(norm))
            m_keys[norm].path = CString(spelled);
    };
    for (char c : key.str()) {
        if (c == '\\')
            step();
        else
            part += c;
    }
    step();
}

bool COptionsStore::RemoveKey(const CString& key) {
    const std::string norm = Normalize(key);
    if (norm.empty())
        return false;
    auto it = m_keys.find(norm);
    if (it == m_keys.end())
        return true;
    // Only subkeys hold a key back; its values go with it.
    if (CountSubKeys(key) > 0)
        return false;
    m_keys.erase(it);
    return true;
}

// Counts direct children only. For "a", "a\b" counts, "a\b\c" is too deep, and "ab" fails because
// no backslash follows the prefix.
int COptionsStore::CountSubKeys(const CString& key) const {
    const std::string norm = Normalize(key);
    if (!m_keys.count(norm))
        return -1;
    int n = 0;
    for (const auto& [path, k] : m_keys) {
        if (path.empty() || path == norm)
            continue;
        if (norm.empty()) {
            n += path.find('\\') == std::string::npos;
        } else if (path.size() > norm.size() + 1 && path.compare(0, norm.size(), norm) == 0 &&
                   path[norm.size()] == '\\') {
            n += path.find('\\', norm.size() + 1) == std::string::npos;
        }
    }
    return n;
}

int COptionsStore::CountValues(const CString& key) const {
    auto it = m_keys.find(Normalize(key));
    return it == m_keys.end() ? -1 : int(it->second.values.size());
}

// The pointer leads into this store: it ends with the store or when the value or its key is
// removed, so a temporary store must not be searched this way.
const COptionsValue* COptionsStore::FindValue(const CString& key, const CString& name) const {
    auto it = m_keys.find(Normalize(key));
    if (it == m_keys.end())
        return nullptr;
    auto v = it->second.values.find(Lower(name));
    return v == it->second.values.end() ? nullptr : &v->second;
}

// Type and data are not checked against each other; Serialize writes a mismatch as hex. An
// existing value is overwritten and takes the new spelling of the name.
bool COptionsStore::SetValue(const CString& key, const CString& name, DWORD type, std::vector<BYTE> data) {
    auto it = m_keys.find(Normalize(key));
    if (it == m_keys.end())
        return false;
    COptionsValue& v = it->second.values[Lower(name)];
    v.name = name;
    v.type = type;
    v.data = std::move(data);
    return true;
}

bool COptionsStore::RemoveValue(const CString& key, const CString& name) {
    auto it = m_keys.find(Normalize(key));
    if (it == m_keys.end())
        return false;
    return it->second.values.erase(Lower(name)) != 0;
}

// The map's order puts the root first, as "[]", and parents before their children, so equal stores
// give equal text. Keys without values are written too and so survive a reload.
std::string COptionsStore::Serialize() const {
    std::ostringstream out;
    out << kHeader << "\n";
    for (const auto& [norm, key] : m_keys) {
        out << "\n[" << textcodec::AnsiToUtf8(key.path.str()) << "]\n";
        for (const auto& [lower, v] : key.values) {
            out << Quote(v.name) << '=';
            if (v.type == REG_SZ && RoundTripsAsText(v.data)) {
                out << Quote(CString(reinterpret_cast<const char*>(v.data.data())));
            } else if (v.type == REG_DWORD && v.data.size() == 4) {
                char buf[16];
                // The data holds the low byte first: 10 27 00 00 is written as dword:00002710.
                DWORD d = DWORD(v.data[0]) | DWORD(v.data[1]) << 8 | DWORD(v.data[2]) << 16 |
                          DWORD(v.data[3]) << 24;
                std::snprintf(buf, sizeof buf, "dword:%08x", d);
                out << buf;
            } else {
                // Strings that fail the text check, DWORDs of another size and the remaining types
                // end here. The type goes into the brackets in hex, as hex(b): for REG_QWORD, so
                // type and bytes come back unchanged.
                if (v.type == REG_BINARY) {
                    out << "hex:";
                } else {
                    char buf[24];
                    std::snprintf(buf, sizeof buf, "hex(%x):", v.type);
                    out << buf;
                }
                for (size_t i = 0; i < v.data.size(); ++i) {
                    char buf[4];
                    std::snprintf(buf, sizeof buf, i ? ",%02x" : "%02x", v.data[i]);
                    out << buf;
                }
            }
            out << "\n";
        }
    }
    return out.str();
}

COptionsStore COptionsStore::Parse(std::string_view text) {
    COptionsStore store;
    if (text.size() > kMaxFileSize)
        return store;
    std::vector<std::string_view> lines;
    // The <= gives even an empty text one line, which then fails the header test. A final newline
    // only adds an empty line, which is skipped.
    for (size_t pos = 0; pos <= text.size();) {
        size_t nl = text.find('\n', pos);
        std::string_view line =
            text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos)
            break;
        pos = nl + 1;
    }
    if (lines.empty() || lines[0] != kHeader)
        return store;

    CString key;
    bool inKey = true; // values before any section go to the root
    for (size_t i = 1; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line[0] == '[') {
            // After a broken section line the values are skipped until the next good one, so they
            // do not land in the previous key.
            inKey = line.size() >= 2 && line.back() == ']';
            if (inKey) {
                key = CString(textcodec::Utf8ToAnsi(line.substr(1, line.size() - 2)));
                store.CreateKey(key);
            }
            continue;
        }
        if (!inKey)
            continue;
        size_t pos = 0;
        CString name;
        if (!Unquote(line, pos, name) || pos >= line.size() || line[pos] != '=')
            continue;
        std::string_view rest = line.substr(pos + 1);
        if (!rest.empty() && rest[0] == '"') {
            size_t p = 0;
            CString text;
            if (!Unquote(rest, p, text) || p != rest.size())
                continue;
            std::vector<BYTE> data(text.str().begin(), text.str().end());
            // The closing NUL that Serialize left out is put back.
            data.push_back(0);
            store.SetValue(key, name, REG_SZ, std::move(data));
        } else if (rest.substr(0, 6) == "dword:") {
            std::string_view digits = rest.substr(6);
            // Takes exactly the eight digits that Serialize writes.
            if (digits.size() != 8)
                continue;
            DWORD d = 0;
            bool ok = true;
            for (char c : digits) {
                int h = HexDigit(c);
                ok = ok && h >= 0;
                d = d << 4 | DWORD(h < 0 ? 0 : h);
            }
            if (ok)
                store.SetValue(key, name, REG_DWORD, {BYTE(d), BYTE(d >> 8), BYTE(d >> 16), BYTE(d >> 24)});
        } else if (rest.substr(0, 3) == "hex") {
            DWORD type = REG_BINARY;
            std::string_view bytes;
            if (rest.substr(0, 4) == "hex:") {
                bytes = rest.substr(4);
            } else if (rest.substr(0, 4) == "hex(") {
                size_t close = rest.find("):");
                // Position 4 means empty brackets, and beyond 12 there are more than eight digits,
                // too many for 32 bits. In "hex(b):" the bracket is at 5 and the type becomes 11.
                if (close == std::string_view::npos || close == 4 || close > 12)
                    continue;
                type = 0;
                bool ok = true;
                for (char c : rest.substr(4, close - 4)) {
                    int h = HexDigit(c);
                    ok = ok && h >= 0;
                    type = type << 4 | DWORD(h < 0 ? 0 : h);
                }
                if (!ok)
                    continue;
                bytes = rest.substr(close + 2);
            } else {
                continue;
            }
            std::vector<BYTE> data;
            // Bad bytes drop the whole line. When a name occurs twice in a key, the later good
            // line wins.
            if (ParseHexBytes(bytes, data))
                store.SetValue(key, name, type, std::move(data));
        }
    }
    return store;
}

bool COptionsStore::Load(const std::string& file) {
    *this = COptionsStore();
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    std::string text;
    char buf[65536];
    // The last block is usually short and makes read fail, so gcount tells whether bytes still
    // came in.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        text.append(buf, size_t(in.gcount()));
        // Tested while reading, so that an oversized file is not taken into memory whole.
        if (text.size() > kMaxFileSize)
            return false;
    }
    *this = Parse(text);
    // Parse gives an empty store for a bad header as well as for a file with no entries; the
    // result returned here rests on the header instead.
    return text.compare(0, std::strlen(kHeader), kHeader) == 0;
}

bool COptionsStore::Save(const std::string& file, bool sync, std::string* error) const {
    if (file.empty())
        return false;
    MakeFolderOf(file);
    const std::string text = Serialize();
    return ReplaceFileContents(file, text.data(), text.size(), error, sync, LinkAtName::Replace);
}

// ---- store files

std::string OptionsStoreFile(OptionsRoot root) {
    std::lock_guard lock(g_storeMutex);
    const std::string& set = g_storeFiles[int(root)];
    return set.empty() ? DefaultFile(root) : set;
}

void SetOptionsStoreFile(OptionsRoot root, const std::string& file) {
    std::lock_guard lock(g_storeMutex);
    g_storeFiles[int(root)] = file;
}

COptionsStore ReadOptionsStore(OptionsRoot root) {
    // Fetched before the lock, because OptionsStoreFile takes the same mutex.
    const std::string file = OptionsStoreFile(root);
    std::lock_guard lock(g_storeMutex);
    COptionsStore store;
    store.Load(file);
    return store;
}

// When change returns false nothing is saved and error is left as it was.
bool ModifyOptionsStore(OptionsRoot root, const std::function<bool(COptionsStore&)>& change, bool sync,
                        std::string* error) {
    const std::string file = OptionsStoreFile(root);
    std::lock_guard lock(g_storeMutex);
    if (file.empty())
        return false;
    // Read, change and write as one step for every process that writes the store.
    MakeFolderOf(file);
    // Held until the return, so the lock covers the load, the change and the save. The folder has
    // to exist by now, or the lock file could not be created.
    const CStoreLock held(file);
    if (!held.Held()) {
        if (error)
            *error = held.Error();
        return false;
    }
    COptionsStore store;
    if (!store.Load(file)) {
        // Keep a damaged file aside rather than overwrite it.
        std::error_code ec;
        // A missing file fails to load too and has nothing to keep. The rename replaces an earlier
        // ".damaged" file, so only the latest one remains.
        if (std::filesystem::exists(file, ec))
            std::filesystem::rename(file, file + ".damaged", ec);
    }
    if (!change(store))
        return false;
    return store.Save(file, sync, error);
}
