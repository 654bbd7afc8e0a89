// The player's command-line parser: flag names and values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/command_line.h"

namespace {

// Hands a list of arguments to the parser as a C-style argv and returns what it recorded for the
// tests to query. The list is taken by value because argv needs writable strings, and the program
// name goes in before the pointers are collected, since a later insert could leave them dangling.
CCommandLineInfoEx Parse(std::vector<std::string> args) {
    args.insert(args.begin(), "player");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    CCommandLineInfoEx info;
    ParseCommandLine(int(argv.size()), argv.data(), info);
    return info;
}

TEST(CommandLineTest, FlagsTakeTheNextPlainArgumentOnly) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::pair<const char*, const char*>> options;
    };
    const Case cases[] = {
        {{"/nologo", "-size", "12", "13"}, {{"nologo", "TRUE"}, {"size", "12"}}},
        {{"-nologo"}, {{"nologo", "TRUE"}}},
        {{"/NOLOGO"}, {{"NOLOGO", "TRUE"}}},
        {{"plain", "-a", "-b", "x"}, {{"a", "TRUE"}, {"b", "x"}}},
    };
    for (const Case& c : cases) {
        const CCommandLineInfoEx info = Parse(c.args);
        // The loop below looks up expected options alone, so the count is what catches a surplus
        // one.
        EXPECT_EQ(info.m_options.size(), c.options.size()) << c.args[0];
        for (auto [name, value] : c.options) {
            CString got;
            EXPECT_TRUE(info.GetOption(name, got)) << name;
            EXPECT_EQ(got, value) << name;
        }
    }
    CString value;
    // Lookup is case-sensitive: /NOLOGO is stored as typed.
    EXPECT_FALSE(Parse({"/NOLOGO"}).GetOption("nologo", value));
}

TEST(CommandLineTest, AnExistingPathIsNeverAFlag) {
    // This relies on /tmp existing where the test runs.
    const CCommandLineInfoEx info = Parse({"/tmp", "-x"});
    EXPECT_EQ(info.m_strFileName, "/tmp");
    CString value;
    EXPECT_FALSE(info.GetOption("tmp", value));
    EXPECT_TRUE(info.GetOption("x", value));
}

} // namespace
