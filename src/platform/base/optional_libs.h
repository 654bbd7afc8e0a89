// Libraries that some components bind at run time: asked for before their first call, so that a
// missing library gives a message instead of a failure.
#pragma once
#include "platform/base/cstring.h"
#include "platform/base/win_types.h"

extern BYTE g_toldPhidgetDll; // the missing-Phidgets message was shown
extern BYTE g_toldOpenCvDlls; // the missing-OpenCV message was shown
// The Phidgets library loaded by name or path ("libphidget21.so.0"); tests point it elsewhere.
extern CString g_phidgetLibraryName;

// True when the Phidgets library can be loaded (it then stays loaded). Otherwise shows the missing
// message when asked to, once per run when onceOnly is set, and returns false.
bool CheckPhidgetDll(bool showMessage, bool onceOnly);
// The loaded Phidgets library (dlopen handle), null until CheckPhidgetDll succeeded.
void* GetPhidgetLibrary();
// OpenCV is linked into the program, so it is always there.
bool CheckOpenCvDlls(bool showMessage, bool onceOnly);
