// The DirectSound layer's stream on a JACK server, through a JACK client of the program's own:
// two ports each way, connected to the server's first physical ports. Each period goes to the
// layer's callback in blocks of its frame count, 16-bit interleaved stereo both ways, as PortAudio
// hands them; a period that is no multiple of the block comes one block late.
#pragma once
#include <memory>
#include <string>

class CDirectSoundJackStream {
public:
    using Callback = int (*)(const short* input, short* output, unsigned long frames);

    CDirectSoundJackStream();
    ~CDirectSoundJackStream();
    CDirectSoundJackStream(const CDirectSoundJackStream&) = delete;
    CDirectSoundJackStream& operator=(const CDirectSoundJackStream&) = delete;

    // 0 started, 1 failed (no client, or the server did not answer in time), 2 the server runs
    // at another rate.
    int Start(const std::string& server, const std::string& clientName, int sampleRate, int framesPerBuffer,
              Callback callback);
    // Stops and closes; never waits for a server past the JACK thread's bound, and never calls a
    // client whose server has ended. A callback still inside the engine after the engine's bound
    // (a plug-in that hangs) gives the client up untouched (CJackClient::GiveUp).
    void Stop();
    bool Running() const;
    bool ServerGone() const;
    // The server's rate while running, else 0.
    double SampleRate() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
    double m_rate = 0;
};
