/*
 * Tests the level comparison, the level names, and that the macros skip formatting while the
 * maximum level is off.
 */
#include "core/log/log.h"

#include <gtest/gtest.h>

namespace nurvo::log {
namespace {

TEST(LogFacade, LevelsPassFiltersUpToTheirNumber) {
    struct Case {
        Level level;
        LevelFilter filter;
        bool passes;
    };
    // A level passes when its number is at most the filter's, so off (0) blocks even error (1),
    // and trace (5) passes only trace.
    const Case cases[] = {
        {Level::error, LevelFilter::off, false},  {Level::error, LevelFilter::error, true},
        {Level::warn, LevelFilter::error, false}, {Level::info, LevelFilter::info, true},
        {Level::debug, LevelFilter::info, false}, {Level::trace, LevelFilter::debug, false},
        {Level::trace, LevelFilter::trace, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(passes(c.level, c.filter), c.passes)
            << level_name(c.level) << " " << static_cast<int>(c.filter);
    }
}

TEST(LogFacade, LevelNames) {
    EXPECT_EQ(level_name(Level::error), "ERROR");
    EXPECT_EQ(level_name(Level::warn), "WARN");
    EXPECT_EQ(level_name(Level::info), "INFO");
    EXPECT_EQ(level_name(Level::debug), "DEBUG");
    EXPECT_EQ(level_name(Level::trace), "TRACE");
}

TEST(LogFacade, WithoutALoggerNothingIsFormatted) {
    int evaluated = 0;
    auto costly = [&] {
        ++evaluated;
        return 1;
    };
    // With the maximum at off, the macro's would_log check fails before its arguments are
    // evaluated, so costly never runs.
    EXPECT_EQ(max_level(), LevelFilter::off);
    NURVO_LOG_ERROR("test", "value {}", costly());
    EXPECT_EQ(evaluated, 0);
}

}  // namespace
}  // namespace nurvo::log
