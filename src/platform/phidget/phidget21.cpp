#include "platform/phidget/phidget21.h"

#include <dlfcn.h>

#include "platform/base/message_sink.h"

BYTE g_toldPhidgetDll = 0;
CString g_phidgetLibraryName;

namespace {

// The resolved entry points: written on the GUI thread when a library is loaded, before any
// handle (and so any library thread) exists.
struct EntryTable {
#define PHIDGET21_POINTER(name, params, args) int(*name) params = nullptr;
    PHIDGET21_ENTRIES(PHIDGET21_POINTER)
#undef PHIDGET21_POINTER
};

EntryTable g_entries;
void* g_library = nullptr;
CString g_loadedName; // the seam's name the library was loaded by

void* OpenLibrary() {
    if (!g_phidgetLibraryName.IsEmpty())
        return dlopen(g_phidgetLibraryName.GetString(), RTLD_NOW | RTLD_LOCAL);
    for (const char* name : {"libphidget21.so.0", "libphidget21.so"})
        if (void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL))
            return handle;
    return nullptr;
}

void Resolve(void* library) {
    EntryTable table;
#define PHIDGET21_RESOLVE(name, params, args)                                                                \
    table.name = reinterpret_cast<decltype(table.name)>(dlsym(library, #name));
    PHIDGET21_ENTRIES(PHIDGET21_RESOLVE)
#undef PHIDGET21_RESOLVE
    g_entries = table;
}

} // namespace

bool CheckPhidgetDll(bool showMessage, bool onceOnly) {
    if (g_library && g_loadedName == g_phidgetLibraryName)
        return true;
    // A library loaded under another name stays loaded: handles made by it may still be in use.
    if (void* handle = OpenLibrary()) {
        Resolve(handle);
        g_library = handle;
        g_loadedName = g_phidgetLibraryName;
        return true;
    }
    // Nothing is called into a library the seam no longer names.
    g_library = nullptr;
    g_entries = EntryTable();
    if (showMessage && (!onceOnly || !g_toldPhidgetDll)) {
        AfxMessageBox("To interface to the Phidgets boards you need phidgets21.dll installed on your system",
                      MB_OK);
        g_toldPhidgetDll = 1;
    }
    return false;
}

void* GetPhidgetLibrary() {
    return g_library;
}

namespace phidget {

#define PHIDGET21_WRAPPER(name, params, args)                                                                \
    int name params {                                                                                        \
        if (!g_entries.name || !h)                                                                           \
            return kPhidgetUnavailable;                                                                      \
        return g_entries.name args;                                                                          \
    }
PHIDGET21_ENTRIES(PHIDGET21_WRAPPER)
#undef PHIDGET21_WRAPPER

} // namespace phidget
