// The application's options: one record, filled from the options store on first use.
#pragma once
#include <atomic>
#include <memory>

#include "platform/base/cstring.h"
#include "platform/base/win_types.h"

// The 44-byte window placement kept as "Window Position".
struct WINDOWPLACEMENT {
    UINT length;
    UINT flags;
    UINT showCmd;
    struct {
        LONG x, y;
    } ptMinPosition, ptMaxPosition;
    struct {
        LONG left, top, right, bottom;
    } rcNormalPosition;
};
static_assert(sizeof(WINDOWPLACEMENT) == 44);

class CAppOptions {
public:
    CAppOptions(); // the defaults
    CAppOptions(const CAppOptions&) = delete;
    CAppOptions& operator=(const CAppOptions&) = delete;

    void Load();
    void Save();
    bool LoadWindowPlacement(WINDOWPLACEMENT& placement);
    void SaveWindowPlacement();

    WINDOWPLACEMENT m_windowPlacement{};
    bool m_windowPlacementRead = false;

    int m_toolboxWidth = 285;
    int m_toolboxPrevWidth = -1;
    int m_navigatorWidth = 170;
    int m_navigatorPrevWidth = -1;
    int m_recoveryCount = 0;
    bool m_orderByGroup = true;
    bool m_showModules = true;
    bool m_showPrimitives = true;
    bool m_advancedMode = true;
    bool m_dragSelectEnclose = true;
    bool m_rightClickOutOfModule = false;
    bool m_enableAutoRecovery = false;
    int m_recoverySaveFrequency = 30;
    bool m_enableAutoLink = true;
    bool m_autoComplete = true;
    int m_completeDelay = 350;
    float m_defaultZoom = 8.0f;
    int m_autoLinkProximity = 8;
    float m_linkCurvature = 0.5f;
    // Read on audio and MIDI threads; the MIDI path raises and restores it.
    std::atomic<int> m_navigatorUpdates{2};
    bool m_showBetaComponents = false;
    bool m_showMeasurementsInPixels = true;
    int m_pgupOutOfModule = 0;
    int m_startupOption = 0;
    int m_mruListSize = 8;
    bool m_compileAsYouType = false;
    bool m_animateModules = true;
    int m_moduleAnimationSpeed = 3;
    bool m_autoCloseProperties = true;
    bool m_linksOnTop = false;
    bool m_fileCompression = true;
    // Read on audio threads.
    std::atomic<int> m_internal{0};
    bool m_memoryOverSpeed = false;
    bool m_showModuleStatistics = false;
    bool m_saveSseWithSchematic = false;
    bool m_enableSnapshots = false;
    bool m_showFilterTypes = true;
    bool m_showFilterGroups = true;
    bool m_checkForUpdates = true;
    int m_lastUpdateChecked = 0;
    bool m_logActionsForDebugging = false;
    int m_lastMaxCodeSize = 500000;
    CString m_pluginsFolder;
    CString m_lastPluginName;
    CString m_lastPluginsId;
    CString m_lastVendorName;
    int m_lastPluginVersion = 1;
    bool m_saveSseWithPlugin = true;
    bool m_startExeFullScreen = false;
    bool m_exeLoadingScreen = false;
    bool m_warnOverwrites = true;
    bool m_createWavetableDatFiles = true;
    CString m_exeFolder;
    CString m_lastExeName;
    int m_lastExeVersion = 1;
    bool m_launchExeOnCompletion = true;
    CString m_iconPath;
    CString m_aboutText;
    int m_outputDevice = 0;
    WORD m_pcKekbdMidiChannel = 1;
    bool m_displayExactFloats = false;
};

// The one record: defaults, then the store, then "Advanced Mode" on; built on the first call.
CAppOptions* GetAppOptions();
// A record built the way GetAppOptions builds its own.
std::unique_ptr<CAppOptions> CreateAppOptions();

// "Install Folder" of the machine part; empty, after a message, when its key cannot be opened.
CString GetInstallFolder();
