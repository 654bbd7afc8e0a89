/*
 * Gives registry-style access to values kept in the options store. An object holds no open handle,
 * just a root, a key path, a lazy-write flag and the last error; each operation looks the key up
 * in the store anew. Choose the root, then open or create a key, then read or write values by
 * name. Typed readers go through Fetch and typed writers through Store, which both work below
 * m_path. Numbers are written as REG_BINARY, and their readers check the size of the data, not its
 * type.
 */
#include "common/registry_key.h"

#include <cstring>

CString g_optionsKey;

namespace {

// On false, out is not set. Callers therefore test the result before they use their uninitialised
// DWORD.
bool Read4(const COptionsValue& v, DWORD& out) {
    if (v.data.size() != 4)
        return false;
    std::memcpy(&out, v.data.data(), 4);
    return true;
}

} // namespace

OptionsRoot CRegistryKey::Root() const {
    if (m_root == HKEY_CLASSES_ROOT)
        return OptionsRoot::ClassesRoot;
    if (m_root == HKEY_LOCAL_MACHINE)
        return OptionsRoot::LocalMachine;
    if (m_root == HKEY_USERS)
        return OptionsRoot::Users;
    // SetRoot admits four roots, so what is left here is HKEY_CURRENT_USER.
    return OptionsRoot::CurrentUser;
}

// A refused root, such as HKEY_CURRENT_CONFIG, leaves the old one in place. m_path is not cleared,
// so after a change the same path is looked up below the new root.
bool CRegistryKey::SetRoot(HKEY root) {
    if (root != HKEY_CLASSES_ROOT && root != HKEY_CURRENT_USER && root != HKEY_LOCAL_MACHINE &&
        root != HKEY_USERS)
        return false;
    m_root = root;
    return true;
}

bool CRegistryKey::OpenKey(const CString& path, bool mayCreate, bool readOnly) {
    (void)readOnly; // the store has no per-key access rights
    // An empty path selects the root itself, without a look at the store and without touching
    // m_lastError.
    if (path.IsEmpty()) {
        m_path.Empty();
        return true;
    }
    if (mayCreate)
        return CreateKey(path);
    // On failure m_path keeps the key opened before, so later reads and writes still go there;
    // check the result first.
    if (!ReadOptionsStore(Root()).HasKey(path)) {
        m_lastError = ERROR_FILE_NOT_FOUND;
        return false;
    }
    m_lastError = ERROR_SUCCESS;
    m_path = path;
    return true;
}

bool CRegistryKey::CreateKey(const CString& path) {
    const bool ok = ModifyOptionsStore(
        Root(),
        [&](COptionsStore& s) {
            if (s.HasKey(path))
                return false; // nothing to write
            s.CreateKey(path);
            return true;
        },
        !m_lazyWrite);
    // ok is also false when the key was already there and the callback had nothing to write.
    // Reading the store again tells that case, which is a success, from a real failure.
    if (!ok && !ReadOptionsStore(Root()).HasKey(path)) {
        m_lastError = ERROR_ACCESS_DENIED;
        return false;
    }
    m_lastError = ERROR_SUCCESS;
    m_path = path;
    return true;
}

// path counts from the root, not from m_path. A given root is checked and translated by a
// temporary object, so the root of this one does not change.
bool CRegistryKey::HasKey(const CString& path, HKEY root) {
    OptionsRoot r = Root();
    if (root) {
        CRegistryKey other;
        if (!other.SetRoot(root))
            return false;
        r = other.Root();
    }
    return ReadOptionsStore(r).HasKey(path);
}

// A key that does not exist counts as removed. m_path stays as it is, even when it names the
// removed key.
bool CRegistryKey::RemoveKey(const CString& path) {
    if (!ReadOptionsStore(Root()).HasKey(path))
        return true;
    bool removed = false;
    const bool ok = ModifyOptionsStore(
        Root(),
        [&](COptionsStore& s) {
            removed = s.RemoveKey(path);
            return removed;
        },
        !m_lazyWrite);
    return ok && removed;
}

bool CRegistryKey::RemoveValue(const CString& name) {
    const bool ok = ModifyOptionsStore(
        Root(), [&](COptionsStore& s) { return s.RemoveValue(m_path, name); }, !m_lazyWrite);
    m_lastError = ok ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    return ok;
}

bool CRegistryKey::Fetch(const CString& name, COptionsValue& out) {
    // store is a local copy and v may point into it, so the value is copied to out before the
    // function returns.
    const COptionsStore store = ReadOptionsStore(Root());
    const COptionsValue* v = store.FindValue(m_path, name);
    if (!v) {
        m_lastError = ERROR_FILE_NOT_FOUND;
        return false;
    }
    m_lastError = ERROR_SUCCESS;
    out = *v;
    return true;
}

bool CRegistryKey::HasValue(const CString& name) {
    COptionsValue v;
    return Fetch(name, v);
}

DWORD CRegistryKey::QueryValueType(const CString& name) {
    COptionsValue v;
    return Fetch(name, v) ? v.type : 0;
}

// -1 means missing, which keeps it apart from 0 for a value with empty data.
int CRegistryKey::QueryValueSize(const CString& name) {
    COptionsValue v;
    return Fetch(name, v) ? int(v.data.size()) : -1;
}

int CRegistryKey::CountSubKeys() {
    return ReadOptionsStore(Root()).CountSubKeys(m_path);
}

int CRegistryKey::CountValues() {
    return ReadOptionsStore(Root()).CountValues(m_path);
}

// A value of another type gives def while m_lastError stays ERROR_SUCCESS, because Fetch did find
// it.
CString CRegistryKey::ReadString(const CString& name, const CString& def) {
    COptionsValue v;
    if (!Fetch(name, v) || (v.type != REG_SZ && v.type != REG_EXPAND_SZ))
        return def;
    if (v.data.size() > 255) {
        m_lastError = ERROR_MORE_DATA;
        return def;
    }
    // The text ends at its terminator, or at the end of the data without one.
    size_t n = 0;
    // The bytes 'a', 'b', 0, 'c' give "ab".
    while (n < v.data.size() && v.data[n] != 0)
        ++n;
    return CString(reinterpret_cast<const char*>(v.data.data()), int(n));
}

int CRegistryKey::ReadInt(const CString& name, int def) {
    COptionsValue v;
    DWORD d;
    return Fetch(name, v) && Read4(v, d) ? int(d) : def;
}

bool CRegistryKey::ReadBool(const CString& name, bool def) {
    COptionsValue v;
    DWORD d;
    return Fetch(name, v) && Read4(v, d) ? d != 0 : def;
}

WORD CRegistryKey::ReadShort(const CString& name, WORD def) {
    COptionsValue v;
    DWORD d;
    return Fetch(name, v) && Read4(v, d) ? WORD(d & 0xFFFF) : def;
}

DWORD CRegistryKey::ReadDword(const CString& name, DWORD def) {
    COptionsValue v;
    DWORD d;
    return Fetch(name, v) && Read4(v, d) ? d : def;
}

double CRegistryKey::ReadDouble(const CString& name, double def) {
    COptionsValue v;
    if (!Fetch(name, v) || v.data.size() != sizeof(double))
        return def;
    double d;
    std::memcpy(&d, v.data.data(), sizeof d);
    return d;
}

bool CRegistryKey::ReadBinary(const CString& name, void* dest, int size, const void* def) {
    COptionsValue v;
    if (!Fetch(name, v)) {
        // def stands in only for a missing value; one of the wrong size gives false even with def.
        // m_lastError remains ERROR_FILE_NOT_FOUND after the default was used, so a caller can
        // tell the two apart.
        if (!def)
            return false;
        // memmove allows def and dest to overlap, so a caller may pass its current contents as the
        // default.
        std::memmove(dest, def, size_t(size));
        return true;
    }
    if (size < 0 || v.data.size() != size_t(size))
        return false;
    std::memcpy(dest, v.data.data(), v.data.size());
    return true;
}

// Reads into a local record first, so font changes only on success and already has its face name
// terminated; the stored 32 bytes may lack a final 0.
bool CRegistryKey::ReadFont(const CString& name, LOGFONT& font) {
    LOGFONT f;
    if (!ReadBinary(name, &f, int(sizeof f)))
        return false;
    f.lfFaceName[sizeof f.lfFaceName - 1] = 0;
    font = f;
    return true;
}

// Copies size bytes from data and puts them under m_path. The callback moves that copy into the
// store, so it is good for one run only. It also notes whether the key was missing, which picks
// the error code if the write fails.
bool CRegistryKey::Store(const CString& name, DWORD type, const void* data, size_t size) {
    const BYTE* p = static_cast<const BYTE*>(data);
    std::vector<BYTE> bytes(p, p + size);
    bool keyMissing = false;
    const bool ok = ModifyOptionsStore(
        Root(),
        [&](COptionsStore& s) {
            keyMissing = !s.HasKey(m_path);
            return s.SetValue(m_path, name, type, std::move(bytes));
        },
        !m_lazyWrite);
    m_lastError = ok ? ERROR_SUCCESS : (keyMissing ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
    return ok;
}

bool CRegistryKey::WriteString(const CString& name, const CString& text) {
    // The longest text, 254 characters, takes 255 bytes with its terminator, just what ReadString
    // still accepts. A longer one is refused without setting m_lastError.
    if (text.GetLength() >= 255)
        return false;
    return Store(name, REG_SZ, text.GetString(), size_t(text.GetLength()) + 1);
}

bool CRegistryKey::WriteInt(const CString& name, int value) {
    return Store(name, REG_BINARY, &value, 4);
}

bool CRegistryKey::WriteBool(const CString& name, bool value) {
    // Widened to an int because ReadBool accepts exactly 4 bytes.
    const int v = value ? 1 : 0;
    return Store(name, REG_BINARY, &v, 4);
}

bool CRegistryKey::WriteShort(const CString& name, WORD value) {
    // 0xFFFE becomes -2 and is stored as 0xFFFFFFFE; ReadShort masks it back to 0xFFFE, while
    // ReadInt gives -2.
    const int v = std::int16_t(value);
    return Store(name, REG_BINARY, &v, 4);
}

bool CRegistryKey::WriteDword(const CString& name, DWORD value) {
    return Store(name, REG_BINARY, &value, 4);
}

bool CRegistryKey::WriteDouble(const CString& name, double value) {
    return Store(name, REG_BINARY, &value, sizeof value);
}

bool CRegistryKey::WriteBinary(const CString& name, const void* src, int size) {
    if (size < 0)
        return false;
    return Store(name, REG_BINARY, src, size_t(size));
}

// Stores the record as it lies in memory, so a changed LOGFONT layout would no longer fit values
// already saved.
bool CRegistryKey::WriteFont(const CString& name, const LOGFONT& font) {
    return WriteBinary(name, &font, int(sizeof font));
}

// Resets the object to its defaults, apart from m_lastError. It can be used again, but another
// root or a switched-off lazy write must then be set anew.
void CRegistryKey::Close() {
    m_path.Empty();
    m_root = HKEY_CURRENT_USER;
    m_lazyWrite = true;
}
