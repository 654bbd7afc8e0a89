#include "platform/ui/modal_loop.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "platform/base/propagation.h"
#include "platform/ui/application.h"

void RunModalOnGuiThread(const std::weak_ptr<void>& alive, std::function<void()> fn) {
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application no loop can run, and none can wait for this one.
    if (!app || (IsGuiThread() && ModalLoopAllowed())) {
        fn();
        return;
    }
    auto again = [alive, fn = std::move(fn)]() mutable {
        if (!alive.expired())
            RunModalOnGuiThread(alive, std::move(fn));
    };
    if (!IsGuiThread()) {
        PostToGuiThread(std::move(again));
        return;
    }
    // The GUI thread inside the locks: queued to its own event loop, which passes it on again
    // when it runs inside them too.
    QMetaObject::invokeMethod(app, std::move(again), Qt::QueuedConnection);
}
