// Registry access over the options store: open a key path below a root, one value per call.
#pragma once
#include <cstdint>

#include "platform/base/cstring.h"
#include "platform/base/options_store.h"
#include "platform/base/win_types.h"

struct HKEY__;
using HKEY = HKEY__*;
inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(std::uintptr_t(0x80000000));
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(std::uintptr_t(0x80000001));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(std::uintptr_t(0x80000002));
inline HKEY const HKEY_USERS = reinterpret_cast<HKEY>(std::uintptr_t(0x80000003));
inline HKEY const HKEY_CURRENT_CONFIG = reinterpret_cast<HKEY>(std::uintptr_t(0x80000005));

enum : int {
    ERROR_SUCCESS = 0,
    ERROR_FILE_NOT_FOUND = 2,
    ERROR_ACCESS_DENIED = 5,
    ERROR_INVALID_PARAMETER = 87,
    ERROR_MORE_DATA = 234,
};

// The 60-byte font record kept as a binary value.
struct LOGFONT {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    char lfFaceName[32];
};
static_assert(sizeof(LOGFONT) == 60);

// Key path of every options access; empty: values sit at the roots.
extern CString g_optionsKey;

class CRegistryKey {
public:
    CRegistryKey() = default;
    explicit CRegistryKey(HKEY root) { SetRoot(root); }
    ~CRegistryKey() { Close(); }
    CRegistryKey(const CRegistryKey&) = delete;
    CRegistryKey& operator=(const CRegistryKey&) = delete;

    bool SetRoot(HKEY root);
    HKEY GetRoot() const { return m_root; }
    void SetLazyWrite(bool lazy) { m_lazyWrite = lazy; }
    int GetLastError() const { return m_lastError; }
    const CString& GetPath() const { return m_path; }

    bool OpenKey(const CString& path, bool mayCreate = false, bool readOnly = false);
    bool CreateKey(const CString& path);
    bool HasKey(const CString& path, HKEY root = nullptr);
    bool RemoveKey(const CString& path);
    bool RemoveValue(const CString& name);
    bool HasValue(const CString& name);
    DWORD QueryValueType(const CString& name);
    int QueryValueSize(const CString& name);
    int CountSubKeys();
    int CountValues();

    // Strings: REG_SZ or REG_EXPAND_SZ of at most 255 bytes with the terminator, else the default.
    CString ReadString(const CString& name, const CString& def);
    // Exactly 4 bytes of any type, else the default.
    int ReadInt(const CString& name, int def);
    bool ReadBool(const CString& name, bool def);
    WORD ReadShort(const CString& name, WORD def); // low 16 bits of the 4 bytes
    DWORD ReadDword(const CString& name, DWORD def);
    // Exactly 8 bytes, else the default.
    double ReadDouble(const CString& name, double def);
    // A value of exactly size bytes into dest; false (dest untouched) otherwise. With def, a
    // missing value gives def and true.
    bool ReadBinary(const CString& name, void* dest, int size, const void* def = nullptr);
    bool ReadFont(const CString& name, LOGFONT& font);

    // False for texts of 255 characters or more.
    bool WriteString(const CString& name, const CString& text);
    bool WriteInt(const CString& name, int value);
    bool WriteBool(const CString& name, bool value);
    bool WriteShort(const CString& name, WORD value); // sign-extended to 4 bytes
    bool WriteDword(const CString& name, DWORD value);
    bool WriteDouble(const CString& name, double value);
    bool WriteBinary(const CString& name, const void* src, int size);
    bool WriteFont(const CString& name, const LOGFONT& font);

    void Close();

private:
    OptionsRoot Root() const;
    // The value below the current path, or null (last error set).
    bool Fetch(const CString& name, COptionsValue& out);
    bool Store(const CString& name, DWORD type, const void* data, size_t size);

    int m_lastError = ERROR_SUCCESS;
    HKEY m_root = HKEY_CURRENT_USER;
    bool m_lazyWrite = true;
    CString m_path;
};
