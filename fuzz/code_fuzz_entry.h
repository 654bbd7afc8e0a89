// Arbitrary text through the DSP code language's two passes and the stream assembler; shared by
// the libFuzzer target and the tests that replay a corpus in every build.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Returns "" when every span lies inside the text and the assembler's size and code passes agree
// on the compiled text; otherwise what went wrong.
std::string FeedCodeText(const std::uint8_t* data, std::size_t size);
