// One place where the program's message boxes go: a Qt box in the program, a recorder in tests.
#pragma once
#include <deque>
#include <mutex>
#include <vector>

#include "platform/base/cstring.h"

enum : UINT {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_ABORTRETRYIGNORE = 0x2,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_RETRYCANCEL = 0x5,
    MB_TYPEMASK = 0xF,
    MB_ICONHAND = 0x10,
    MB_ICONSTOP = 0x10,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONEXCLAMATION = 0x30,
    MB_ICONWARNING = 0x30,
    MB_ICONASTERISK = 0x40,
    MB_ICONINFORMATION = 0x40,
    MB_DEFBUTTON1 = 0x000,
    MB_DEFBUTTON2 = 0x100,
    MB_DEFBUTTON3 = 0x200,
    MB_APPLMODAL = 0x0000,
    MB_SYSTEMMODAL = 0x1000,
    MB_TASKMODAL = 0x2000,
    MB_TOPMOST = 0x40000,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

// The answer a box gives when nobody can answer it (default button of its kind).
int DefaultMessageAnswer(UINT type);
// The answer of a question that cannot be asked where it is asked (off the GUI thread, inside a
// lock a box must not keep): the choice that changes nothing (Cancel, else No, else Abort), never
// a default button that may be the destructive one.
int UnaskedMessageAnswer(UINT type);

class IMessageSink {
public:
    virtual ~IMessageSink() = default;
    virtual int Show(const CString& text, const CString& caption, UINT type) = 0;
};

// Installs the sink (not owned); null restores the default one that writes to stderr.
void SetMessageSink(IMessageSink* sink);
IMessageSink* GetMessageSink();

// Caption used by AfxMessageBox.
void SetAppMessageCaption(const CString& caption);
const CString& GetAppMessageCaption();

int AfxMessageBox(const char* text, UINT type = MB_OK, UINT helpId = 0);
int MessageBox(void* owner, const char* text, const char* caption, UINT type);

// A failure said once while it repeats unchanged (a save that a timer asks for again and again);
// Clear() after a success, or another failure, lets the next one be said.
class CRepeatedFailure {
public:
    void Say(const CString& text, UINT type = MB_OK | MB_ICONEXCLAMATION);
    void Clear() { m_last.Empty(); }

private:
    CString m_last;
};

// Records every message; answers from a queue of preset answers, else the default answer.
class CMessageRecorder : public IMessageSink {
public:
    struct Entry {
        CString text;
        CString caption;
        UINT type;
    };
    int Show(const CString& text, const CString& caption, UINT type) override;

    void PushAnswer(int answer);
    std::vector<Entry> Entries() const;
    std::vector<CString> Texts() const;
    int Count() const;
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
    std::deque<int> m_answers;
};

// Installs a recorder for the lifetime of the object.
class CScopedMessageRecorder : public CMessageRecorder {
public:
    CScopedMessageRecorder() : m_prev(GetMessageSink()) { SetMessageSink(this); }
    ~CScopedMessageRecorder() override { SetMessageSink(m_prev); }

private:
    IMessageSink* m_prev;
};
