// Libraries that some components bind at run time: asked for before their first call, so that a
// missing library gives a message instead of a failure.
#pragma once
#include "platform/base/cstring.h"
#include "platform/base/win_types.h"

extern BYTE g_toldOpenCvDlls; // the missing-OpenCV message was shown
// The Phidgets check (CheckPhidgetDll) is the loader's: platform/phidget/phidget21.h.
// OpenCV is linked into the program, so it is always there.
bool CheckOpenCvDlls(bool showMessage, bool onceOnly);
