// A call on its way to the GUI thread through Qt's event queue (PostToGuiThread). The function
// is made, and the handoff released, before Qt's slot object takes this pointer; the GUI thread
// acquires before it reads the function. Release and Acquire tell the thread sanitizer of the
// order Qt's own locks give (nothing in other builds).
#pragma once
#include <functional>

class CPostedCall {
public:
    explicit CPostedCall(std::function<void()>* fn) : m_fn(fn) {}
    CPostedCall(CPostedCall&& other) noexcept : m_fn(other.m_fn) { other.m_fn = nullptr; }
    CPostedCall(const CPostedCall&) = delete;
    CPostedCall& operator=(const CPostedCall&) = delete;
    CPostedCall& operator=(CPostedCall&&) = delete;
    ~CPostedCall() { delete m_fn; }

    void operator()() const {
        Acquire();
        if (m_fn && *m_fn)
            (*m_fn)();
    }
    static void Release();
    static void Acquire();

private:
    std::function<void()>* m_fn;
};
