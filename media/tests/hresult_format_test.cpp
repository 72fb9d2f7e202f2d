/*
 * Tests of the Windows error-text helpers: converting Win32 codes to HRESULTs, building the
 * "context: message (code)" text, and trimming message endings. Each test walks a table of cases
 * through one helper.
 */
#include "media/hresult_format.h"

#include <gtest/gtest.h>

namespace nurvo::win {
namespace {

TEST(HresultFormat, Win32CodesBecomeHresults) {
    struct Case {
        std::uint32_t win32;
        std::uint32_t hresult;
    };
    // For a positive code, the low 16 bits go under the 0x8007 prefix, so 0x12345 becomes
    // 0x80072345. Zero and values with the top bit set pass through unchanged.
    const Case cases[] = {
        {0, 0},                    // no error stays 0
        {5, 0x80070005},           // ERROR_ACCESS_DENIED
        {2, 0x80070002},           // ERROR_FILE_NOT_FOUND
        {0x12345, 0x80072345},     // only the low 16 bits are kept
        {0x7FFFFFFF, 0x8007FFFF},  // the largest positive value
        {0x80004005, 0x80004005},  // already an HRESULT (negative): unchanged
        {0xFFFFFFFF, 0xFFFFFFFF},  // -1 stays
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hresult_from_win32(c.win32), c.hresult) << std::hex << c.win32;
    }
}

TEST(HresultFormat, TheCodeIsWrittenTwice) {
    struct Case {
        std::string_view context;
        std::uint32_t hresult;
        std::optional<std::string_view> message;
        std::string_view text;
    };
    // With a message, the code follows it twice in parentheses. With no message or an empty one,
    // the code takes the message's place and follows once. Codes are always written as eight
    // upper-case hex digits, so 0xA becomes 0x0000000A.
    const Case cases[] = {
        {"CreateFileW", hresult_from_win32(5), "Access is denied.",
         "CreateFileW: Access is denied. (0x80070005) (0x80070005)"},
        {"GetLastError", 0, std::nullopt, "GetLastError: 0x00000000 (0x00000000)"},
        {"MFStartup", 0x80004005, std::nullopt, "MFStartup: 0x80004005 (0x80004005)"},
        {"MFStartup", 0x80004005, "", "MFStartup: 0x80004005 (0x80004005)"},
        {"D3D11CreateDevice", 0x887A0004, "The device does not support it.",
         "D3D11CreateDevice: The device does not support it. (0x887A0004) (0x887A0004)"},
        {"x", 0xC000007A, "Lower case never: ", "x: Lower case never:  (0xC000007A) (0xC000007A)"},
        {"x", 0x0000000A, "small", "x: small (0x0000000A) (0x0000000A)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(format_hresult_text(c.context, c.hresult, c.message), c.text);
    }
}

TEST(HresultFormat, MessagesLoseTrailingBlanksTabsAndLineBreaks) {
    struct Case {
        std::string_view raw;
        std::string_view trimmed;
    };
    // Only the end is trimmed: leading spaces and inner line breaks stay, and an all-blank message
    // becomes empty.
    const Case cases[] = {
        {"Access is denied.\r\n", "Access is denied."},
        {"Two lines.\r\nSecond line. \t\r\n", "Two lines.\r\nSecond line."},
        {"  leading stays", "  leading stays"},
        {" \t\r\n", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trim_message_end(c.raw), c.trimmed);
    }
}

}  // namespace
}  // namespace nurvo::win
