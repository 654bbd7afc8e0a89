// The Phidgets library, loaded on demand: "libphidget21.so.0", else "libphidget21.so". Every
// entry point of phidget21_entries.h has a wrapper here of the same name; without the library,
// without that entry point or with a null handle it does nothing and answers
// kPhidgetUnavailable.
#pragma once
#include "platform/base/cstring.h"
#include "platform/base/win_types.h"
#include "platform/phidget/phidget21_entries.h"
#include "platform/phidget/phidget21_types.h"

extern BYTE g_toldPhidgetDll; // the missing-Phidgets message was shown
// The library file to load; empty: the installed names above. Tests name another file here.
extern CString g_phidgetLibraryName;

// True when the Phidgets library can be loaded (it then stays loaded). Otherwise shows the missing
// message when asked to, once per run when onceOnly is set, and returns false. Tried again on
// every call, so a library installed while the program runs is found.
bool CheckPhidgetDll(bool showMessage, bool onceOnly);
// The loaded library (dlopen handle), null until CheckPhidgetDll succeeded.
void* GetPhidgetLibrary();

namespace phidget {

// What a wrapper answers when it cannot call the library.
constexpr int kPhidgetUnavailable = -1;

#define PHIDGET21_DECLARE(name, params, args) int name params;
PHIDGET21_ENTRIES(PHIDGET21_DECLARE)
#undef PHIDGET21_DECLARE

} // namespace phidget
