// A JACK client of the test's own on the test server: it listens on one input port and keeps
// the last sample of every period, and can ask the server for another period.
#pragma once
#include <jack/jack.h>

#include <atomic>
#include <string>
#include <vector>

#include "support/jack_server.h"

namespace testenv {

class JackProbe {
public:
    explicit JackProbe(const std::string& server) {
        jack_status_t status;
        m_client =
            jack_client_open(JackServer::ClientName("probe").c_str(),
                             jack_options_t(JackNoStartServer | JackServerName), &status, server.c_str());
        if (!m_client)
            return;
        m_port = jack_port_register(m_client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(m_client, Process, this);
        jack_activate(m_client);
    }
    ~JackProbe() {
        if (m_client) {
            jack_deactivate(m_client);
            jack_client_close(m_client);
        }
    }
    JackProbe(const JackProbe&) = delete;
    JackProbe& operator=(const JackProbe&) = delete;

    bool Ok() const { return m_client && m_port; }
    // Listens to a port of another client ("client:port").
    bool Listen(const std::string& source) {
        return jack_connect(m_client, source.c_str(), jack_port_name(m_port)) == 0;
    }
    float Last() const { return m_last; }
    int Periods() const { return m_periods; }
    bool SetPeriod(int frames) { return jack_set_buffer_size(m_client, jack_nframes_t(frames)) == 0; }
    // Ports of a client, and the ports one port is connected to.
    std::vector<std::string> Ports(const std::string& pattern) const {
        std::vector<std::string> names;
        if (const char** ports = jack_get_ports(m_client, pattern.c_str(), nullptr, 0)) {
            for (int i = 0; ports[i]; ++i)
                names.push_back(ports[i]);
            jack_free(ports);
        }
        return names;
    }
    std::vector<std::string> Connections(const std::string& port) const {
        std::vector<std::string> names;
        jack_port_t* p = jack_port_by_name(m_client, port.c_str());
        if (const char** ports = p ? jack_port_get_all_connections(m_client, p) : nullptr) {
            for (int i = 0; ports[i]; ++i)
                names.push_back(ports[i]);
            jack_free(ports);
        }
        return names;
    }

private:
    static int Process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<JackProbe*>(arg);
        const auto* in = static_cast<const float*>(jack_port_get_buffer(self->m_port, frames));
        self->m_last = frames ? in[frames - 1] : 0.0f;
        ++self->m_periods;
        return 0;
    }
    jack_client_t* m_client = nullptr;
    jack_port_t* m_port = nullptr;
    std::atomic<float> m_last{-99.0f};
    std::atomic<int> m_periods{0};
};

} // namespace testenv
