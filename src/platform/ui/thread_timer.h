// Timers without a window, run by the GUI thread's event loop: proc(nullptr, WM_TIMER, id,
// milliseconds) every elapse ms until KillTimer. Without a Qt application the timers exist but
// only FireThreadTimer runs them.
#pragma once
#include <cstdint>

#include "platform/base/win_types.h"

using UINT_PTR = std::uintptr_t;
using TIMERPROC = void (*)(void* wnd, UINT msg, UINT_PTR id, DWORD time);

inline constexpr UINT WM_TIMER = 0x0113;

// wnd must be null (window timers are CWnd::SetTimer). An id of a running timer restarts it
// with the new period and callback; any other id gets a fresh non-zero one. Returns the id,
// 0 when nothing was started (a window, no callback or a zero period).
UINT_PTR SetTimer(void* wnd, UINT_PTR id, UINT elapse, TIMERPROC proc);
// False (and nothing else) for an id that does not run.
bool KillTimer(void* wnd, UINT_PTR id);

// Test hooks: runs the callback of the timer now, on the calling thread (false when it does
// not run); the period of a running timer (0 when none); the number of running timers.
bool FireThreadTimer(UINT_PTR id);
UINT ThreadTimerElapse(UINT_PTR id);
int ThreadTimerCount();
