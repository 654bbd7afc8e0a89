#include "platform/ui/modal_loop.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "platform/base/propagation.h"
#include "platform/ui/application.h"

void RunModalOnGuiThread(const std::weak_ptr<void>& alive, std::function<void()> fn) {
    auto again = [alive, fn]() mutable {
        if (!alive.expired())
            RunModalOnGuiThread(alive, std::move(fn));
    };
    // Asked once: the answer changes when the application ends meanwhile. Another thread never
    // touches the application itself, which the GUI thread may be deleting; the post runs the
    // call at once where there is no application, and drops it once the application is ending.
    if (!IsGuiThread()) {
        PostToGuiThread(std::move(again));
        return;
    }
    // The GUI thread, or no application at all: only this thread deletes it.
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application no loop can run, and none can wait for this one.
    if (!app || ModalLoopAllowed()) {
        fn();
        return;
    }
    // The GUI thread inside the locks: queued to its own event loop, which passes it on again
    // when it runs inside them too.
    QMetaObject::invokeMethod(app, std::move(again), Qt::QueuedConnection);
}
