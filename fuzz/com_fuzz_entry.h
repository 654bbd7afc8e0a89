// Arbitrary bytes through the receive paths of COM Receive String and COM Port, shared by the
// libFuzzer target and the corpus replay of the tests.
#pragma once
#include <cstddef>
#include <cstdint>

class CSynth;

// The catalogue, its symbols and the serial components' classes; once per process.
void PrepareComReceiveFeed();

// Byte 0 chooses the component (bit 0: COM Port, else COM Receive String), the hex setting
// (bit 1), whether the terminator is linked (bit 2) and whether the hex setting flips at every
// 0xFF byte (bit 3); bytes 1 and 2 are the terminator (a signed 16-bit value). The rest arrive as
// received bytes, sorted as the reader sorts them and handled as the GUI thread handles them.
// Aborts when an item or the log outgrows its bound.
void FeedComReceive(const uint8_t* data, size_t size, CSynth* synth);
