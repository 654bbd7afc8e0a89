// A program file carrying a schematic stream as its "mod.kve" payload entry, made by the payload
// writer on a stand-in template, for tests that let the player read it as it reads its own.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/self_extractor.h"
#include "platform/base/archive.h"
#include "support/test_env.h"

namespace playertest {

inline std::string ProgramWithPayload(const std::vector<BYTE>& stream) {
    const std::string dir = testenv::MakeTempSubdir("player");
    {
        const BYTE header[] = {0x7f, 'E', 'L', 'F', 1, 2, 3, 4};
        std::ofstream out(dir + "/template", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(header), sizeof header);
    }
    CMemFile entry(stream.data(), stream.size());
    CSelfExtractor writer;
    EXPECT_TRUE(writer.AddObjectEntry(&entry, "mod.kve"));
    const std::string out = dir + "/program";
    EXPECT_EQ(writer.CreateFromTemplate((dir + "/template").c_str(), out.c_str()), PAYLOAD_OK);
    return out;
}

} // namespace playertest
