// The audio layers' JACK clients under names of this process's own (see JackServer::ClientName).
#pragma once
#include <string>

#include "io/audio_midi/asio_host.h"
#include "io/audio_midi/direct_sound.h"
#include "support/jack_server.h"

namespace testenv {

// The DirectSound layer's client, as the server names it when it is the only one of its name.
inline std::string DirectSoundClientName() {
    return JackServer::ClientName("flowgrid-audio");
}

inline void UseOwnJackClientNames() {
    AsioSetClientName(JackServer::ClientName("flowgrid").c_str());
    CDXLMain::SetJackClientName(DirectSoundClientName().c_str());
}

// The DirectSound device of a server in the layer's list.
inline CString DirectSoundJackDevice(const JackServer& server) {
    return CString(("JACK (" + server.Name() + ")").c_str());
}

} // namespace testenv
