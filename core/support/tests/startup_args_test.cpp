// The command line's rules: the deep link and what it overrides, the exact flags, the
// positional arguments that select the command-line runner.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/support/startup_args.h"

namespace nurvo {
namespace {

struct Row {
    std::vector<std::string> arguments;
    std::string_view scheme;
    std::optional<std::string> deep_link;
    std::vector<std::string> positional;
    bool background;
    bool after_update;
    bool verbose;
    bool help = false;
};

TEST(StartupArgs, EachRowParsesAsItsRuleSays) {
    const std::vector<Row> rows = {
        // The scheme in any letter case; the link handed on unchanged.
        {{"NURVO-APP://open"}, "nurvo-app", "NURVO-APP://open", {}, false, false, false},
        // Not links: one slash; the bare scheme is a command.
        {{"nurvo-app:/x"}, "nurvo-app", std::nullopt, {"nurvo-app:/x"}, false, false, false},
        {{"nurvo-app"}, "nurvo-app", std::nullopt, {"nurvo-app"}, false, false, false},
        // Shortest link: the scheme and "://".
        {{"nurvo-app://"}, "nurvo-app", "nurvo-app://", {}, false, false, false},
        // A link ignores every flag and every command.
        {{"--tray", "nurvo-app://x"}, "nurvo-app", "nurvo-app://x", {}, false, false, false},
        {{"status", "nurvo-app://x", "-v"}, "nurvo-app", "nurvo-app://x", {}, false, false, false},
        // The first link wins.
        {{"nurvo-app://a", "nurvo-app://b"}, "nurvo-app", "nurvo-app://a", {}, false, false, false},
        // The dev flavour's scheme; the production link is then a command.
        {{"nurvo-app-dev://x"}, "nurvo-app-dev", "nurvo-app-dev://x", {}, false, false, false},
        {{"nurvo-app://x"}, "nurvo-app-dev", std::nullopt, {"nurvo-app://x"}, false, false, false},
        // Flags, exact and case-sensitive, anywhere.
        {{"--tray"}, "nurvo-app", std::nullopt, {}, true, false, false},
        {{"-v", "--background"}, "nurvo-app", std::nullopt, {}, true, false, true},
        {{"--after-update", "--verbose"}, "nurvo-app", std::nullopt, {}, false, true, true},
        {{"--Tray"}, "nurvo-app", std::nullopt, {}, false, false, false},
        {{"--tray=1", "-V"}, "nurvo-app", std::nullopt, {}, false, false, false},
        // Commands: a single empty argument is one.
        {{""}, "nurvo-app", std::nullopt, {""}, false, false, false},
        {{"--after-update", "status"}, "nurvo-app", std::nullopt, {"status"}, false, true, false},
        {{"save", "--json", "10"}, "nurvo-app", std::nullopt, {"save", "10"}, false, false, false},
        {{}, "nurvo-app", std::nullopt, {}, false, false, false},
        // Help, wherever it stands and whatever else is asked, but not over a link.
        {{"--help"}, "nurvo-app", std::nullopt, {}, false, false, false, true},
        {{"save", "-h", "--tray"}, "nurvo-app", std::nullopt, {"save"}, true, false, false, true},
        {{"-h", "nurvo-app://x"}, "nurvo-app", "nurvo-app://x", {}, false, false, false, false},
        {{"-help", "--HELP", "-H"}, "nurvo-app", std::nullopt, {}, false, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.arguments));
        const StartupArgs parsed = StartupArgs::parse(row.arguments, row.scheme);
        EXPECT_EQ(parsed.arguments, row.arguments);
        EXPECT_EQ(parsed.deep_link, row.deep_link);
        EXPECT_EQ(parsed.positional, row.positional);
        EXPECT_EQ(parsed.background, row.background);
        EXPECT_EQ(parsed.after_update, row.after_update);
        EXPECT_EQ(parsed.verbose, row.verbose);
        EXPECT_EQ(parsed.help, row.help);
    }
}

}  // namespace
}  // namespace nurvo
