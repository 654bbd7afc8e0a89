/*
 * Moves the option record between memory and the registry key named by g_optionsKey. One table
 * pairs a stored name with a member, and ReadValue and WriteValue both work from it, so loading
 * and saving cover the same values in the same order. The window placement is a binary block
 * handled between the first seven rows and the rest. CreateAppOptions runs the constructor's
 * defaults, then Load, then one forced setting, and GetAppOptions keeps one such record for the
 * whole process. Changed members reach the store when Save is called, and the placement alone
 * through SaveWindowPlacement.
 */
#include "common/app_options.h"

#include <variant>

#include "common/build_mode.h"
#include "common/program_folders.h"
#include "common/registry_key.h"
#include "platform/base/message_sink.h"
#include "platform/base/paths.h"

namespace {

using Field = std::variant<int CAppOptions::*, bool CAppOptions::*, WORD CAppOptions::*, float CAppOptions::*,
                           CString CAppOptions::*, std::atomic<int> CAppOptions::*>;

// The member's type selects the variant alternative, and that in turn selects the registry call,
// so a row needs no separate type tag. Changing a member's type therefore also changes how its
// value is stored under the same name.
struct OptionValue {
    const char* name;
    Field field;
};

// Stored values in their reading order.
const OptionValue kValues[] = {
    {"Toolbox Width", &CAppOptions::m_toolboxWidth},
    {"Toolbox Prev Width", &CAppOptions::m_toolboxPrevWidth},
    {"Navigator Width", &CAppOptions::m_navigatorWidth},
    {"Navigator Prev Width", &CAppOptions::m_navigatorPrevWidth},
    {"Startup Option", &CAppOptions::m_startupOption},
    {"Show filter types", &CAppOptions::m_showFilterTypes},
    {"Show filter groups", &CAppOptions::m_showFilterGroups},
    // Read after the window placement.
    {"Order by Group", &CAppOptions::m_orderByGroup},
    {"Show Modules", &CAppOptions::m_showModules},
    {"Show Primitives", &CAppOptions::m_showPrimitives},
    {"Advanced Mode", &CAppOptions::m_advancedMode},
    {"Drag Select Enclose", &CAppOptions::m_dragSelectEnclose},
    {"Right-click Out of Module", &CAppOptions::m_rightClickOutOfModule},
    {"Enable Auto Recovery", &CAppOptions::m_enableAutoRecovery},
    {"Recovery Save Frequency", &CAppOptions::m_recoverySaveFrequency},
    {"Enable Auto Link", &CAppOptions::m_enableAutoLink},
    {"Auto Complete", &CAppOptions::m_autoComplete},
    {"Complete Delay", &CAppOptions::m_completeDelay},
    {"Default Zoom", &CAppOptions::m_defaultZoom},
    {"Auto Link Proximity", &CAppOptions::m_autoLinkProximity},
    {"Plugins Folder", &CAppOptions::m_pluginsFolder},
    {"Output Device", &CAppOptions::m_outputDevice},
    {"Link Curvature", &CAppOptions::m_linkCurvature},
    {"Navigator Updates", &CAppOptions::m_navigatorUpdates},
    {"Show Beta Components", &CAppOptions::m_showBetaComponents},
    {"Show Measurements in Pixels", &CAppOptions::m_showMeasurementsInPixels},
    {"Last Plugin Name", &CAppOptions::m_lastPluginName},
    {"Last Plugins ID", &CAppOptions::m_lastPluginsId},
    {"Pgup Out of Module", &CAppOptions::m_pgupOutOfModule},
    {"PC Kekbd MIDI Channel", &CAppOptions::m_pcKekbdMidiChannel},
    {"MRU List Size", &CAppOptions::m_mruListSize},
    {"Compile as you type", &CAppOptions::m_compileAsYouType},
    {"Animate modules", &CAppOptions::m_animateModules},
    {"Auto close properties", &CAppOptions::m_autoCloseProperties},
    {"Module animation speed", &CAppOptions::m_moduleAnimationSpeed},
    {"Links on top", &CAppOptions::m_linksOnTop},
    {"Last Vendor Name", &CAppOptions::m_lastVendorName},
    {"Last Plugin Version", &CAppOptions::m_lastPluginVersion},
    {"File Compression", &CAppOptions::m_fileCompression},
    {"Internal", &CAppOptions::m_internal},
    {"Memory over speed", &CAppOptions::m_memoryOverSpeed},
    {"Show Module Statistics", &CAppOptions::m_showModuleStatistics},
    {"Exe Folder", &CAppOptions::m_exeFolder},
    {"Last Exe Name", &CAppOptions::m_lastExeName},
    {"Last Exe Version", &CAppOptions::m_lastExeVersion},
    {"Launch Exe on Completion", &CAppOptions::m_launchExeOnCompletion},
    {"Save SSE with schematic", &CAppOptions::m_saveSseWithSchematic},
    {"Save SSE with plugin", &CAppOptions::m_saveSseWithPlugin},
    {"Recovery Count", &CAppOptions::m_recoveryCount},
    {"Icon Path", &CAppOptions::m_iconPath},
    {"About Text", &CAppOptions::m_aboutText},
    {"Enable Snapshots", &CAppOptions::m_enableSnapshots},
    {"Warn Overwrites", &CAppOptions::m_warnOverwrites},
    {"Start exe full screen", &CAppOptions::m_startExeFullScreen},
    {"Exe loading screen", &CAppOptions::m_exeLoadingScreen},
    {"Display exact floats", &CAppOptions::m_displayExactFloats},
    {"Check for updates", &CAppOptions::m_checkForUpdates},
    {"Create wavetable dat files", &CAppOptions::m_createWavetableDatFiles},
    {"Log actions for debugging", &CAppOptions::m_logActionsForDebugging},
    {"Last update checked", &CAppOptions::m_lastUpdateChecked},
    {"Last max code size", &CAppOptions::m_lastMaxCodeSize},
};
// Adding or removing a row stops the build until this count is changed too, which is the moment to
// check that kFirstAfterPlacement still points at the right row.
static_assert(std::size(kValues) == 61);
// An index into kValues: rows 0 to 6 come before the window placement, and row 7, "Order by
// Group", is the first one after it. A row inserted above that point has to raise this number by
// one.
constexpr int kFirstAfterPlacement = 7;

// The member's present value is passed along as the default, so what the constructor set is the
// starting point for a value the store does not hold. Load therefore has to run on a record that
// is already initialised.
void ReadValue(CRegistryKey& key, CAppOptions& o, const OptionValue& v) {
    struct Reader {
        CRegistryKey& key;
        CAppOptions& o;
        const char* name;
        void operator()(int CAppOptions::*f) const { o.*f = key.ReadInt(name, o.*f); }
        void operator()(bool CAppOptions::*f) const { o.*f = key.ReadBool(name, o.*f); }
        void operator()(WORD CAppOptions::*f) const { o.*f = key.ReadShort(name, o.*f); }
        // The store has no float call here, so floats travel as doubles. Each float has an exact
        // double, which means that widening on the way out and narrowing on the way in give back
        // the same number.
        void operator()(float CAppOptions::*f) const { o.*f = float(key.ReadDouble(name, o.*f)); }
        void operator()(CString CAppOptions::*f) const { o.*f = key.ReadString(name, o.*f); }
        // An atomic member cannot be handed over like a plain one: its value is loaded for the
        // default and the result stored in a separate step. Other threads reading it meanwhile see
        // either the old or the new number.
        void operator()(std::atomic<int> CAppOptions::*f) const {
            (o.*f).store(key.ReadInt(name, (o.*f).load()));
        }
    };
    // The visitor needs an overload for each alternative of Field; a type added there without one
    // in both Reader and Writer does not compile.
    std::visit(Reader{key, o, v.name}, v.field);
}

// The counterpart of ReadValue: each overload has to write with the call that matches the one used
// for reading, for example WriteShort with ReadShort for a WORD.
void WriteValue(CRegistryKey& key, CAppOptions& o, const OptionValue& v) {
    struct Writer {
        CRegistryKey& key;
        CAppOptions& o;
        const char* name;
        void operator()(int CAppOptions::*f) const { key.WriteInt(name, o.*f); }
        void operator()(bool CAppOptions::*f) const { key.WriteBool(name, o.*f); }
        void operator()(WORD CAppOptions::*f) const { key.WriteShort(name, o.*f); }
        void operator()(float CAppOptions::*f) const { key.WriteDouble(name, o.*f); }
        void operator()(CString CAppOptions::*f) const { key.WriteString(name, o.*f); }
        void operator()(std::atomic<int> CAppOptions::*f) const { key.WriteInt(name, (o.*f).load()); }
    };
    std::visit(Writer{key, o, v.name}, v.field);
}

} // namespace

// Sets the defaults that need a call or a global at run time; the others are initialised in the
// class. The executable folder is filled in just for a program that is not exported, so
// g_isExported must have its final value before the record is first built.
CAppOptions::CAppOptions() {
    // VST plug-ins live in ~/.vst on Linux.
    const std::string home = paths::HomeFolder();
    // With no home folder known, the text "~/.vst" is kept literally; nothing here expands the
    // tilde.
    m_pluginsFolder = home.empty() ? CString("~/.vst") : paths::FromNative(home + "/.vst");
    m_lastVendorName = g_appFolderName;
    if (!g_isExported)
        m_exeFolder = GetDocumentsFolder();
}

// Reads in the order of the table, with the placement between its two parts.
void CAppOptions::Load() {
    CRegistryKey key(HKEY_CURRENT_USER);
    if (key.OpenKey(g_optionsKey))
        for (int i = 0; i < kFirstAfterPlacement; ++i)
            ReadValue(key, *this, kValues[i]);
    // When this open fails, the placement, its flag and the rows from 7 on keep what they had.
    if (!key.OpenKey(g_optionsKey))
        return;
    // The flag tells whether m_windowPlacement came from the store; on a new record it is false
    // until this read succeeds.
    m_windowPlacementRead =
        key.ReadBinary("Window Position", &m_windowPlacement, int(sizeof m_windowPlacement));
    for (size_t i = kFirstAfterPlacement; i < std::size(kValues); ++i)
        ReadValue(key, *this, kValues[i]);
}

// Writes the same rows as Load reads, in the same order, and gives the caller no result when the
// key cannot be opened.
void CAppOptions::Save() {
    CRegistryKey key(HKEY_CURRENT_USER);
    if (key.OpenKey(g_optionsKey, true))
        for (int i = 0; i < kFirstAfterPlacement; ++i)
            WriteValue(key, *this, kValues[i]);
    if (!key.OpenKey(g_optionsKey, true))
        return;
    // Written whether or not a placement was read before, so m_windowPlacement should hold the
    // current one by the time Save is called.
    key.WriteBinary("Window Position", &m_windowPlacement, int(sizeof m_windowPlacement));
    for (size_t i = kFirstAfterPlacement; i < std::size(kValues); ++i)
        WriteValue(key, *this, kValues[i]);
}

// Reads the store afresh into the caller's structure and leaves m_windowPlacement and
// m_windowPlacementRead alone.
bool CAppOptions::LoadWindowPlacement(WINDOWPLACEMENT& placement) {
    CRegistryKey key(HKEY_CURRENT_USER);
    if (!key.OpenKey(g_optionsKey, true))
        return false;
    return key.ReadBinary("Window Position", &placement, int(sizeof placement));
}

// Stores the placement by itself, so other changed options stay unsaved until Save. The caller
// fills m_windowPlacement first.
void CAppOptions::SaveWindowPlacement() {
    CRegistryKey key(HKEY_CURRENT_USER);
    if (!key.OpenKey(g_optionsKey, true))
        return;
    key.WriteBinary("Window Position", &m_windowPlacement, int(sizeof m_windowPlacement));
}

std::unique_ptr<CAppOptions> CreateAppOptions() {
    auto options = std::make_unique<CAppOptions>();
    options->Load();
    // Set after Load so that a stored "Advanced Mode" of false has no effect; the next Save then
    // writes true.
    options->m_advancedMode = true;
    return options;
}

// The local static is built once, even when several threads make the first call together. The
// record owns itself here: callers must not delete the pointer or use it during the program's
// final cleanup.
CAppOptions* GetAppOptions() {
    static const std::unique_ptr<CAppOptions> options = CreateAppOptions();
    return options.get();
}

CString GetInstallFolder() {
    CRegistryKey key(HKEY_LOCAL_MACHINE);
    if (!key.OpenKey(g_optionsKey, false, true)) {
        AfxMessageBox("The install folder could not be found. Try re-installing the software", MB_OK);
        return CString();
    }
    // No message is shown on this path, so a caller has to test the result for being empty rather
    // than rely on the user having been told.
    return key.ReadString("Install Folder", CString());
}
