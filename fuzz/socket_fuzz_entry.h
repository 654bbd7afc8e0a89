// Arbitrary reads through the socket kit adapter's data handling, in the Network Client and the
// Network Server, shared by the libFuzzer target and the corpus replay of the tests.
#pragma once
#include <cstddef>
#include <cstdint>

class CSynth;

// The catalogue, its symbols and the socket components' classes; once per process.
void PrepareSocketReadFeed();

// Byte 0 chooses the owner (bit 0: Network Server, else Network Client), addressing mode
// (bit 1), hex (bit 2) and TCP (bit 3, the client's handling of ended connections). The rest is
// a run of reads: a length byte (times 2, so reads past the kit's 276 bytes occur too; 0 makes
// the next byte an event code) and that many bytes. Each read goes to the adapter's data or
// event handling and its events are handled as the GUI thread handles them. Aborts when an
// output or the log outgrows its bound.
void FeedSocketReads(const uint8_t* data, size_t size, CSynth* synth);
