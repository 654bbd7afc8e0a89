// Turns one received MIDI record (as RtMidi or JACK hands it over, normally one message a record) into
// what the port layer's receivers take: packed short messages (status | data1 << 8 | data2 << 16)
// and system-exclusive bytes in pieces of at most kSysexPiece bytes. A record is read message by
// message: any status byte but a real-time one ends a system-exclusive message (an F7 ends it as
// its last byte), so an unterminated one does not swallow what follows it. Real-time bytes are
// passed over (inside a system-exclusive message they stay in its bytes); system common
// messages, stray data bytes and incomplete messages are dropped.
// With sysexOpen (kept per port), a system-exclusive message a record leaves without its end
// goes on with the data bytes at the start of the next record, as a further piece.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t kSysexPiece = 1000;

inline bool IsMidiRealTime(unsigned byte) {
    return byte >= 0xF8;
}

template <class OnShort, class OnLong>
void DecodeMidiRecord(const unsigned char* bytes, size_t length, OnShort onShort, OnLong onLong,
                      bool* sysexOpen = nullptr) {
    if (!bytes)
        return;
    size_t at = 0;
    // Real-time bytes ahead of everything else stand alone: they neither end nor go on with an
    // open system-exclusive message.
    while (at < length && IsMidiRealTime(bytes[at]))
        ++at;
    if (at == length)
        return;
    bool continued = sysexOpen && *sysexOpen && (bytes[at] < 0x80 || bytes[at] == 0xF7);
    bool open = false;
    while (at < length) {
        const unsigned status = bytes[at];
        // The message runs to the next status byte that is not a real-time one.
        size_t next = at + 1;
        while (next < length && (bytes[next] < 0x80 || IsMidiRealTime(bytes[next])))
            ++next;
        if (status == 0xF0 || continued) {
            // A continued message may be no more than its end byte.
            const bool ended = status == 0xF7 || (next < length && bytes[next] == 0xF7);
            const size_t end = status == 0xF7 ? at + 1 : ended ? next + 1 : next;
            for (size_t piece = at; piece < end; piece += kSysexPiece)
                onLong(bytes + piece, end - piece < kSysexPiece ? end - piece : kSysexPiece);
            open = !ended && end == length;
            continued = false;
            at = end;
            continue;
        }
        if (status >= 0x80 && status < 0xF0) {
            const unsigned command = status & 0xF0;
            const size_t wanted = (command == 0xC0 || command == 0xD0) ? 1 : 2;
            unsigned data[2] = {0, 0};
            size_t have = 0;
            for (size_t i = at + 1; i < next && have < wanted; ++i)
                if (bytes[i] < 0x80)
                    data[have++] = bytes[i];
            if (have == wanted)
                onShort(uint32_t(status | data[0] << 8 | data[1] << 16));
        }
        at = next;
    }
    if (sysexOpen)
        *sysexOpen = open;
}
