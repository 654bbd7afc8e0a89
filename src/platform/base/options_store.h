// Registry stand-in: keys of named, typed values, kept in one text file per root.
// The user part lives in $XDG_CONFIG_HOME/flowgrid/options; the machine part beside the
// program ("flowgrid.options"), else in /etc/flowgrid/options. A damaged file reads as empty.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/cstring.h"
#include "platform/base/win_types.h"

enum : DWORD {
    REG_NONE = 0,
    REG_SZ = 1,
    REG_EXPAND_SZ = 2,
    REG_BINARY = 3,
    REG_DWORD = 4,
    REG_MULTI_SZ = 7,
    REG_QWORD = 11,
};

enum class OptionsRoot { ClassesRoot, CurrentUser, LocalMachine, Users };

struct COptionsValue {
    CString name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

class COptionsStore {
public:
    static constexpr const char* kHeader = "FLOWGRID OPTIONS 1";
    static constexpr size_t kMaxFileSize = 16u << 20;

    COptionsStore();

    // A text without the header line, or too long, gives an empty store; bad lines are skipped.
    static COptionsStore Parse(std::string_view text);
    std::string Serialize() const;
    // False (and an empty store) when the file is missing, unreadable or damaged.
    bool Load(const std::string& file);
    // Replaces the file atomically, creating its folder; sync also flushes it to disk. error
    // (when given) says why it failed.
    bool Save(const std::string& file, bool sync, std::string* error = nullptr) const;

    // Key paths are separated by '\' and compared without case; "" is the root, always present.
    bool HasKey(const CString& key) const;
    void CreateKey(const CString& key);
    // True when the key is gone afterwards; a key with subkeys is kept (false). The root stays.
    bool RemoveKey(const CString& key);
    int CountSubKeys(const CString& key) const; // -1 for a missing key
    int CountValues(const CString& key) const;  // -1 for a missing key

    const COptionsValue* FindValue(const CString& key, const CString& name) const;
    // False when the key does not exist.
    bool SetValue(const CString& key, const CString& name, DWORD type, std::vector<BYTE> data);
    bool RemoveValue(const CString& key, const CString& name);

private:
    struct Key {
        CString path;
        std::map<std::string, COptionsValue> values; // by lower-case name
    };
    static std::string Normalize(const CString& key);
    static std::string Lower(const CString& s);

    std::map<std::string, Key> m_keys; // by normalised path
};

// The file that holds a root; tests point roots at files of their own ("" restores the default).
std::string OptionsStoreFile(OptionsRoot root);
void SetOptionsStoreFile(OptionsRoot root, const std::string& file);

// One read of a root's store under the process-wide store lock.
COptionsStore ReadOptionsStore(OptionsRoot root);
// Reads the store, applies change and writes it back when change returns true, as one step for
// every process (a lock file beside the store, "<file>.lock"). False when change fails, the file
// cannot be written, or another process keeps the store locked past a bound of 2 s; error (when
// given) then says why.
bool ModifyOptionsStore(OptionsRoot root, const std::function<bool(COptionsStore&)>& change, bool sync,
                        std::string* error = nullptr);
