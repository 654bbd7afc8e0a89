#include "engine/host_calls.h"

#include "platform/base/containers.h"
#include "platform/base/propagation.h"

namespace {
thread_local std::vector<CHostNotice>* t_deferred = nullptr;
} // namespace

bool CHostCallGate::Add(const std::shared_ptr<IQueuedHostCall>& call) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_ended)
        return false;
    std::erase_if(m_calls, [](const std::weak_ptr<IQueuedHostCall>& c) { return c.expired(); });
    m_calls.push_back(call);
    return true;
}

void CHostCallGate::End() {
    std::vector<std::shared_ptr<IQueuedHostCall>> calls;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ended = true;
        for (const std::weak_ptr<IQueuedHostCall>& c : m_calls)
            if (auto call = c.lock())
                calls.push_back(std::move(call));
        m_calls.clear();
    }
    for (const auto& call : calls)
        call->Drop();
}

bool CHostCallGate::Ended() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ended;
}

void CHostNotice::Send() const {
    if (!CHostNoticeDeferral::Defer(*this))
        Make();
}

void CHostNotice::Make() const {
    if (!callback || !userData)
        return;
    int i = index;
    float v = value;
    switch (argument) {
    case Argument::None:
        callback(userData, code, nullptr);
        break;
    case Argument::Record: {
        void* record[2] = {&i, &v};
        callback(userData, code, record);
        break;
    }
    case Argument::PointerArray: {
        CPtrArray args;
        args.Add(&i);
        args.Add(&v);
        callback(userData, code, &args);
        break;
    }
    }
}

CHostNoticeDeferral::CHostNoticeDeferral() : m_previous(t_deferred) {
    t_deferred = &m_notices;
}

CHostNoticeDeferral::~CHostNoticeDeferral() {
    t_deferred = m_previous;
}

bool CHostNoticeDeferral::Defer(const CHostNotice& notice) {
    if (!t_deferred)
        return false;
    t_deferred->push_back(notice);
    return true;
}

std::vector<CHostNotice> CHostNoticeDeferral::Take() {
    return std::move(m_notices);
}

void MakeHostNotices(const std::vector<CHostNotice>& notices, const CHostCallGate* gate) {
    if (notices.empty())
        return;
    CPropagationRelease waves;
    for (const CHostNotice& n : notices) {
        if (gate && gate->Ended())
            return;
        n.Make();
    }
}
