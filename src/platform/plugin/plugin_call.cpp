/*
 * Reports plug-in trouble twice: on stderr at once, in the calling thread, and in a message box
 * queued with its own copy of the text.
 */
#include "platform/plugin/plugin_call.h"

#include <cstdio>

#include "platform/base/message_sink.h"
#include "platform/ui/application.h"

void SayAboutPlugIn(const CString& text) {
    std::fprintf(stderr, "plug-in: %s\n", text.GetString());
    QueueOnGuiThread([text] { AfxMessageBox(text); });
}

void SayPlugInFailed(const CString& name, const char* what, const CString& reason) {
    CString text;
    text.Format("The plug-in %s failed in %s: %s", name.GetString(), what, reason.GetString());
    SayAboutPlugIn(text);
}
