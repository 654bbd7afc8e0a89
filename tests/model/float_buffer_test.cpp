// The float buffer: at least one element, all zero, and no end of the program on huge counts.
#include <gtest/gtest.h>

#include <climits>

#include "model/float_buffer.h"

namespace {

TEST(FloatBufferTest, CountRule) {
    struct Case {
        int asked;
        int count;
    } cases[] = {
        {INT_MIN, 1}, {-1, 1}, {0, 1}, {1, 1}, {2, 2}, {5, 5}, {4096, 4096},
        // Cannot be allocated: one element instead of an end of the program.
        {CFloatBuffer::kMaxCount, 1}, {INT_MAX, 1},
    };
    for (const Case& c : cases) {
        CFloatBuffer buffer(c.asked);
        ASSERT_EQ(buffer.GetCount(), c.count) << c.asked;
        ASSERT_NE(buffer.GetData(), nullptr) << c.asked;
        for (int i = 0; i < buffer.GetCount(); ++i)
            ASSERT_EQ(buffer.GetData()[i], 0.0f) << c.asked << " at " << i;
    }
}

} // namespace
