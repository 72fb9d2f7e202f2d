// The clock style from the short time and date formats, and the Linux formats in Windows
// notation.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shell/window/locale_format.h"

namespace nurvo::window {
namespace {

TEST(LocaleFormat, LettersOutsideQuotes) {
    EXPECT_EQ(format_letters("H 'h' mm"), "Hmm");
    EXPECT_EQ(format_letters("h:mm tt"), "hmmtt");
    EXPECT_EQ(format_letters("dd.MM.yyyy"), "ddMMyyyy");
    EXPECT_EQ(format_letters("'a''b' d"), "d");
    EXPECT_EQ(format_letters("\xC3\xA9 yyyy"), "yyyy");
}

TEST(LocaleFormat, ClockStyles) {
    struct Case {
        std::optional<std::string> time;
        std::optional<std::string> date;
        ClockStyle style;
    };
    const Case cases[] = {
        {"h:mm tt", "M/d/yyyy", {true, false}},
        {"HH:mm", "dd.MM.yyyy", {false, true}},
        {"H 'h' mm", "dd/MM/yyyy", {false, true}},
        {"hh:mm:ss tt", "yyyy-MM-dd", {true, false}},
        {"'h' mm", "dd.MM.yyyy", {}},  // no clock letter outside quotes
        {"HH:mm", "yyyy-MM", {}},      // no d: both none
        {"HH:mm", "dd yyyy", {}},      // no M
        {std::nullopt, "dd.MM.yyyy", {}},
        {"HH:mm", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clock_style(c.time, c.date), c.style)
            << c.time.value_or("(none)") << " / " << c.date.value_or("(none)");
    }
}

TEST(LocaleFormat, StrftimeInWindowsNotation) {
    struct Case {
        const char* format;
        const char* windows;
    };
    const Case cases[] = {
        {"%H:%M:%S", "H':%M:%S'"},  {"%I:%M:%S %p", "h':%M:%S %p'"},
        {"%l.%M", "h'.%M'"},        {"%k", "H"},
        {"%d.%m.%Y", "d'.'M'.%Y'"}, {"%e/%m", "d'/'M"},
        {"%T", "H':%M:%S'"},        {"%r", "h':%M:%S %p'"},
        {"%R", "H':%M'"},           {"%D", "M'/'d'/%y'"},
        {"%X", "H':%M:%S'"},        {"%x", "d'.'M'.%Y'"},
        {"%-d. %B", "d'. %B'"},     {"it's %H", "'it''s 'H"},
        {"%%H", "'%%H'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(windows_format(c.format, "%T", "%d.%m.%Y"), c.windows) << c.format;
    }
}

// The formats of C.UTF-8, en_US.UTF-8 and de_DE.UTF-8 as glibc gives them (T_FMT, D_FMT).
TEST(LocaleFormat, LinuxLocales) {
    struct Case {
        const char* name;
        const char* time;
        const char* date;
        ClockStyle style;
    };
    const Case cases[] = {
        {"C.UTF-8", "%T", "%m/%d/%y", {false, false}},
        {"en_US.UTF-8", "%r", "%m/%d/%Y", {true, false}},
        {"de_DE.UTF-8", "%T", "%d.%m.%Y", {false, true}},
    };
    for (const Case& c : cases) {
        const std::string time = windows_format(c.time, c.time, c.date);
        const std::string date = windows_format(c.date, c.time, c.date);
        EXPECT_EQ(clock_style(time, date), c.style) << c.name;
    }
}

}  // namespace
}  // namespace nurvo::window
