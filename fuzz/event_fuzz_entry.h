// Arbitrary input through the event code passes and through the Code component's record reader;
// shared by the libFuzzer targets and the tests that replay mutants in every build.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

class CSynth;

// Splitter, declaration pass, colouring pass and interpreter over the text (up to its first NUL).
// Returns "" when every span lies inside the text and every handler and declaration is a piece of
// it; otherwise what went wrong.
std::string FeedEventText(const std::uint8_t* data, std::size_t size);

// The first byte chooses the component type (22, 69, 154, 155), the second the record version
// (1 to 108); the rest is read as the component's record, which is then written again.
// Prepares the catalogue, the symbols, the code components and an engine once per process.
void FeedCodeEditRecord(const std::uint8_t* data, std::size_t size);
// The same with an engine whose catalogue and factory the caller prepared.
void FeedCodeEditRecordInto(CSynth* synth, const std::uint8_t* data, std::size_t size);
