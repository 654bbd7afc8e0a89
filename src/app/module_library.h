// The module library: ".hom" files, each one module with its name, category, thumbnail,
// connector-type summary, help text and classification flags, in a folder tree of groups and
// categories under the shared and the per-user Modules folders.
#pragma once
#include <memory>
#include <vector>

#include "platform/base/containers.h"
#include "platform/base/cstring.h"
#include "platform/base/win_types.h"

class CFile;
class CInst;
class CInstCustom;
namespace gfx {
class Bitmap;
class Graphics;
} // namespace gfx

// The version the writer stores; files above it are refused.
inline constexpr WORD kModuleFileVersion = 108;

struct ModuleCategory {
    CString m_path;
    CString m_name;
    int m_order = 9999;
    bool operator<(const ModuleCategory& other) const;
};

struct ModuleGroup {
    CString m_path;
    CString m_name;
    std::vector<ModuleCategory> m_categories;
    int m_order = 9999;
    bool operator<(const ModuleGroup& other) const;
};

struct ModuleFileEntry {
    CString m_path;
    CString m_category;
};

class CModule : public CObject {
public:
    CModule();
    explicit CModule(const CString& category);
    // A copy of source (when given) that carries its bitmaps inside its record.
    CModule(const CString& name, const CString& category, CInstCustom* source);
    ~CModule() override;
    CModule(const CModule&) = delete;
    CModule& operator=(const CModule&) = delete;

    bool EnsureLoaded();
    // False for a missing, newer or damaged file; GetLoadError() then says why.
    bool Load(const CString& path, bool infoOnly = false);
    bool Load(const CString& path, bool infoOnly, WORD& version);
    // The bytes of a library file; m_path stays as it is.
    bool LoadMemory(const BYTE* data, size_t size, bool infoOnly = false);
    bool Save() { return SaveAs(m_path); }
    bool SaveAs(const CString& path);
    void UpdateInfo();
    bool HasConnectorType(int type);
    int GetConnectorTypeNames(CStringArray& names);
    CInst* InsertCopy(CInstCustom* target, int x, int y, float zoom);
    CInst* Instantiate(CInstCustom* target, int x, int y, float zoom) {
        return InsertCopy(target, x, y, zoom);
    }
    void DrawPreview(gfx::Graphics* g, int x, int y, int width, int height, bool margin);

    bool IsHighLevel() const { return m_bHighLevel != 0; }
    bool IsBeta() const { return m_bBeta != 0; }
    bool HasPlainTags() const { return m_bPlainTags != 0; }
    bool HasHostComponent() const { return m_bHasHostComponent != 0; }
    CString GetHelpText() const { return m_helpText; }
    void SetThumbnail(gfx::Bitmap* bitmap);
    bool IsSystemModule() const;
    const CString& GetLoadError() const { return m_loadError; }

    CInstCustom* m_pModule = nullptr;
    CString m_name;
    CString m_category;
    CString m_path;
    gfx::Bitmap* m_pThumbnail = nullptr;
    std::vector<int> m_connectorTypes;
    BYTE m_bHighLevel = 0;
    BYTE m_bHasHostComponent = 0;
    BYTE m_bPlainTags = 0;
    BYTE m_bBeta = 0;
    CString m_helpText;
    BYTE m_bInfoValid = 0;

private:
    void DropModule();
    bool Read(CFile& file, const CString* path, bool infoOnly, WORD& version);
    CString m_loadError;
};

// Order 9999 and the whole name, unless the name is "(n) rest" (longer than three characters,
// the first ')' at index 2 or later): then int(n) and rest without leading white space.
void ParseOrderPrefix(const CString& folderName, int& order, CString& name);

// The shared and per-user Modules folders the library uses; empty texts restore the program's.
void SetModuleLibraryFolders(const CString& shared, const CString& user);

std::vector<CString> ListModuleFiles();
// Every file matching "folder/*.hom" (sorted by name); a matching folder is searched in turn,
// once: a link back to a folder already searched is listed and not entered again.
void FindModuleFiles(const CString& findPattern, std::vector<CString>& list);
std::vector<ModuleGroup> BuildModuleTree();
CString FindCategoryFolder(const CString& category);
std::vector<ModuleFileEntry> ListCategorisedModuleFiles();
std::vector<ModuleFileEntry> ListFolderModuleFiles(const CString& findPattern, const CString& category);
CString MakeSafeFileName(const CString& moduleName, const CString& category);
// Removes / : * ? " < > | from name, then appends "-1", "-2", ... while folder/name+ext exists.
void MakeUniqueFileName(const CString& folder, CString& name, const CString& extension);
