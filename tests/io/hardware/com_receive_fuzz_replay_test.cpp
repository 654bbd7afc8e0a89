// The fuzz entry of the COM receive paths, replayed over inputs that reach its branches: both
// components, hex on and off and flipping, linked and unlinked terminators of every range, and
// items that reach the 64 KiB bound.
#include <string>
#include <vector>

#include "com_fuzz_entry.h"
#include "components/value/value_test_kit.h"
#include "io/hardware/serial_components.h"

namespace {

class ComReceiveFuzzReplay : public valuetest::ValueTest {
protected:
    void SetUp() override {
        ValueTest::SetUp(); // the catalogue and its symbols, as PrepareComReceiveFeed makes them
        RegisterSerialComponents();
    }
};

TEST_F(ComReceiveFuzzReplay, SeedInputsStayWithinBounds) {
    std::vector<std::string> inputs;
    const std::string bytes("AB\rC\r\0\xff\xc8\x7f\x80 zz", 14);
    for (int flags = 0; flags < 16; ++flags)
        for (int terminator : {0, 13, 200, -56, 255, 256, -1, 32767, -32768})
            inputs.push_back(std::string(1, char(flags)) + char(terminator & 0xFF) +
                             char((terminator >> 8) & 0xFF) + bytes);
    // Long items without terminator, with and without hex.
    for (int flags : {0, 1, 3, 5, 7, 13})
        inputs.push_back(std::string(1, char(flags)) + std::string("\x0d\x00", 2) + std::string(70000, 'q'));
    inputs.push_back("");
    inputs.push_back("\x01");
    for (const std::string& input : inputs)
        FeedComReceive(reinterpret_cast<const uint8_t*>(input.data()), input.size(), m_synth.get());
    SUCCEED();
}

} // namespace
