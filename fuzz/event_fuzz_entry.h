// Arbitrary input through the event code passes and through the Code component's record reader;
// shared by the libFuzzer targets and the tests that replay mutants in every build.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Splitter, declaration pass, colouring pass and interpreter over the text (up to its first NUL).
// Returns "" when every span lies inside the text and every handler and declaration is a piece of
// it; otherwise what went wrong.
std::string FeedEventText(const std::uint8_t* data, std::size_t size);

// The first byte chooses the component type (22, 69, 154, 155), the second the record version
// (1 to 108); the rest is read as the component's record, which is then written again.
void FeedCodeEditRecord(const std::uint8_t* data, std::size_t size);
