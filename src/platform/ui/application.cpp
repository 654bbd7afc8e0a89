#include "platform/ui/application.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <mutex>
#include <utility>

#include "platform/base/crt.h"
#include "platform/base/message_sink.h"
#include "platform/base/propagation.h"
#include "platform/ui/modal_loop.h"

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#include <sanitizer/tsan_interface.h>
#define FG_TSAN_HANDOFF 1
#endif
#endif

namespace {

// Qt's event queue orders a posted call after its posting with locks of its own, which the
// thread sanitizer does not see (Qt is not built with it); the handoff is told to it here.
#ifdef FG_TSAN_HANDOFF
char g_postedToGui;
void ReleaseToGui() {
    __tsan_release(&g_postedToGui);
}
void AcquireOnGui() {
    __tsan_acquire(&g_postedToGui);
}
#else
void ReleaseToGui() {}
void AcquireOnGui() {}
#endif

QEvent::Type PostedCallType() {
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

// A call on its way to the GUI thread: an event made whole, function included, before the
// handoff is released and Qt takes it, so that nothing of ours is written after the release.
class CPostedCall : public QEvent {
public:
    explicit CPostedCall(std::function<void()> fn) : QEvent(PostedCallType()), m_fn(std::move(fn)) {}
    void Run() {
        if (m_fn)
            m_fn();
    }

private:
    std::function<void()> m_fn;
};

// Runs the posted calls on the GUI thread: one for each application.
class CPostedCallReceiver : public QObject {
public:
    bool event(QEvent* e) override {
        AcquireOnGui(); // before the event is read at all: Qt made its part after the release
        if (e->type() != PostedCallType())
            return QObject::event(e);
        static_cast<CPostedCall*>(e)->Run();
        return true;
    }
};

// Where calls from other threads go: a receiver for the application, made on the first post that
// meets it (at once for the program's own application). Its end takes the lock before anything of
// it is gone, so a post under the lock sees a whole application or none. From the start of the end
// until the application is destroyed, calls from other threads are dropped: the receiver goes
// first, and the queued calls with it (Qt drops the events of a deleted object).
struct PostTarget {
    std::mutex mutex;
    QCoreApplication* app = nullptr;
    QObject* receiver = nullptr;
    bool ending = false;
};

PostTarget& Target() {
    static auto* target = new PostTarget; // never destroyed: threads may post while the process exits
    return *target;
}

// The thread of the application the target belongs to; null when there is none. Read without the
// lock by IsGuiThread, which only compares it.
std::atomic<QThread*> g_guiThread{nullptr};

void EndPostsTo(QCoreApplication* app);
void ForgetApplication(QCoreApplication* app);

// Under the lock, with the application whole.
void Adopt(QCoreApplication* app) {
    PostTarget& t = Target();
    auto* receiver = new CPostedCallReceiver;
    receiver->moveToThread(app->thread());
    QObject::connect(app, &QObject::destroyed, [app] { ForgetApplication(app); });
    // Qt's application classes call these first thing in their destructors.
    qAddPostRoutine([] { EndPostsTo(QCoreApplication::instance()); });
    t.app = app;
    t.receiver = receiver;
    t.ending = false;
    g_guiThread = app->thread();
}

// The application has not been met, or is gone: null. Under the lock.
QCoreApplication* AdoptedApplication() {
    PostTarget& t = Target();
    if (!t.app && !t.ending)
        if (QCoreApplication* app = QCoreApplication::instance())
            Adopt(app);
    return t.app;
}

void EndPostsTo(QCoreApplication* app) {
    PostTarget& t = Target();
    QObject* receiver = nullptr;
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        if (!app || t.app != app)
            return;
        t.ending = true;
        receiver = std::exchange(t.receiver, nullptr);
    }
    delete receiver; // the queued calls go with it; their captures end outside the lock
}

void ForgetApplication(QCoreApplication* app) {
    EndPostsTo(app);
    PostTarget& t = Target();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (t.app != app)
        return;
    t.app = nullptr;
    t.ending = false;
    g_guiThread = nullptr;
}

CQtApplication* g_instance = nullptr;

QMessageBox::StandardButtons ButtonsFor(UINT type) {
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case MB_ABORTRETRYIGNORE:
        return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
    case MB_YESNOCANCEL:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MB_YESNO:
        return QMessageBox::Yes | QMessageBox::No;
    case MB_RETRYCANCEL:
        return QMessageBox::Retry | QMessageBox::Cancel;
    default:
        return QMessageBox::Ok;
    }
}

int AnswerFor(int button) {
    switch (button) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Cancel: return IDCANCEL;
    case QMessageBox::Abort: return IDABORT;
    case QMessageBox::Retry: return IDRETRY;
    case QMessageBox::Ignore: return IDIGNORE;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    default: return IDCANCEL;
    }
}

QMessageBox::Icon IconFor(UINT type) {
    switch (type & 0xF0) {
    case MB_ICONHAND: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    case MB_ICONASTERISK: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

// On the GUI thread a modal box; from any other thread, or inside the audio lock, the box is
// posted and the caller gets the default answer at once, never waiting for the GUI. Either way the
// box gives up the propagation lock as the other modal loops do: a posted box opens at the top of
// an event, and one shown inside a wave (a timer's error box) lets that wave's lock go, so the
// waves of other threads go on while it is up. One sink for the process, never destroyed: a thread
// may still hold it when the application ends.
class CQtMessageSink : public IMessageSink {
public:
    int Show(const CString& text, const CString& caption, UINT type) override {
        // The same on the GUI thread inside a lock that a modal loop must not keep.
        if (!IsGuiThread() || !ModalLoopAllowed()) {
            static const auto always = std::make_shared<bool>(true);
            RunModalOnGuiThread(always, [=] { Run(text, caption, type); });
            return DefaultMessageAnswer(type);
        }
        return Run(text, caption, type);
    }

private:
    static int Run(const CString& text, const CString& caption, UINT type) {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            return DefaultMessageAnswer(type); // no windows any more
        QMessageBox box(IconFor(type), QString::fromStdString(caption.ToUtf8()),
                        QString::fromStdString(text.ToUtf8()), ButtonsFor(type));
        CPropagationRelease waves;
        return AnswerFor(box.exec());
    }
};

CQtMessageSink& QtMessageSink() {
    static auto* sink = new CQtMessageSink;
    return *sink;
}

// Every event the GUI thread dispatches runs under the propagation lock, so that a wave another
// thread runs never interleaves with one the GUI starts.
class CLockingApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        CPropagationLock lock;
        return QApplication::notify(receiver, event);
    }
};

} // namespace

struct CQtApplication::Impl {
    Impl(int& argc, char** argv) : app(argc, argv) {}
    CLockingApplication app;
    IMessageSink* previousSink = nullptr;
};

CQtApplication::CQtApplication(int& argc, char** argv) : m_impl(std::make_unique<Impl>(argc, argv)) {
    // QApplication sets the locale from the environment; numbers must keep the "C" point.
    SetNumericLocaleC();
    {
        std::lock_guard<std::mutex> lock(Target().mutex);
        AdoptedApplication();
    }
    m_impl->previousSink = GetMessageSink();
    SetMessageSink(&QtMessageSink());
    g_instance = this;
}

CQtApplication::~CQtApplication() {
    EndPostsTo(&m_impl->app);
    SetMessageSink(m_impl->previousSink);
    g_instance = nullptr;
}

int CQtApplication::Exec() { return QApplication::exec(); }

CQtApplication* CQtApplication::Instance() { return g_instance; }

bool IsGuiThread() {
    if (QThread* gui = g_guiThread.load())
        return QThread::currentThread() == gui;
    std::lock_guard<std::mutex> lock(Target().mutex);
    // Without an application every thread is its GUI thread.
    return !AdoptedApplication() || QThread::currentThread() == g_guiThread.load();
}

void PostToGuiThread(std::function<void()> fn) {
    PostTarget& t = Target();
    std::unique_lock<std::mutex> lock(t.mutex);
    if (!AdoptedApplication() || QThread::currentThread() == g_guiThread.load()) {
        lock.unlock();
        fn();
        return;
    }
    if (t.ending) {
        lock.unlock();
        return; // dropped: the application is ending
    }
    auto* call = new CPostedCall(std::move(fn));
    ReleaseToGui();
    QCoreApplication::postEvent(t.receiver, call);
}

void QueueOnGuiThread(std::function<void()> fn) {
    PostTarget& t = Target();
    std::unique_lock<std::mutex> lock(t.mutex);
    if (!AdoptedApplication()) {
        lock.unlock();
        fn();
        return;
    }
    if (t.ending) {
        lock.unlock();
        return; // dropped: the application is ending
    }
    auto* call = new CPostedCall(std::move(fn));
    ReleaseToGui();
    QCoreApplication::postEvent(t.receiver, call);
}

void RunOnGuiThread(const std::weak_ptr<void>& alive, std::function<void()> fn) {
    if (IsGuiThread()) {
        fn();
        return;
    }
    PostToGuiThread([alive, fn = std::move(fn)] {
        if (!alive.expired())
            fn();
    });
}

void ProcessGuiEvents(int maxMs) {
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents, maxMs);
}
