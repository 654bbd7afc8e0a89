#include "platform/ui/application.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <mutex>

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

// Runs the posted calls on the GUI thread: one for each application, deleted with it, and with
// it the calls still queued (Qt drops the events of a deleted object).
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

std::mutex g_receiverMutex;
QCoreApplication* g_receiverApp = nullptr;
QObject* g_receiver = nullptr;

QObject* PostedCallReceiver(QCoreApplication* app) {
    std::lock_guard<std::mutex> lock(g_receiverMutex);
    if (g_receiverApp == app)
        return g_receiver;
    auto* receiver = new CPostedCallReceiver;
    receiver->moveToThread(app->thread());
    QObject::connect(
        app, &QObject::destroyed, receiver,
        [receiver] {
            {
                std::lock_guard<std::mutex> gone(g_receiverMutex);
                if (g_receiver == receiver) {
                    g_receiver = nullptr;
                    g_receiverApp = nullptr;
                }
            }
            delete receiver;
        },
        Qt::DirectConnection);
    g_receiverApp = app;
    g_receiver = receiver;
    return receiver;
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

// On the GUI thread a modal box; from any other thread the box is posted and the caller
// gets the default answer at once, never waiting for the GUI. A posted box opens at the top of
// an event, outside any wave: the waves of other threads go on while it is up.
class CQtMessageSink : public IMessageSink {
public:
    int Show(const CString& text, const CString& caption, UINT type) override {
        // The same on the GUI thread inside a lock that a modal loop must not keep.
        if (!IsGuiThread() || !ModalLoopAllowed()) {
            static const auto always = std::make_shared<bool>(true);
            RunModalOnGuiThread(always, [=] {
                CPropagationRelease waves;
                Run(text, caption, type);
            });
            return DefaultMessageAnswer(type);
        }
        return Run(text, caption, type);
    }

private:
    static int Run(const CString& text, const CString& caption, UINT type) {
        QMessageBox box(IconFor(type), QString::fromStdString(caption.ToUtf8()),
                        QString::fromStdString(text.ToUtf8()), ButtonsFor(type));
        return AnswerFor(box.exec());
    }
};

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
    CQtMessageSink sink;
    IMessageSink* previousSink = nullptr;
};

CQtApplication::CQtApplication(int& argc, char** argv) : m_impl(std::make_unique<Impl>(argc, argv)) {
    // QApplication sets the locale from the environment; numbers must keep the "C" point.
    SetNumericLocaleC();
    m_impl->previousSink = GetMessageSink();
    SetMessageSink(&m_impl->sink);
    g_instance = this;
}

CQtApplication::~CQtApplication() {
    SetMessageSink(m_impl->previousSink);
    g_instance = nullptr;
}

int CQtApplication::Exec() { return QApplication::exec(); }

CQtApplication* CQtApplication::Instance() { return g_instance; }

bool IsGuiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void PostToGuiThread(std::function<void()> fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        fn();
        return;
    }
    if (QThread::currentThread() == app->thread()) {
        fn();
        return;
    }
    QObject* receiver = PostedCallReceiver(app);
    auto* call = new CPostedCall(std::move(fn));
    ReleaseToGui();
    QCoreApplication::postEvent(receiver, call);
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
