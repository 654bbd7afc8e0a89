/*
 * Keeps modules as library files and finds those files on disk. An entry may hold just the
 * information from a file's header, or the full module as well; what is missing is loaded from the
 * entry's path when it is needed. Reading takes the header blocks the file's version has, and
 * information the file lacks is worked out from the module itself. Saving settles that information
 * first and then replaces the file as a whole. The folder functions turn the shared and user
 * folders into a sorted tree of groups and categories, file lists and free file names, and all of
 * them go through the same two folder overrides.
 */
#include "app/module_library.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <utility>

#include "common/program_folders.h"
#include "engine/synth.h"
#include "model/connector_types.h"
#include "model/inst_custom.h"
#include "model/inst_input.h"
#include "model/inst_output.h"
#include "model/schematic_stream.h"
#include "platform/base/archive.h"
#include "platform/base/paths.h"
#include "platform/gfx/graphics.h"

namespace fs = std::filesystem;

namespace {

// A file has a header block when its version reaches the block's number: version 80 has the
// thumbnail and the information but no category and no host flag. SaveAs writes all the blocks, so
// kModuleFileVersion must not be below the highest of these.
constexpr WORD kThumbnailVersion = 9;
constexpr WORD kInfoVersion = 77;
constexpr WORD kCategoryVersion = 91;
constexpr WORD kHostFlagVersion = 100;
constexpr int kHostTypeId = 526;

// Sets a byte for the lifetime of the object, then sets it on again.
class CByteOn {
public:
    CByteOn(BYTE* flag, BYTE value) : m_flag(flag) {
        if (m_flag)
            *m_flag = value;
    }
    // The earlier value is not remembered, so this suits only flags that are normally 1.
    ~CByteOn() {
        if (m_flag)
            *m_flag = 1;
    }
    CByteOn(const CByteOn&) = delete;
    CByteOn& operator=(const CByteOn&) = delete;

private:
    BYTE* m_flag;
};

// The second AfterLoad runs with the wireless links in place; the first one runs before they are
// remade.
void RunAfterLoad(CInstCustom* module) {
    module->AfterLoad();
    module->RelinkWireless();
    module->AfterLoad();
}

bool IsFolder(const std::string& native) {
    struct stat st;
    return stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Entries of a folder by name, so that every listing has one order.
std::vector<std::string> FolderEntries(const CString& folder) {
    // An unreadable folder gives an empty list, and an error midway ends the list early; neither
    // throws. The sort compares bytes, so "B" comes before "a".
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(paths::ToNative(folder), ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// "*.hom" and the like: the folder part, and whether a name matches the file part.
bool MatchesPattern(const std::string& name, const std::string& pattern) {
    if (pattern == "*.*" || pattern == "*")
        return true;
    // Only a leading star is a wildcard. "*.hom" compares the last four characters without regard
    // to case, so "Bass.HOM" matches and "Bass.hom.bak" does not. The length test keeps the
    // pointer below from starting before the name.
    if (pattern.size() > 1 && pattern[0] == '*') {
        const std::string tail = pattern.substr(1);
        if (name.size() < tail.size())
            return false;
        return strcasecmp(name.c_str() + name.size() - tail.size(), tail.c_str()) == 0;
    }
    return strcasecmp(name.c_str(), pattern.c_str()) == 0;
}

void SplitPattern(const CString& findPattern, CString& folder, std::string& pattern) {
    // "Lib\User\*.hom" gives "Lib\User" and "*.hom". Without a separator the position is -1, so
    // the folder is "." and Mid(0) takes the whole text as the pattern.
    const int sep = paths::LastSeparator(findPattern);
    folder = sep < 0 ? CString(".") : findPattern.Left(sep);
    pattern = paths::ToNative(findPattern.Mid(sep + 1));
}

CString Joined(const CString& folder, const std::string& name) {
    return folder + "\\" + paths::FromNative(name);
}

CString g_sharedFolderOverride;
CString g_userFolderOverride;

CString SharedFolder() {
    return g_sharedFolderOverride.IsEmpty() ? GetSharedModulesFolder() : g_sharedFolderOverride;
}

CString UserFolder() {
    return g_userFolderOverride.IsEmpty() ? GetUserModulesFolder() : g_userFolderOverride;
}

} // namespace

// An empty text brings the default folder back. The overrides are looked at on each use, so a
// change counts from the next call on.
void SetModuleLibraryFolders(const CString& shared, const CString& user) {
    g_sharedFolderOverride = shared;
    g_userFolderOverride = user;
}

// ---- Records ------------------------------------------------------------------------------

bool ModuleCategory::operator<(const ModuleCategory& other) const {
    if (m_order != other.m_order)
        return m_order < other.m_order;
    return m_name.Compare(other.m_name) < 0;
}

bool ModuleGroup::operator<(const ModuleGroup& other) const {
    if (m_order != other.m_order)
        return m_order < other.m_order;
    return m_name.Compare(other.m_name) < 0;
}

// "(12) Filters" gives order 12 and the name "Filters". A folder without a prefix keeps its full
// name and gets 9999, which puts it behind lower-numbered ones.
void ParseOrderPrefix(const CString& folderName, int& order, CString& name) {
    order = 9999;
    name = folderName;
    if (folderName.GetLength() <= 3 || folderName[0] != '(')
        return;
    const int close = folderName.Find(')');
    // Covers a missing bracket, where Find gives -1, and "()", where nothing stands between the
    // brackets.
    if (close < 2)
        return;
    // Text that is no number counts as 0, and 2.7 is cut to 2. NaN and values beyond the int range
    // are sorted out first, because converting them would be undefined.
    const double value = std::atof(folderName.Mid(1, close - 1).GetString());
    order = (value == value && value > -2147483648.0 && value < 2147483648.0) ? int(value) : 0;
    name = folderName.Mid(close + 1);
    name.TrimLeft();
}

// ---- CModule ------------------------------------------------------------------------------

CModule::CModule() = default;

CModule::CModule(const CString& category) : m_category(category) {}

// The entry owns a duplicate, and source stays with the caller. With a null source, or when the
// duplicate is no CInstCustom, the entry has a name and category but no module.
CModule::CModule(const CString& name, const CString& category, CInstCustom* source)
    : m_name(name), m_category(category) {
    if (!source)
        return;
    CSynth* synth = source->GetSynth();
    CInst* copy = nullptr;
    {
        // The copy carries its bitmaps in its record, not as references into the engine's store.
        CByteOn inlineBitmaps(synth ? &synth->m_useBitmapStore : nullptr, 0);
        // The duplicate has to be made inside this block, while the bitmap flag is 0.
        copy = source->Duplicate(nullptr);
    }
    m_pModule = dynamic_cast<CInstCustom*>(copy);
    if (!m_pModule) {
        delete copy;
        return;
    }
    m_pModule->m_x = 0;
    m_pModule->m_y = 0;
    m_pModule->RelinkWireless();
    m_pModule->AfterLoad();
}

CModule::~CModule() {
    DropModule();
    delete m_pThumbnail;
}

// The pointer is cleared because a load that fails after this must leave an entry without a
// module, not one with a dangling pointer.
void CModule::DropModule() {
    delete m_pModule;
    m_pModule = nullptr;
}

// Takes ownership of the bitmap; null removes the thumbnail. Passing the one already held must
// return early, or it would be deleted and then kept.
void CModule::SetThumbnail(gfx::Bitmap* bitmap) {
    if (bitmap == m_pThumbnail)
        return;
    delete m_pThumbnail;
    m_pThumbnail = bitmap;
}

bool CModule::EnsureLoaded() {
    return m_pModule || (!m_path.IsEmpty() && Load(m_path, false));
}

bool CModule::Load(const CString& path, bool infoOnly) {
    WORD version = 0;
    return Load(path, infoOnly, version);
}

// version is set as soon as it is read, even if the load fails later; it stays as passed when the
// file does not open.
bool CModule::Load(const CString& path, bool infoOnly, WORD& version) {
    DropModule();
    m_loadError.Empty();
    CFile file;
    if (path.IsEmpty() || !file.Open(path, CFile::modeRead)) {
        m_loadError = "The module file " + path + " could not be opened";
        return false;
    }
    return Read(file, &path, infoOnly, version);
}

bool CModule::LoadMemory(const BYTE* data, size_t size, bool infoOnly) {
    DropModule();
    m_loadError.Empty();
    CMemFile file(data, size);
    WORD version = 0;
    // With a null path, m_path is left alone and error texts say "in memory".
    return Read(file, nullptr, infoOnly, version);
}

bool CModule::Read(CFile& file, const CString* path, bool infoOnly, WORD& version) {
    const CString where = path ? *path : CString("in memory");
    CInstCustom* module = nullptr;
    bool infoInFile = false;
    try {
        CArchive ar(&file, CArchive::load);
        ar >> version >> m_name;
        // Refused before any block is read, as a newer layout is unknown here. The name has
        // already been replaced.
        if (version > kModuleFileVersion) {
            m_loadError = "The module file " + where + " was saved by a newer version";
            return false;
        }
        if (version >= kThumbnailVersion) {
            UINT n = 0;
            ar >> n;
            // Checked before the vector is made, so a damaged length ends as an error and not as a
            // huge allocation.
            if (n > ar.Remaining())
                throw CArchiveException(CArchiveException::endOfFile, "thumbnail larger than the file");
            if (n > 0) {
                std::vector<BYTE> bytes(n);
                ar.Read(bytes.data(), n);
                SetThumbnail(gfx::Bitmap::FromMemory(bytes.data(), bytes.size()).release());
            }
        }
        if (version >= kInfoVersion) {
            int count = 0;
            ar >> count;
            // Multiplied in 64 bits: 1073741825 entries need 4294967300 bytes, which 32 bits would
            // turn into 4 and let through.
            if (count < 0 || ULONGLONG(count) * 4 > ar.Remaining())
                throw CArchiveException(CArchiveException::endOfFile, "more connector types than bytes");
            m_connectorTypes.clear();
            for (int i = 0; i < count; ++i) {
                int code = 0;
                ar >> code;
                m_connectorTypes.push_back(code);
            }
            ar >> m_bHighLevel >> m_bBeta >> m_bPlainTags >> m_helpText;
            m_bHighLevel = m_bHighLevel ? 1 : 0;
            m_bBeta = m_bBeta ? 1 : 0;
            m_bPlainTags = m_bPlainTags ? 1 : 0;
        }
        if (version >= kCategoryVersion) {
            ar >> m_category;
            // Only files with a category count as complete. For versions 77 to 90 the fields just
            // read are worked out again by UpdateInfo.
            infoInFile = true;
        }
        if (version >= kHostFlagVersion) {
            ar >> m_bHasHostComponent;
            m_bHasHostComponent = m_bHasHostComponent ? 1 : 0;
        }
        // Files from before the thumbnail block have no information to read alone, so their module
        // is read even when only information was asked for.
        if (!infoOnly || version < kThumbnailVersion) {
            CString why;
            module = ReadModuleRecord(ar, version, nullptr, nullptr, why);
            if (!module)
                throw CArchiveException(CArchiveException::badSchema,
                                        why.IsEmpty() ? "the module record cannot be read" : why.GetString());
        }
    } catch (const std::exception& e) {
        // Exceptions from the archive or the record reader become false and a message. Header
        // fields read up to that point keep their new values.
        delete module;
        m_loadError = "The module file " + where + " is damaged: " + e.what();
        return false;
    }
    file.Close();
    // The information counts only once the whole file was read.
    if (infoInFile)
        m_bInfoValid = 1;
    m_pModule = module;
    if (path)
        m_path = *path;
    if (m_pModule)
        RunAfterLoad(m_pModule);
    // For an information-only read of a version 80 file this loads the full module through
    // EnsureLoaded, which needs the m_path set above. That inner load comes back here with
    // m_pModule set, so it goes no deeper.
    UpdateInfo();
    return true;
}

// An entry without a module is loaded first, but only when path is its own file; for another path
// the save fails.
bool CModule::SaveAs(const CString& path) {
    if (path.IsEmpty())
        return false;
    // Without a module there is nothing to store; a library file always holds one.
    if (!m_pModule && !(m_path == path ? EnsureLoaded() : false))
        return false;
    // Must come before the header is written, since the header is made from these fields.
    UpdateInfo();
    CreateFolderPath(GetFolderOfPath(path));
    // A new version beside the old one, renamed over it once whole: a failed save keeps the old.
    CReplacingFile file;
    if (!file.Open(path))
        return false;
    try {
        CArchive ar(&file, CArchive::store);
        // Order and widths must match Read. A thumbnail length of 0 means none.
        ar << kModuleFileVersion << m_name;
        const std::vector<BYTE> png = m_pThumbnail ? m_pThumbnail->SavePng() : std::vector<BYTE>();
        ar << UINT(png.size());
        if (!png.empty())
            ar.Write(png.data(), UINT(png.size()));
        ar << int(m_connectorTypes.size());
        for (int code : m_connectorTypes)
            ar << code;
        ar << m_bHighLevel << m_bBeta << m_bPlainTags << m_helpText << m_category << m_bHasHostComponent;
        m_pModule->Save(ar);
        // Closed inside the try so that an error while the last bytes are flushed is caught, and
        // before Commit so that the renamed file is whole.
        ar.Close();
    } catch (const std::exception&) {
        return false;
    }
    if (!file.Commit())
        return false;
    // Changed only after the commit, so a failed save leaves the entry tied to its former file.
    m_path = path;
    return true;
}

void CModule::UpdateInfo() {
    if (m_bInfoValid)
        return;
    // Without a module nothing can be known; the information stays invalid.
    if (!EnsureLoaded() || !m_pModule)
        return;
    // Emptied first because Read may have filled the list from a file whose information was not
    // complete. Inputs come before outputs.
    m_connectorTypes.clear();
    for (int i = 0; i < m_pModule->GetInputCount(); ++i)
        if (CInstInput* in = m_pModule->GetInput(i))
            m_connectorTypes.push_back(in->GetType());
    for (int i = 0; i < m_pModule->GetOutputCount(); ++i)
        if (CInstOutput* out = m_pModule->GetOutput(i))
            m_connectorTypes.push_back(out->GetType());
    m_bHighLevel = m_pModule->IsHighLevel() ? 1 : 0;
    m_bBeta = m_pModule->HasTag("beta") ? 1 : 0;
    m_bPlainTags = (!m_pModule->HasTag("rel") && !m_pModule->HasTag("kvtp")) ? 1 : 0;
    m_helpText = m_pModule->GetTooltipText(); // the module tooltip, not the component help
    m_bHasHostComponent = m_pModule->FindInstByType(kHostTypeId) ? 1 : 0;
    m_bInfoValid = 1;
}

bool CModule::HasConnectorType(int type) {
    UpdateInfo();
    // A query for poly also accepts mono connectors, but a query for mono does not accept poly
    // ones.
    for (int code : m_connectorTypes)
        if (code == type || (type == ctPoly && code == ctMono))
            return true;
    return false;
}

int CModule::GetConnectorTypeNames(CStringArray& names) {
    UpdateInfo();
    for (int code : m_connectorTypes)
        if (code != 0)
            names.Add(GetConnectorTypeName(code));
    // Connectors of type 0 are counted though they add no name: types 3, 0, 5 add two names and
    // return 3.
    return int(m_connectorTypes.size());
}

// Works only on a module already in memory, so EnsureLoaded must have succeeded before. The zoom
// test turns away NaN as well as zero and below.
CInst* CModule::InsertCopy(CInstCustom* target, int x, int y, float zoom) {
    if (!m_pModule || !target || !(zoom > 0.0f))
        return nullptr;
    CInst* copy = m_pModule->Duplicate(target);
    if (!copy)
        return nullptr;
    // Adding a half rounds to the nearest unit: x 105 at zoom 2 is 52.5 and becomes 53.
    copy->m_x = BYTE(int(float(x) / zoom + 0.5f));
    copy->m_y = BYTE(int(float(y) / zoom + 0.5f));
    if (auto* module = dynamic_cast<CInstCustom*>(copy))
        module->RelinkWireless();
    return copy;
}

void CModule::DrawPreview(gfx::Graphics* g, int x, int y, int width, int height, bool margin) {
    if (!m_pModule || !g)
        return;
    int left = 0, top = 0, w = 0, h = 0;
    m_pModule->GetRect(left, top, w, h, 1.0f);
    const int m = margin ? 2 : 0;
    // The smaller of the two scales makes the module fit both ways. For a 100 by 60 area, a 19 by
    // 28 module and a margin, they are 100/20 = 5 and 60/30 = 2, so it is drawn at 2 and moved by
    // 4 each way.
    const float sx = float(width) / float(w + 1);
    const float sy = float(height) / float(h + m);
    const float s = sy < sx ? sy : sx;
    if (!(s > 0.0f))
        return;
    x += 2 * int(s);
    y += m * int(s);
    // Captions are switched for the whole class, not for this module, so they are turned on again
    // after drawing. The opposite translation likewise gives the caller its origin back.
    CInstCustom::SetCaptionsShown(false);
    g->TranslateTransform(float(x), float(y));
    m_pModule->Draw(g, s, 0, 0);
    g->TranslateTransform(float(-x), float(-y));
    CInstCustom::SetCaptionsShown(true);
}

bool CModule::IsSystemModule() const {
    if (m_path.IsEmpty())
        return false;
    return m_path.Find(SharedFolder() + "\\System") >= 0 || m_path.Find(SharedFolder() + "/System") >= 0;
}

// ---- Folders ------------------------------------------------------------------------------

namespace {

// Folders already searched, by device and inode: a link back to one of them is listed as a file
// is, and not searched again.
using SearchedFolders = std::set<std::pair<dev_t, ino_t>>;

void FindModuleFilesIn(const CString& findPattern, std::vector<CString>& list, SearchedFolders& searched) {
    CString folder;
    std::string pattern;
    SplitPattern(findPattern, folder, pattern);
    struct stat st;
    // insert reports false for a folder already in the set, which is what ends a loop of links.
    if (stat(paths::ToNative(folder).c_str(), &st) == 0 && !searched.insert({st.st_dev, st.st_ino}).second)
        return;
    for (const std::string& name : FolderEntries(folder)) {
        if (name == "." || name == ".." || !MatchesPattern(name, pattern))
            continue;
        const CString path = Joined(folder, name);
        // A folder is listed and entered only when its own name fits the pattern, so "*.hom"
        // enters "Old.hom" but not "Old". It stands in the list before its contents.
        list.push_back(path);
        if (IsFolder(paths::ToNative(path)))
            FindModuleFilesIn(path + "\\*.hom", list, searched);
    }
}

} // namespace

void FindModuleFiles(const CString& findPattern, std::vector<CString>& list) {
    SearchedFolders searched;
    FindModuleFilesIn(findPattern, list, searched);
}

std::vector<CString> ListModuleFiles() {
    std::vector<CString> list;
    FindModuleFiles(UserFolder() + "\\User\\*.hom", list);
    FindModuleFiles(SharedFolder() + "\\System\\*.hom", list);
    FindModuleFiles(SharedFolder() + "\\User\\*.hom", list);
    return list;
}

// Two levels of the shared folder make the tree: its folders are groups, and theirs are
// categories. The user folder takes no part.
std::vector<ModuleGroup> BuildModuleTree() {
    std::vector<ModuleGroup> groups;
    const CString shared = SharedFolder();
    for (const std::string& name : FolderEntries(shared)) {
        const CString path = Joined(shared, name);
        if (name == "." || name == ".." || name == "Deleted Modules" || !IsFolder(paths::ToNative(path)))
            continue;
        ModuleGroup group;
        group.m_path = path;
        ParseOrderPrefix(paths::FromNative(name), group.m_order, group.m_name);
        for (const std::string& sub : FolderEntries(path)) {
            const CString subPath = Joined(path, sub);
            if (sub == "." || sub == ".." || !IsFolder(paths::ToNative(subPath)))
                continue;
            ModuleCategory category;
            category.m_path = subPath;
            ParseOrderPrefix(paths::FromNative(sub), category.m_order, category.m_name);
            group.m_categories.push_back(category);
        }
        // Stable, so entries with equal order and name stay in the order of their folder names.
        std::stable_sort(group.m_categories.begin(), group.m_categories.end());
        groups.push_back(group);
    }
    std::stable_sort(groups.begin(), groups.end());
    return groups;
}

// Compares names without their order prefix and takes the first hit in tree order. Each call reads
// the folders again.
CString FindCategoryFolder(const CString& category) {
    for (const ModuleGroup& group : BuildModuleTree())
        for (const ModuleCategory& c : group.m_categories)
            if (c.m_name == category)
                return c.m_path;
    return CString();
}

// Stays within the one folder and leaves out folders even when they match. The category is only
// copied into the entries.
std::vector<ModuleFileEntry> ListFolderModuleFiles(const CString& findPattern, const CString& category) {
    std::vector<ModuleFileEntry> list;
    CString folder;
    std::string pattern;
    SplitPattern(findPattern, folder, pattern);
    for (const std::string& name : FolderEntries(folder)) {
        const CString path = Joined(folder, name);
        if (name == "." || name == ".." || !MatchesPattern(name, pattern) || IsFolder(paths::ToNative(path)))
            continue;
        list.push_back({path, category});
    }
    return list;
}

std::vector<ModuleFileEntry> ListCategorisedModuleFiles() {
    std::vector<ModuleFileEntry> list;
    for (const ModuleGroup& group : BuildModuleTree())
        for (const ModuleCategory& c : group.m_categories) {
            const auto files = ListFolderModuleFiles(c.m_path + "\\*.hom", c.m_name);
            list.insert(list.end(), files.begin(), files.end());
        }
    // Files lying directly in the shared folder come last, with an empty category. Files directly
    // in a group folder are not listed.
    const auto top = ListFolderModuleFiles(SharedFolder() + "\\*.hom", CString());
    list.insert(list.end(), top.begin(), top.end());
    return list;
}

// Changes name in place: "a:b" becomes "ab", then "ab-1" when that file exists. The name is free
// only at this moment, as no file is created.
void MakeUniqueFileName(const CString& folder, CString& name, const CString& extension) {
    for (const char c : {'/', ':', '*', '?', '"', '<', '>', '|'})
        name.Remove(c);
    // Numbers are added to this text and not to the last try, which gives "Bass-2" and not
    // "Bass-1-2".
    const CString clean = name;
    struct stat st;
    for (int counter = 1; stat(paths::ToNative(folder + "\\" + name + extension).c_str(), &st) == 0;
         ++counter)
        name = CString::Formatted("%s-%d", clean.GetString(), counter);
}

CString MakeSafeFileName(const CString& moduleName, const CString& category) {
    CString folder = FindCategoryFolder(category);
    // A category without a folder puts the file directly into the shared folder. The fixed names
    // below override whatever the tree gave.
    if (folder.IsEmpty())
        folder = SharedFolder();
    if (category == "Deleted Modules")
        folder = UserFolder() + "\\Deleted Modules";
    else if (category == "User")
        folder = UserFolder() + "\\User";
    else if (category == "System")
        folder = SharedFolder() + "\\System";
    CString name = moduleName.IsEmpty() ? CString("noname") : moduleName;
    MakeUniqueFileName(folder, name, ".hom");
    return folder + "\\" + name + ".hom";
}
