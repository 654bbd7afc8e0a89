/*
 * Routes message boxes to one replaceable sink and works out answers when no user gives one. Both
 * box functions fetch the current sink for every message, so a newly installed one takes effect at
 * the next call. Without one, messages go to stderr and get their default answer. The recorder
 * keeps messages and hands out queued answers, under a mutex so that several threads may use it.
 */
#include "platform/base/message_sink.h"

#include <atomic>
#include <cstdio>

namespace {

class CStderrSink : public IMessageSink {
public:
    int Show(const CString& text, const CString& caption, UINT type) override {
        std::fprintf(stderr, "[%s] %s\n", caption.ToUtf8().c_str(), text.ToUtf8().c_str());
        return DefaultMessageAnswer(type);
    }
};

CStderrSink g_stderrSink;
// Null stands for the stderr sink; GetMessageSink makes the swap, so callers never get null.
std::atomic<IMessageSink*> g_sink{nullptr};
CString g_caption = "flowgrid";

} // namespace

int DefaultMessageAnswer(UINT type) {
    // These bits hold the default button. 0x124 (MB_YESNO, question icon, MB_DEFBUTTON2) gives def
    // 0x100 and kind 0x4, so IDNO. A third-button default on a two-button box falls back to the
    // first button.
    const UINT def = type & 0xF00;
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return def == MB_DEFBUTTON2 ? IDCANCEL : IDOK;
    case MB_ABORTRETRYIGNORE:
        return def == MB_DEFBUTTON2 ? IDRETRY : (def == MB_DEFBUTTON3 ? IDIGNORE : IDABORT);
    case MB_YESNOCANCEL:
        return def == MB_DEFBUTTON2 ? IDNO : (def == MB_DEFBUTTON3 ? IDCANCEL : IDYES);
    case MB_YESNO:
        return def == MB_DEFBUTTON2 ? IDNO : IDYES;
    case MB_RETRYCANCEL:
        return def == MB_DEFBUTTON2 ? IDCANCEL : IDRETRY;
    default:
        return IDOK;
    }
}

// Ignores the default button bits: plain MB_YESNO gives IDNO here but IDYES from
// DefaultMessageAnswer.
int UnaskedMessageAnswer(UINT type) {
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL:
        return IDCANCEL;
    case MB_YESNO:
        return IDNO;
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    default:
        return IDOK;
    }
}

void SetMessageSink(IMessageSink* sink) { g_sink.store(sink); }

IMessageSink* GetMessageSink() {
    IMessageSink* s = g_sink.load();
    return s ? s : &g_stderrSink;
}

void SetAppMessageCaption(const CString& caption) { g_caption = caption; }
const CString& GetAppMessageCaption() { return g_caption; }

int AfxMessageBox(const char* text, UINT type, UINT) { return GetMessageSink()->Show(text, g_caption, type); }

int MessageBox(void*, const char* text, const char* caption, UINT type) {
    // Only a null caption takes the program's own; an empty one is passed on as it is.
    return GetMessageSink()->Show(text, caption ? CString(caption) : g_caption, type);
}

// Only the text is compared, so the same text with another type stays silent too.
void CRepeatedFailure::Say(const CString& text, UINT type) {
    if (text == m_last)
        return;
    // Set first: a box's own loop may run the same save again.
    m_last = text;
    AfxMessageBox(text, type);
}

int CMessageRecorder::Show(const CString& text, const CString& caption, UINT type) {
    std::lock_guard lock(m_mutex);
    m_entries.push_back({text, caption, type});
    // Preset answers go out first in, first out, without a check that the box has such a button.
    if (!m_answers.empty()) {
        int a = m_answers.front();
        m_answers.pop_front();
        return a;
    }
    return DefaultMessageAnswer(type);
}

void CMessageRecorder::PushAnswer(int answer) {
    std::lock_guard lock(m_mutex);
    m_answers.push_back(answer);
}

// Returns a copy, so the caller can read it while other threads add messages.
std::vector<CMessageRecorder::Entry> CMessageRecorder::Entries() const {
    std::lock_guard lock(m_mutex);
    return m_entries;
}

std::vector<CString> CMessageRecorder::Texts() const {
    std::lock_guard lock(m_mutex);
    std::vector<CString> t;
    for (auto& e : m_entries)
        t.push_back(e.text);
    return t;
}

int CMessageRecorder::Count() const {
    std::lock_guard lock(m_mutex);
    return int(m_entries.size());
}

void CMessageRecorder::Clear() {
    std::lock_guard lock(m_mutex);
    m_entries.clear();
    // Unused preset answers go too, so none reaches a later message.
    m_answers.clear();
}
