// Process-wide run state the engine reads, and the values it takes from the application.
// The application sits above the engine, so it hands these over at start-up.
#pragma once
#include <atomic>

#include "platform/base/cstring.h"
#include "platform/base/win_types.h"

class IRuntimeView;

// Nonzero when the engine runs inside the host application; nothing in the player sets it.
extern int g_hostMode;
// 0 no audio driver, 1 DirectSound running, 2 ASIO running. Read by the drivers' callbacks,
// which may start before the GUI thread sets it.
extern std::atomic<int> g_driverState;
// The processor has SSE2; set by every engine construction.
extern BYTE g_hasSse2;
// While set, the ASIO (DirectSound) layer writes silence and does not enter any engine. Changed
// under an engine's block lock while a schematic loads or a change bracket is open.
extern std::atomic<BYTE> g_asioSilent;
extern std::atomic<BYTE> g_directSoundSilent;
// Set while incoming MIDI or a preset parameter from the host is dispatched: redraws wait for
// their next tick (g_automating is the same byte).
extern std::atomic<BYTE> g_deferRedraws;

struct CEngineAppHooks {
    bool (*isExported)() = nullptr;           // g_isExported
    bool (*isStandaloneExe)() = nullptr;      // g_isStandaloneExe
    int (*pcKeyboardMidiChannel)() = nullptr; // "PC Kekbd MIDI Channel"
    int (*navigatorUpdates)() = nullptr;      // "Navigator Updates"
    int (*internalOption)() = nullptr;        // "Internal"; read on audio threads
    CString (*programFolder)() = nullptr;     // the running program's folder
    CString (*modulesFolder)() = nullptr;     // the module library folder
    CString (*pluginsFolder)() = nullptr;     // the "Plugins Folder" option
    CString (*documentsFolder)() = nullptr;   // the user's documents folder
    CString (*userDataFolder)() = nullptr;    // the per-user application-data folder
    // Sends WM_NOTIFY id 1 with the code to the owner of an engine's view window; false when
    // there is no such owner.
    bool (*notifyViewOwner)(IRuntimeView* view, int code) = nullptr;
};
// Missing entries read as: not exported, not stand-alone, channel 1, navigator updates 2, no
// folder.
void SetEngineAppHooks(const CEngineAppHooks& hooks);
const CEngineAppHooks& GetEngineAppHooks();

bool EngineIsExported();
bool EngineIsStandaloneExe();
// Exported but not stand-alone: a plug-in shell drives the engine.
bool IsPluginMode();
int GetPcKeyboardMidiChannel();
int GetNavigatorUpdates();
// While above the option, "Navigator Updates" reads as this value (raised to 2 while incoming
// MIDI is dispatched, so that redraws asked meanwhile leave the navigator alone). The saved
// option itself is not touched.
extern std::atomic<int> g_navigatorUpdatesFloor;
// The running program's folder when exported, else the module library folder; empty while the
// application has not handed the folder over.
CString GetModeDataFolder();
// The "Internal" option (0 without the hook).
int GetInternalOption();
// The "Plugins Folder" option; empty without the hook.
CString GetPluginsFolderOption();
// The user's documents and per-user data folders; without the hooks, the XDG folders.
CString GetEngineDocumentsFolder();
CString GetEngineUserDataFolder();
// WM_NOTIFY to the owner of the view; false without an owner.
bool NotifyViewOwner(IRuntimeView* view, int code);
