// libFuzzer target: arbitrary bytes as MIDI input records through the per-port ring and the
// input decoder. Every record comes out of the ring as it went in; a short message is a channel
// message with data bytes below 0x80; sysex pieces are 1 to 1000 bytes of the record, in order and
// apart, and the first one of a message starts at its F0, unless it goes on with a message the
// port's last record left open.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/midi/midi_decode.h"
#include "platform/midi/midi_ring.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MidiByteRing ring(4096);
    std::vector<unsigned char> out(4096);
    // The first byte of each chunk gives the record's length (0 to 255).
    size_t at = 0;
    bool open = false; // the port's state between its records
    while (at < size) {
        const size_t length = data[at] < size - at - 1 ? data[at] : size - at - 1;
        const unsigned char* record = data + at + 1;
        at += 1 + length;
        if (!ring.Push(record, length))
            __builtin_trap(); // the ring is drained after every record, so it always has room
        const long n = ring.Pop(out.data(), out.size());
        if (n != long(length) || !std::equal(record, record + length, out.begin()))
            __builtin_trap();
        const unsigned char* const begin = out.data();
        const unsigned char* const end = begin + n;
        // The end of the last piece; at first, where a piece going on with an open one begins
        // (past the real-time bytes that lead the record).
        const unsigned char* first = begin;
        while (first < end && *first >= 0xF8)
            ++first;
        const unsigned char* done = open ? first : nullptr;
        DecodeMidiRecord(
            out.data(), size_t(n),
            [&](uint32_t m) {
                const unsigned status = m & 0xFF;
                if (status < 0x80 || status >= 0xF0 || ((m >> 8) & 0xFF) >= 0x80 || (m >> 16) >= 0x80)
                    __builtin_trap();
            },
            [&](const unsigned char* bytes, size_t count) {
                if (count == 0 || count > kSysexPiece || bytes < begin || (done && bytes < done) ||
                    bytes + count > end)
                    __builtin_trap();
                // A piece that does not continue the last one begins a message.
                if (bytes != done && *bytes != 0xF0)
                    __builtin_trap();
                done = bytes + count;
            },
            &open);
    }
    return 0;
}
