#include "platform/ui/thread_timer.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <map>
#include <mutex>

#include "platform/ui/application.h"

namespace {

struct Entry {
    UINT elapse = 0;
    TIMERPROC proc = nullptr;
    QTimer* timer = nullptr; // GUI thread only; null without an application
    unsigned generation = 0; // tells a late queued start which Set it belongs to
};

std::mutex g_mutex;
std::map<UINT_PTR, Entry> g_timers;
UINT_PTR g_nextId = 1;
unsigned g_generation = 0;
UINT_PTR g_dispatching = 0; // id whose callback runs on the GUI thread now

DWORD NowMs() {
    using namespace std::chrono;
    return DWORD(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void Dispose(QTimer* timer) {
    if (!timer)
        return;
    timer->stop();
    QObject::disconnect(timer, nullptr, nullptr, nullptr);
    delete timer;
}

bool Dispatch(UINT_PTR id) {
    TIMERPROC proc = nullptr;
    {
        std::lock_guard lock(g_mutex);
        auto it = g_timers.find(id);
        if (it == g_timers.end())
            return false;
        proc = it->second.proc;
    }
    proc(nullptr, WM_TIMER, id, NowMs());
    return true;
}

// GUI thread: gives the timer of id (when it still belongs to generation) a running QTimer.
void StartQtTimer(UINT_PTR id, unsigned generation) {
    if (!QCoreApplication::instance())
        return;
    {
        std::lock_guard lock(g_mutex);
        auto it = g_timers.find(id);
        if (it == g_timers.end() || it->second.generation != generation)
            return;
        Entry& e = it->second;
        if (!e.timer) {
            e.timer = new QTimer;
            QObject::connect(e.timer, &QTimer::timeout, [id] {
                const UINT_PTR outer = g_dispatching;
                g_dispatching = id;
                Dispatch(id);
                g_dispatching = outer;
            });
        }
        e.timer->start(int(e.elapse));
    }
}

// GUI thread: stops and frees a QTimer taken out of the table. A timer whose callback is
// running now is freed once control is back in the event loop.
void DropQtTimer(QTimer* timer, UINT_PTR id) {
    if (!timer)
        return;
    if (id == g_dispatching) {
        timer->stop();
        timer->deleteLater();
    } else {
        Dispose(timer);
    }
}

} // namespace

UINT_PTR SetTimer(void* wnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    if (wnd || !proc || elapse == 0)
        return 0;
    unsigned generation = 0;
    {
        std::lock_guard lock(g_mutex);
        if (id == 0 || g_timers.find(id) == g_timers.end()) {
            do {
                id = g_nextId++;
            } while (id == 0 || g_timers.count(id));
        }
        Entry& e = g_timers[id];
        e.elapse = elapse;
        e.proc = proc;
        e.generation = generation = ++g_generation;
    }
    PostToGuiThread([id, generation] { StartQtTimer(id, generation); });
    return id;
}

bool KillTimer(void* wnd, UINT_PTR id) {
    if (wnd)
        return false;
    QTimer* timer = nullptr;
    {
        std::lock_guard lock(g_mutex);
        auto it = g_timers.find(id);
        if (it == g_timers.end())
            return false;
        timer = it->second.timer;
        g_timers.erase(it);
    }
    if (timer)
        PostToGuiThread([timer, id] { DropQtTimer(timer, id); });
    return true;
}

bool FireThreadTimer(UINT_PTR id) {
    return Dispatch(id);
}

UINT ThreadTimerElapse(UINT_PTR id) {
    std::lock_guard lock(g_mutex);
    auto it = g_timers.find(id);
    return it == g_timers.end() ? 0 : it->second.elapse;
}

int ThreadTimerCount() {
    std::lock_guard lock(g_mutex);
    return int(g_timers.size());
}
