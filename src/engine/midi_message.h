// The record that every MIDI connector carries, filled on the sender's stack and passed by
// pointer; receivers copy what they keep.
#pragma once
#include "platform/base/win_types.h"

struct CMidiMessage {
    WORD status = 0;        // without the channel bits: 0x80 note off, 0x90 note on, ...; 0 for sysex
    short channel = 0;      // 1 to 16; 0 for sysex
    WORD data1 = 0;
    WORD data2 = 0;
    const BYTE* sysex = nullptr; // not owned; null in a short message
    int sysexLength = 0;
    short port = -1;        // -1: none
};
