/*
 * Answers the engine's questions about its surroundings from one table of function pointers,
 * g_appHooks, which the application fills at start-up. Each getter tests its entry before calling
 * it and has a fallback, so the engine also runs with an empty table. The table is a plain struct
 * assigned without a lock, so it must be set before audio threads start reading it.
 */
#include "engine/engine_env.h"

#include "platform/base/paths.h"

int g_hostMode = 0;
std::atomic<int> g_driverState{0};
BYTE g_hasSse2 = 1;
std::atomic<BYTE> g_asioSilent{0};
std::atomic<BYTE> g_directSoundSilent{0};
std::atomic<BYTE> g_deferRedraws{0};
std::atomic<int> g_navigatorUpdatesFloor{0};

namespace {
CEngineAppHooks g_appHooks;
}

void SetEngineAppHooks(const CEngineAppHooks& hooks) { g_appHooks = hooks; }
const CEngineAppHooks& GetEngineAppHooks() { return g_appHooks; }

bool EngineIsExported() { return g_appHooks.isExported && g_appHooks.isExported(); }
bool EngineIsStandaloneExe() { return g_appHooks.isStandaloneExe && g_appHooks.isStandaloneExe(); }
bool IsPluginMode() { return EngineIsExported() && !EngineIsStandaloneExe(); }
int GetPcKeyboardMidiChannel() {
    return g_appHooks.pcKeyboardMidiChannel ? g_appHooks.pcKeyboardMidiChannel() : 1;
}
int GetNavigatorUpdates() {
    const int option = g_appHooks.navigatorUpdates ? g_appHooks.navigatorUpdates() : 2;
    // The larger value wins: option 1 with floor 2 gives 2, option 3 stays 3, and the initial
    // floor of 0 leaves options from 0 upwards as they are.
    const int floor = g_navigatorUpdatesFloor.load();
    return option < floor ? floor : option;
}
CString GetModeDataFolder() {
    CString (*folder)() = EngineIsExported() ? g_appHooks.programFolder : g_appHooks.modulesFolder;
    return folder ? folder() : CString();
}
int GetInternalOption() { return g_appHooks.internalOption ? g_appHooks.internalOption() : 0; }
CString GetPluginsFolderOption() { return g_appHooks.pluginsFolder ? g_appHooks.pluginsFolder() : CString(); }
CString GetEngineDocumentsFolder() {
    return g_appHooks.documentsFolder ? g_appHooks.documentsFolder() : paths::FromNative(paths::DocumentsFolder());
}
CString GetEngineUserDataFolder() {
    if (g_appHooks.userDataFolder)
        return g_appHooks.userDataFolder();
    const std::string data = paths::DataHome();
    // Without a data home the result stays empty, so no path is built from kProgramFolderName
    // alone.
    return data.empty() ? CString() : paths::Join(paths::FromNative(data), kProgramFolderName);
}
bool NotifyViewOwner(IRuntimeView* view, int code) {
    return view && g_appHooks.notifyViewOwner && g_appHooks.notifyViewOwner(view, code);
}
