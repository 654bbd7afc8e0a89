/*
 * Writes a module and what it needs at run time as one run of fields whose order and widths are
 * the format. Both writers note the module and its title in the engine, then write the header
 * fields, the bitmap list, the module record and the paths to particular components. Flags in the
 * engine are raised while the record is saved and while paths are looked up; scoped guards bracket
 * the saving so that an exception also ends it properly. The keyboard test goes through a
 * replaceable function pointer, and one header field of the program stream records its answer.
 */
#include "app/export_stream.h"

#include <QGuiApplication>
#include <ctime>
#include <vector>

#include "common/app_options.h"
#include "common/code_buffer.h"
#include "components/gui/bitmap_store.h"
#include "components/routing/preset_manager.h"
#include "engine/synth.h"
#include "model/inst_custom.h"
#include "model/inst_ref.h"
#include "platform/base/archive.h"
#include "platform/base/crt.h"

namespace {

// Asks for the keys held right now, not those of the last event handled. Without a Qt application
// object there is no keyboard to ask, and the answer is false.
bool QueryQtModifiers() {
    if (!QGuiApplication::instance())
        return false;
    const Qt::KeyboardModifiers mods = QGuiApplication::queryKeyboardModifiers();
    return (mods & (Qt::ShiftModifier | Qt::ControlModifier)) != 0;
}

ExportKeyQuery g_keyQuery = &QueryQtModifiers;
constexpr int kDelayCompensationType = 453;

// The engine's export switches, off again however the write ends.
class CExportSwitches {
public:
    // A null engine is accepted; both ends of the guard then do nothing.
    CExportSwitches(CSynth* synth, bool saveCode) : m_synth(synth) {
        if (!m_synth)
            return;
        m_synth->m_codeSaveMode = saveCode ? 1 : 0;
        m_synth->m_exporting = 1;
        m_synth->m_omitCodeText = 1;
    }
    // The switches go to 0, not back to earlier values, so these guards are not made for nesting.
    ~CExportSwitches() {
        if (!m_synth)
            return;
        m_synth->m_codeSaveMode = 0;
        m_synth->m_exporting = 0;
        m_synth->m_omitCodeText = 0;
    }
    CExportSwitches(const CExportSwitches&) = delete;
    CExportSwitches& operator=(const CExportSwitches&) = delete;

private:
    CSynth* m_synth;
};

// The bitmap list of the engine's store comes back after the stream, whatever happens.
class CStoreSave {
public:
    explicit CStoreSave(CBitmapStore* store) : m_store(store) {
        if (m_store)
            m_store->BeginSave();
    }
    ~CStoreSave() {
        if (m_store)
            m_store->EndSave();
    }
    CStoreSave(const CStoreSave&) = delete;
    CStoreSave& operator=(const CStoreSave&) = delete;

private:
    CBitmapStore* m_store;
};

// The zoom the panel was seen at: that of the containing module, or the view's for the top level.
float ExportZoom(CInstCustom* module, CSynth* synth) {
    // The order of choice is the parent, then the engine's current module, then the module itself.
    float z = 0.0f;
    if (CInstCustom* parent = module->GetParent())
        z = parent->GetZoom();
    else if (synth && synth->m_pCurrentModule)
        z = synth->m_pCurrentModule->GetZoom();
    else
        z = module->GetZoom();
    // Zero, a negative zoom and NaN all fail this comparison and become 1, so sizes multiplied by
    // the result do not collapse to nothing.
    return z > 0.0f ? z : 1.0f;
}

// The child indices from module down to its preset manager; empty when there is no manager or no
// path to it.
std::vector<int> PresetManagerPath(CInstCustom* module, CSynth* synth) {
    std::vector<int> path;
    CInstPresetManager* manager = module->GetPresetManager();
    if (!manager)
        return path;
    // Both writers come here after CExportSwitches has cleared m_exporting, so the flag is raised
    // again for the lookup and then put back to the value found.
    const BYTE before = synth ? synth->m_exporting : 0;
    if (synth)
        synth->m_exporting = 1;
    // The manager is a component of the tree; the model knows it only by this pointer.
    const CInstRef ref(reinterpret_cast<CInst*>(manager));
    // A failed lookup may have left some indices behind. Clearing them makes the stream say "no
    // path" instead of naming a wrong component.
    if (!ref.GetIndexPath(CInstRef(module), path))
        path.clear();
    if (synth)
        synth->m_exporting = before;
    return path;
}

// The child indices from module to a component below it; empty when the path cannot be built.
std::vector<int> ComponentPath(CInstCustom* module, CInst* component, CSynth* synth) {
    std::vector<int> path;
    if (!component)
        return path;
    const BYTE before = synth ? synth->m_exporting : 0;
    if (synth)
        synth->m_exporting = 1;
    const CInstRef ref(component);
    if (!ref.GetIndexPath(CInstRef(module), path))
        path.clear();
    if (synth)
        synth->m_exporting = before;
    return path;
}

// The count goes first: the path 2, 5 is written as 2, 2, 5, and an empty path as a single 0.
void WritePath(CArchive& ar, const std::vector<int>& path) {
    ar << int(path.size());
    for (int index : path)
        ar << index;
}

} // namespace

bool WriteVstExportStream(CInstCustom* module, CArchive& ar, const CString& pluginName, const CString& vendor,
                          const CString& pluginId, int instrument, const CString& versionText,
                          bool noWaveTableFiles) {
    CSynth* synth = module->GetSynth();
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    if (synth) {
        synth->m_pExportModule = module;
        synth->m_exportName = pluginName;
    }
    CAppOptions* options = GetAppOptions();
    CInstPresetManager* manager = module->GetPresetManager();
    // A count the WORD cannot hold is written as none.
    const int programs = manager && manager->m_programCount > 0 && manager->m_programCount <= 0xFFFF
                             ? manager->m_programCount
                             : 0;
    const int parameters = manager ? manager->CountParameters() : 0;

    // The type of each operand picks the width of its field, so the WORD and BYTE casts here and
    // below are part of the format; a bare 0 goes out as an int.
    ar << WORD(programs) << WORD(parameters);
    ar << pluginId;
    ar << BYTE(instrument ? 1 : 0);
    ar << ExportZoom(module, synth);
    ar << options->m_defaultZoom;
    ar << pluginName << vendor;
    ar << SaturatingAtoi(versionText.GetString());
    ar << BYTE(0);
    // tm_mon counts from 0 and tm_year from 1900, so 11 and 100 are written as 12 and 2000. The
    // day is the UTC one.
    ar << WORD(utc.tm_mday) << WORD(utc.tm_mon + 1) << WORD(utc.tm_year + 1900);
    ar << GetSchematicVersion();
    ar << BYTE(noWaveTableFiles ? 1 : 0);
    ar << GetMaxCodeSize();

    CBitmapStore* store = synth ? synth->m_pBitmaps : nullptr;
    {
        // The store stays in its save state over both the bitmap list and the module record, and
        // leaves it at the end of this block.
        CStoreSave keep(store);
        // Without a store, a zero int takes the place of the list.
        if (store)
            store->Save(ar);
        else
            ar << 0;
        {
            // The inner block switches the export flags off before the paths are looked up.
            CExportSwitches switches(synth, options->m_saveSseWithPlugin);
            module->Save(ar);
        }
        WritePath(ar, PresetManagerPath(module, synth));
        // A module without such a component passes null on, which ends up as a path of length 0.
        WritePath(ar, ComponentPath(module, module->FindInstByType(kDelayCompensationType), synth));
    }
    return true;
}

bool IsShiftOrControlDown() {
    return g_keyQuery && g_keyQuery();
}

// The pointer never becomes null here, and handing the returned query back undoes the replacement.
ExportKeyQuery SetExportKeyQuery(ExportKeyQuery query) {
    const ExportKeyQuery previous = g_keyQuery;
    g_keyQuery = query ? query : &QueryQtModifiers;
    return previous;
}

bool WriteExportStream(CInstCustom* module, CArchive& ar, const CString& title, const CString& secondTitle,
                       const CString& aboutText, bool noWaveTableFiles) {
    CSynth* synth = module->GetSynth();
    // Taken when the writer starts, so all three fields name one day.
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);

    if (synth) {
        synth->m_pExportModule = module;
        synth->m_exportName = title;
    }
    CAppOptions* options = GetAppOptions();
    const float z = ExportZoom(module, synth);

    SchematicStats stats;
    module->GetContents()->GatherStats(stats, true, false, false, false);

    // The scaled size is cut, not rounded: a width of 333 at zoom 1.5 gives 499.5 and is written
    // as 499.
    ar << int(module->GetPanelAreaWidth() * z);
    ar << int(module->GetPanelAreaHeight() * z);
    ar << BYTE(options->m_startExeFullScreen ? 1 : 0);
    ar << 0; // window flags
    ar << z;
    ar << options->m_defaultZoom;
    ar << title << secondTitle;
    ar << 1;
    ar << aboutText;
    ar << stats.modules + stats.propModules;
    // The keys are read at this point of the writing and stored as an int, unlike the one-byte
    // flags around it.
    ar << (IsShiftOrControlDown() ? 1 : 0);
    ar << BYTE(0); // no splash: the loading-screen option does not reach the stream
    ar << BYTE(noWaveTableFiles ? 1 : 0);
    ar << GetMaxCodeSize();
    ar << BYTE(0);
    ar << WORD(utc.tm_mday) << WORD(utc.tm_mon + 1) << WORD(utc.tm_year + 1900);
    ar << BYTE(0);
    ar << GetSchematicVersion();

    CBitmapStore* store = synth ? synth->m_pBitmaps : nullptr;
    {
        CStoreSave keep(store);
        if (store)
            store->Save(ar);
        else
            ar << 0;
        {
            CExportSwitches switches(synth, options->m_saveSseWithPlugin);
            module->Save(ar);
        }
        // Same layout as WritePath. This stream ends with the preset-manager path and has no
        // second path.
        const std::vector<int> path = PresetManagerPath(module, synth);
        ar << int(path.size());
        for (int index : path)
            ar << index;
    }
    return true;
}
