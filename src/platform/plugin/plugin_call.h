// Calls into a plug-in's own code from the host's side, and what the host tells the user about a
// plug-in.
#pragma once
#include <cxxabi.h>

#include <exception>

#include "platform/base/cstring.h"

// Runs call; false, with the reason, when the plug-in threw. A thread that is being ended
// (cancelled) inside the plug-in goes on ending.
template <class F> bool CallPlugIn(F&& call, CString& reason) {
    try {
        call();
        return true;
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (const std::exception& e) {
        reason = e.what();
    } catch (...) {
        reason = "an exception of an unknown type";
    }
    return false;
}

// From any thread: a box from the GUI thread's queue (never opened inside a call of the plug-in)
// and a line on stderr.
void SayAboutPlugIn(const CString& text);
// "The plug-in NAME failed in WHAT: REASON", said.
void SayPlugInFailed(const CString& name, const char* what, const CString& reason);
