/*
 * Reports OpenCV as present on every call, whatever the arguments.
 */
#include "platform/base/optional_libs.h"

BYTE g_toldOpenCvDlls = 0;

bool CheckOpenCvDlls(bool /*showMessage*/, bool /*onceOnly*/) {
    return true;
}
