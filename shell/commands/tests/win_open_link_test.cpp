// The shell's "open" verb under Wine: a scheme that nothing handles gives the shell's error
// value, 32 or less.

#include <gtest/gtest.h>

#include <string>

#include "shell/commands/small.h"

namespace nurvo::commands {
namespace {

TEST(OpenDiscord, AnUnhandledSchemeGivesTheShellsReturnValue) {
    const Answer opened = open_link("nurvo-unhandled-scheme:invite");
    ASSERT_FALSE(opened);
    const std::string prefix = "ShellExecuteW returned ";
    ASSERT_TRUE(opened.error().message.starts_with(prefix)) << opened.error().message;
    const int code = std::stoi(opened.error().message.substr(prefix.size()));
    EXPECT_LE(code, 32);
    EXPECT_GE(code, 0);
}

}  // namespace
}  // namespace nurvo::commands
