// The fuzz entry of the socket adapter's reads, replayed over inputs that reach its branches:
// client and server, with and without the address record, hex on and off, reads shorter than
// the record, longer than the kit's reads, and every event code.
#include <string>
#include <vector>

#include "components/value/value_test_kit.h"
#include "io/hardware/socket_components.h"
#include "socket_fuzz_entry.h"

namespace {

class SocketReadsFuzzReplay : public valuetest::ValueTest {
protected:
    void SetUp() override {
        ValueTest::SetUp(); // the catalogue and its symbols, as PrepareSocketReadFeed makes them
        RegisterSocketComponents();
    }
};

TEST_F(SocketReadsFuzzReplay, SeedInputsStayWithinBounds) {
    std::string reads;
    for (int length : {1, 7, 8, 9, 130, 138, 139, 200, 255}) {
        reads += char(length);
        for (int i = 0; i < length * 2; ++i)
            reads += char((i * 37 + length) & 0xFF);
    }
    for (int code : {0, 1, 2, 3, 4, -1, 127})
        reads += std::string(1, '\0') + char(code);
    std::vector<std::string> inputs;
    for (int flags = 0; flags < 16; ++flags)
        inputs.push_back(std::string(1, char(flags)) + reads);
    inputs.push_back("");
    inputs.push_back("\x03");
    inputs.push_back(std::string("\x03\x00", 2));
    inputs.push_back(std::string("\x02\x08", 2) + std::string(16, '\0')); // an empty sender record
    for (const std::string& input : inputs)
        FeedSocketReads(reinterpret_cast<const uint8_t*>(input.data()), input.size(), m_synth.get());
    SUCCEED();
}

} // namespace
