// Arbitrary bytes through the schematic stream reader, shared by the libFuzzer target and the
// corpus replay of the tests.
#pragma once
#include <cstddef>
#include <cstdint>

class CSynth;

// The catalogue, its symbols and the factory, as the program has them; once per process.
void PrepareSchematicStreamFeed();

// The first byte chooses the stream version (1 to 108) and the second whether the engine reads
// (bit 0) and whether a bitmap store block comes first (bit 1, with the engine and the store's
// calls installed); the rest is read as a module record. A module that reads back is written again and freed.
void FeedSchematicStream(const uint8_t* data, size_t size, CSynth* synth);
