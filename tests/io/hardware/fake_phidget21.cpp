// A stand-in for the Phidgets library, made from the loader's table of entry points: it writes
// every call down with its arguments, fills out arguments with answers the test sets, keeps the
// registered handlers per device and calls them from threads of its own when the test asks.
// As the library does, it calls attach and detach handlers from one central thread and a
// device's data handlers from that device's own thread, without any lock of its own held, so
// handlers of several devices (and the two kinds of one device) run side by side with each
// other and with calls from the program's threads. Close and delete wait for the device's
// running handlers (except one that makes the call itself).
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/phidget/phidget21_entries.h"
#include "platform/phidget/phidget21_types.h"

struct PhidgetDevice {
    int number = 0;
    bool open = false;
    std::map<std::string, std::pair<void*, void*>> handlers; // setter -> (function, user)
    std::vector<std::thread::id> running;                    // threads in one of its handlers
};

namespace {

// Queued handler calls not yet finished, on every thread: what Flush waits for.
struct Pending {
    std::mutex mutex;
    std::condition_variable done;
    int count = 0;

    void Add() {
        std::lock_guard<std::mutex> lock(mutex);
        ++count;
    }
    void Finish(int n = 1) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            count -= n;
        }
        done.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [this] { return count == 0; });
    }
};
Pending g_pending;

// One of the library's threads: runs its queued handler calls in order.
class EventThread {
public:
    ~EventThread() { Stop(); }
    void Post(std::function<void()> job) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stop)
            return;
        if (!m_thread.joinable())
            m_thread = std::thread([this] { Run(); });
        g_pending.Add();
        m_jobs.push_back(std::move(job));
        m_wake.notify_all();
    }
    // Drops the calls not yet started and ends the thread once the running one returns.
    void Stop() {
        int dropped;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
            dropped = int(m_jobs.size());
            m_jobs.clear();
        }
        if (dropped)
            g_pending.Finish(dropped);
        m_wake.notify_all();
        // Stopped from one of its own handlers: joined later, by the destructor.
        if (m_thread.joinable() && !IsCurrent())
            m_thread.join();
    }
    bool IsCurrent() const { return m_thread.get_id() == std::this_thread::get_id(); }

private:
    void Run() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
            if (m_stop)
                return;
            std::function<void()> job = std::move(m_jobs.front());
            m_jobs.pop_front();
            lock.unlock();
            job();
            g_pending.Finish();
            lock.lock();
        }
    }
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::thread m_thread;
    bool m_stop = false;
};

// Guards the call log, the answers and the devices; never held while a handler runs.
std::mutex g_mutex;
std::condition_variable g_handlerDone; // a handler returned (with g_mutex)
std::vector<std::string> g_log;
std::string g_logText;
std::map<std::string, double> g_answers;
std::map<std::string, int> g_results;
std::map<int, PhidgetDevice*> g_devices;
int g_lastDevice = 0;
std::vector<unsigned char> g_txData;
PhidgetIRCodeInfo g_txInfo{};

// Attach and detach come from the central thread, data from the device's own.
EventThread g_central;
std::map<int, std::unique_ptr<EventThread>> g_deviceThreads; // with g_mutex
// Threads of devices deleted from their own handler; joined at exit.
std::vector<std::unique_ptr<EventThread>> g_retiredThreads;

// Waits (with g_mutex held by lock) until no other thread runs a handler of d.
void WaitForHandlers(std::unique_lock<std::mutex>& lock, PhidgetDevice* d) {
    const std::thread::id self = std::this_thread::get_id();
    g_handlerDone.wait(lock, [&] {
        return std::all_of(d->running.begin(), d->running.end(),
                           [&](std::thread::id t) { return t == self; });
    });
}

// One call being written down.
struct Call {
    std::string name;
    std::string text;
    PhidgetDevice* device = nullptr;
    void* handler = nullptr;
    void* user = nullptr;
    unsigned char* data = nullptr;
    int result = 0;

    void Add(const std::string& piece) { text += (text.empty() ? "" : ",") + piece; }
    double Answer() const {
        auto it = g_answers.find(name);
        return it == g_answers.end() ? 0.0 : it->second;
    }
    void Arg(PhidgetHandle h) {
        device = h;
        Add(h ? "h" + std::to_string(h->number) : "null");
    }
    void Arg(PhidgetHandle* out) {
        auto* d = new PhidgetDevice;
        d->number = ++g_lastDevice;
        g_devices[d->number] = d;
        *out = d;
        Add("&h" + std::to_string(d->number));
    }
    void Arg(int v) { Add(std::to_string(v)); }
    void Arg(unsigned char v) { Add(std::to_string(int(v))); }
    void Arg(long long v) { Add(std::to_string(v)); }
    void Arg(double v) {
        char b[32];
        snprintf(b, sizeof b, "%g", v);
        Add(b);
    }
    void Arg(char* text) {
        std::string shown = "\"";
        for (const char* c = text ? text : ""; *c; ++c)
            shown += *c == '\n' ? "\\n" : *c == '\r' ? "\\r" : std::string(1, *c);
        Add(shown + "\"");
    }
    void Arg(int* out) {
        if (!result)
            *out = int(Answer());
        Add("&");
    }
    void Arg(long long* out) {
        if (!result)
            *out = (long long)Answer();
        Add("&");
    }
    void Arg(double* out) {
        if (!result)
            *out = Answer();
        Add("&");
    }
    void Arg(void* user) {
        this->user = user;
        Add("user");
    }
    void Arg(unsigned char* bytes) { data = bytes; }
    void Arg(PhidgetIRCodeInfo* info) {
        if (!info || !data) {
            Add("null");
            return;
        }
        g_txInfo = *info;
        const int n = info->bitCount > 0 && info->bitCount <= 1024 ? (info->bitCount + 7) / 8 : 0;
        g_txData.assign(data, data + n);
        std::string hex;
        for (unsigned char c : g_txData) {
            char b[3];
            snprintf(b, sizeof b, "%02x", c);
            hex += b;
        }
        Add(hex);
        Add("info");
    }
    template <class R, class... A> void Arg(R (*fn)(A...)) {
        handler = reinterpret_cast<void*>(fn);
        Add("fn");
    }
};

template <class... A> int Record(const char* name, A... args) {
    std::unique_lock<std::mutex> lock(g_mutex);
    Call call;
    call.name = name;
    auto r = g_results.find(name);
    call.result = r == g_results.end() ? 0 : r->second;
    (call.Arg(args), ...);
    g_log.push_back(call.name + "(" + call.text + ")");
    PhidgetDevice* d = call.device;
    const std::string n = name;
    if (d && n.find("_set_On") != std::string::npos) {
        d->handlers[n] = {call.handler, call.user};
    } else if (d && n == "CPhidget_open") {
        d->open = true;
    } else if (d && n == "CPhidget_close") {
        d->open = false;
        WaitForHandlers(lock, d);
    } else if (d && n == "CPhidget_delete") {
        d->open = false;
        WaitForHandlers(lock, d);
        g_devices.erase(d->number);
        std::unique_ptr<EventThread> thread;
        if (auto t = g_deviceThreads.find(d->number); t != g_deviceThreads.end()) {
            thread = std::move(t->second);
            g_deviceThreads.erase(t);
        }
        delete d;
        lock.unlock();
        if (thread) {
            thread->Stop();
            if (thread->IsCurrent()) {
                std::lock_guard<std::mutex> again(g_mutex);
                g_retiredThreads.push_back(std::move(thread));
            }
        }
    }
    return call.result;
}

bool IsAttachSetter(const std::string& setter) {
    return setter == "CPhidget_set_OnAttach_Handler" || setter == "CPhidget_set_OnDetach_Handler";
}

// Queues a call of the handler registered with setter on the device, on the thread that
// delivers it; the call happens only if the device is then open and has such a handler.
void Post(int device, const std::string& setter,
          std::function<void(PhidgetDevice* d, void* fn, void* user)> invoke) {
    auto job = [device, setter, invoke = std::move(invoke)] {
        const std::thread::id self = std::this_thread::get_id();
        PhidgetDevice* d = nullptr;
        void* fn = nullptr;
        void* user = nullptr;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            auto it = g_devices.find(device);
            if (it == g_devices.end() || !it->second->open)
                return;
            d = it->second;
            auto h = d->handlers.find(setter);
            if (h == d->handlers.end() || !h->second.first)
                return;
            fn = h->second.first;
            user = h->second.second;
            d->running.push_back(self);
        }
        invoke(d, fn, user);
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            // Found again by number: the handler may have deleted its own device.
            if (auto it = g_devices.find(device); it != g_devices.end()) {
                std::vector<std::thread::id>& running = it->second->running;
                running.erase(std::find(running.begin(), running.end(), self));
            }
        }
        g_handlerDone.notify_all();
    };
    std::lock_guard<std::mutex> lock(g_mutex);
    EventThread* thread = &g_central;
    if (!IsAttachSetter(setter) && g_devices.count(device)) {
        std::unique_ptr<EventThread>& own = g_deviceThreads[device];
        if (!own)
            own = std::make_unique<EventThread>();
        thread = own.get();
    }
    thread->Post(std::move(job));
}

} // namespace

extern "C" {

#define FAKE_PHIDGET21_ENTRY(name, params, args)                                                             \
    __attribute__((visibility("default"))) int name params {                                                 \
        return Record(#name, PHIDGET21_UNPACK args);                                                         \
    }
#define PHIDGET21_UNPACK(...) __VA_ARGS__
PHIDGET21_ENTRIES(FAKE_PHIDGET21_ENTRY)

__attribute__((visibility("default"))) void FakePhidget_Reset() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_log.clear();
    g_answers.clear();
    g_results.clear();
}

__attribute__((visibility("default"))) const char* FakePhidget_Log() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_logText.clear();
    for (const std::string& line : g_log)
        g_logText += line + "\n";
    return g_logText.c_str();
}

__attribute__((visibility("default"))) void FakePhidget_SetAnswer(const char* name, double value) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_answers[name] = value;
}

__attribute__((visibility("default"))) void FakePhidget_SetResult(const char* name, int result) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_results[name] = result;
}

__attribute__((visibility("default"))) void FakePhidget_Fire(int device, const char* setter, int a, int b,
                                                             const unsigned char* bytes, int count,
                                                             const PhidgetIRCodeInfo* info) {
    std::vector<unsigned char> data(bytes, bytes + (bytes && count > 0 ? count : 0));
    data.resize(data.size() + 8); // a tag reads five bytes whatever the count
    PhidgetIRCodeInfo record{};
    const bool hasInfo = info != nullptr;
    if (info)
        record = *info;
    const std::string name = setter;
    Post(device, name, [=](PhidgetDevice* d, void* fn, void* user) mutable {
        if (IsAttachSetter(name))
            reinterpret_cast<PhidgetAttachHandler>(fn)(d, user);
        else if (name.find("RFID_set_OnTag") != std::string::npos)
            reinterpret_cast<PhidgetTagHandler>(fn)(d, user, data.data());
        else if (name == "CPhidgetIR_set_OnCode_Handler")
            reinterpret_cast<PhidgetIRCodeHandler>(fn)(d, user, data.data(), count, a, b);
        else if (name == "CPhidgetIR_set_OnLearn_Handler")
            reinterpret_cast<PhidgetIRLearnHandler>(fn)(d, user, data.data(), count,
                                                        hasInfo ? &record : nullptr);
        else if (name.find("_set_OnInputChange_") != std::string::npos ||
                 name.find("_set_OnSensorChange_") != std::string::npos)
            reinterpret_cast<PhidgetIntHandler>(fn)(d, user, a, b);
        else if (name == "CPhidgetSpatial_set_OnSpatialData_Handler") {
            // The bytes hold whole records; the handler is told a records, the ones beyond
            // those given being null. Neither records nor a count: a null array.
            std::vector<PhidgetSpatialRecord> records(size_t(count > 0 ? count : 0) /
                                                      sizeof(PhidgetSpatialRecord));
            if (!records.empty())
                memcpy(records.data(), data.data(), records.size() * sizeof(PhidgetSpatialRecord));
            std::vector<PhidgetSpatialRecord*> list(std::max<size_t>(size_t(a > 0 ? a : 0), records.size()));
            for (size_t i = 0; i < records.size(); ++i)
                list[i] = &records[i];
            reinterpret_cast<PhidgetSpatialHandler>(fn)(d, user, list.empty() ? nullptr : list.data(), a);
        }
        // Handlers that take doubles, 64-bit positions or encoder changes: FakePhidget_FireValues.
    });
}

__attribute__((visibility("default"))) void FakePhidget_FireValues(int device, const char* setter, int index,
                                                                   double x, double y) {
    const std::string name = setter;
    Post(device, name, [=](PhidgetDevice* d, void* fn, void* user) {
        if (name == "CPhidgetEncoder_set_OnPositionChange_Handler")
            reinterpret_cast<PhidgetEncoderHandler>(fn)(d, user, index, int(x), int(y));
        else if (name == "CPhidgetStepper_set_OnPositionChange_Handler")
            reinterpret_cast<PhidgetInt64Handler>(fn)(d, user, index, (long long)x);
        else if (name.find("_set_OnPositionChange_") != std::string::npos ||
                 name.find("_set_OnVelocityChange_") != std::string::npos ||
                 name.find("_set_OnAccelerationChange_") != std::string::npos ||
                 name.find("_set_OnTemperatureChange_") != std::string::npos)
            reinterpret_cast<PhidgetDoubleHandler>(fn)(d, user, index, x);
    });
}

__attribute__((visibility("default"))) void FakePhidget_Flush() {
    g_pending.Wait();
}

__attribute__((visibility("default"))) int FakePhidget_Running() {
    std::lock_guard<std::mutex> lock(g_mutex);
    size_t n = 0;
    for (const auto& entry : g_devices)
        n += entry.second->running.size();
    return int(n);
}

__attribute__((visibility("default"))) int FakePhidget_LastDevice() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_lastDevice;
}

__attribute__((visibility("default"))) int FakePhidget_LiveDevices() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return int(g_devices.size());
}

__attribute__((visibility("default"))) int FakePhidget_LastTransmit(unsigned char* data, int size,
                                                                    PhidgetIRCodeInfo* info) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (info)
        *info = g_txInfo;
    if (data)
        memcpy(data, g_txData.data(), std::min<size_t>(g_txData.size(), size_t(size > 0 ? size : 0)));
    return int(g_txData.size());
}

} // extern "C"
