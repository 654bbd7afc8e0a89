#include "platform/base/optional_libs.h"

#include <dlfcn.h>

#include "platform/base/message_sink.h"

BYTE g_toldPhidgetDll = 0;
BYTE g_toldOpenCvDlls = 0;
CString g_phidgetLibraryName = "libphidget21.so.0";

namespace {
void* g_phidgetLibrary = nullptr;
CString g_phidgetLoadedName;
} // namespace

bool CheckPhidgetDll(bool showMessage, bool onceOnly) {
    // Tried again on every call: a library installed while the program runs is found next time.
    if (g_phidgetLibrary && g_phidgetLoadedName == g_phidgetLibraryName)
        return true;
    if (void* handle = dlopen(g_phidgetLibraryName.GetString(), RTLD_NOW | RTLD_GLOBAL)) {
        g_phidgetLibrary = handle;
        g_phidgetLoadedName = g_phidgetLibraryName;
        return true;
    }
    if (showMessage && (!onceOnly || !g_toldPhidgetDll)) {
        AfxMessageBox("To interface to the Phidgets boards you need phidgets21.dll installed on your system",
                      MB_OK);
        g_toldPhidgetDll = 1;
    }
    return false;
}

void* GetPhidgetLibrary() {
    return g_phidgetLibrary;
}

bool CheckOpenCvDlls(bool /*showMessage*/, bool /*onceOnly*/) {
    return true;
}
