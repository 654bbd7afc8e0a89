// Where a modal loop (a dialog, a menu, a message box) may run: on the GUI thread, while this
// thread holds no lock that a loop must not keep (ModalLoopAllowed, platform/base/propagation.h).
#pragma once
#include <functional>
#include <memory>

#include "platform/base/propagation.h"

// Runs fn at once when a modal loop may run here; otherwise queues it to the GUI thread's event
// loop, where it runs once the locks are let go, unless alive has expired by then. Never waits.
void RunModalOnGuiThread(const std::weak_ptr<void>& alive, std::function<void()> fn);
