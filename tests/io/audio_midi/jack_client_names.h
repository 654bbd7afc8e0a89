// The audio layers' JACK clients under names of this process's own (see JackServer::ClientName).
#pragma once
#include "io/audio_midi/asio_host.h"
#include "io/audio_midi/direct_sound.h"
#include "support/jack_server.h"

namespace testenv {

inline void UseOwnJackClientNames() {
    AsioSetClientName(JackServer::ClientName("flowgrid").c_str());
    CDXLMain::SetJackClientName(JackServer::ClientName("PortAudio").c_str());
}

} // namespace testenv
