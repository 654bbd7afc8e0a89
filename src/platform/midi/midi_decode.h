// Turns one received MIDI record (as RtMidi hands it over: one message per record) into what
// the port layer's receivers take: a packed short message (status | data1 << 8 | data2 << 16)
// or system-exclusive bytes in pieces of at most kSysexPiece bytes. System real-time and
// common messages, stray data bytes and incomplete messages are dropped.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t kSysexPiece = 1000;

template <class OnShort, class OnLong>
void DecodeMidiRecord(const unsigned char* bytes, size_t length, OnShort onShort, OnLong onLong) {
    if (!bytes || length == 0)
        return;
    const unsigned status = bytes[0];
    if (status == 0xF0) {
        for (size_t at = 0; at < length; at += kSysexPiece) {
            const size_t n = length - at < kSysexPiece ? length - at : kSysexPiece;
            onLong(bytes + at, n);
        }
        return;
    }
    if (status < 0x80 || status >= 0xF0)
        return;
    const unsigned command = status & 0xF0;
    const size_t dataBytes = (command == 0xC0 || command == 0xD0) ? 1 : 2;
    if (length < 1 + dataBytes)
        return;
    const unsigned data1 = bytes[1];
    const unsigned data2 = dataBytes == 2 ? bytes[2] : 0;
    if (data1 >= 0x80 || data2 >= 0x80)
        return;
    onShort(uint32_t(status | data1 << 8 | data2 << 16));
}
