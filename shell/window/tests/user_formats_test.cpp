// The user's formats as the system gives them: on Linux the environment's LC_TIME through
// nl_langinfo (C.UTF-8, en_US.UTF-8 and de_DE.UTF-8, which scripts/setup compiles); on Windows
// GetLocaleInfoEx (Wine's user locale is en-US).
#include <gtest/gtest.h>

#include <cstdlib>

#include "shell/window/locale_format.h"
#include "shell/window/user_formats.h"

namespace nurvo::window {
namespace {

#ifdef _WIN32
TEST(UserFormats, TheUsersLocaleGivesTwelveHoursMonthFirst) {
    const UserFormats formats = user_formats();
    ASSERT_TRUE(formats.time && formats.date);
    EXPECT_EQ(clock_style(formats.time, formats.date), (ClockStyle{true, false}))
        << *formats.time << " " << *formats.date;
}
#else
TEST(UserFormats, LinuxLocales) {
    struct Case {
        const char* name;
        ClockStyle style;
    };
    const Case cases[] = {
        {"C.UTF-8", {false, false}},
        {"en_US.UTF-8", {true, false}},
        {"de_DE.UTF-8", {false, true}},
    };
    for (const Case& c : cases) {
        ::setenv("LC_ALL", c.name, 1);
        const UserFormats formats = user_formats();
        ASSERT_TRUE(formats.time && formats.date) << c.name << " is not installed";
        EXPECT_EQ(clock_style(formats.time, formats.date), c.style)
            << c.name << ": " << *formats.time << " / " << *formats.date;
    }
    ::unsetenv("LC_ALL");
}
#endif

}  // namespace
}  // namespace nurvo::window
