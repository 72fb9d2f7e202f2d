/*
 * Tests pipe_name, which takes NURVO_IPC_NAME as it stands when the variable holds readable text
 * and otherwise falls back to the build flavour's default. It also tests pipe_path_utf16, which
 * builds the Windows pipe path in UTF-16 with one trailing zero and refuses a NUL by naming its
 * position. wide_nul is tested for appending that zero only when it is missing. Each case sets the
 * variable through IpcNameVariable and the flavour through set_build_flavour, then reads
 * pipe_name.
 */
#include "ipc/pipe_name.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "core/support/build_flavour.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace nurvo::ipc {
namespace {

// Sets (or with nullptr unsets) NURVO_IPC_NAME for one test. On Windows the value is given as
// UTF-16 so that an unpaired surrogate can stand for a value that is not Unicode.
class IpcNameVariable {
  public:
#ifdef _WIN32
    // A nullptr value makes SetEnvironmentVariableW delete the variable, so one constructor covers
    // both setting and unsetting.
    explicit IpcNameVariable(const wchar_t* value) {
        ::SetEnvironmentVariableW(L"NURVO_IPC_NAME", value);
    }
    // Always deletes the variable, even if it was set before the test, so no case sees the value
    // of the previous one.
    ~IpcNameVariable() {
        ::SetEnvironmentVariableW(L"NURVO_IPC_NAME", nullptr);
    }
#else
    // The bytes go to the environment unchanged, so "\xFF" reaches pipe_name as text that is not
    // valid UTF-8.
    explicit IpcNameVariable(const char* value) {
        if (value != nullptr) {
            ::setenv("NURVO_IPC_NAME", value, 1);
        } else {
            ::unsetenv("NURVO_IPC_NAME");
        }
    }
    // Always unsets, whatever the variable held before the test.
    ~IpcNameVariable() {
        ::unsetenv("NURVO_IPC_NAME");
    }
#endif
    IpcNameVariable(const IpcNameVariable&) = delete;
    IpcNameVariable& operator=(const IpcNameVariable&) = delete;
};

#ifdef _WIN32
using Text = const wchar_t*;
// Gives each literal the wide prefix on Windows only, so one table of cases serves both systems.
#define NAME(text) L##text
// A lone high surrogate on Windows and a stray 0xFF byte elsewhere: in each case the platform's
// own encoding of the text is broken.
#define NOT_UNICODE L"bad\xD800name"
#else
using Text = const char*;
#define NAME(text) text
#define NOT_UNICODE "bad\xFFname"
#endif

// An unset or unreadable variable falls back to "nurvo" or "nurvo-dev" according to the flavour.
// Any readable value wins over the flavour as it stands, whether empty, padded with spaces or
// non-ASCII.
TEST(PipeName, FollowsTheVariableThenTheFlavour) {
    struct Case {
        const char* name;
        Text variable;
        BuildFlavour flavour;
        std::string expected;
    };
    const Case cases[] = {
        {"unset, production", nullptr, BuildFlavour::production, "nurvo"},
        {"unset, development", nullptr, BuildFlavour::dev, "nurvo-dev"},
        {"set", NAME("custom"), BuildFlavour::dev, "custom"},
        {"set, not trimmed", NAME(" spaced "), BuildFlavour::production, " spaced "},
        {"set but empty", NAME(""), BuildFlavour::production, ""},
        {"not Unicode, production", NOT_UNICODE, BuildFlavour::production, "nurvo"},
        {"not Unicode, development", NOT_UNICODE, BuildFlavour::dev, "nurvo-dev"},
        {"non-ASCII", NAME("n\u00FCrvo"), BuildFlavour::production, "n\u00FCrvo"},
    };
    for (const auto& c : cases) {
        // Declared inside the loop, so its destructor unsets the variable before the next case
        // sets it.
        IpcNameVariable variable(c.variable);
        set_build_flavour(c.flavour);
        EXPECT_EQ(pipe_name(), c.expected) << c.name;
    }
    // The flavour is global state, so it is put back to production for the tests that run later.
    set_build_flavour(BuildFlavour::production);
}

TEST(PipePath, JoinsPrefixBaseNameAndSid) {
    auto path = pipe_path_utf16("nurvo", "S-1-5-21-1-2-3-1001");
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, std::u16string(u"\\\\.\\pipe\\nurvo-S-1-5-21-1-2-3-1001") + u'\0');

    // An empty base name still gets the hyphen, so the path has no gap before the SID.
    auto empty = pipe_path_utf16("", "S-1-5-18");
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(*empty, std::u16string(u"\\\\.\\pipe\\-S-1-5-18") + u'\0');

    // Characters above U+FFFF become surrogate pairs.
    auto astral = pipe_path_utf16("\U0001F3AE", "S");
    ASSERT_TRUE(astral.has_value());
    // U+1F3AE is written as the pair D83C DFAE.
    EXPECT_EQ(*astral, std::u16string(u"\\\\.\\pipe\\\xD83C\xDFAE-S") + u'\0');
}

TEST(PipePath, RefusesANulAndNamesItsPosition) {
    struct Case {
        std::string base;
        std::size_t position;
    };
    const Case cases[] = {
        {std::string("\0", 1), 9},
        {std::string("ab\0c", 4), 11},
        {std::string("\u00E9\0", 3), 10},      // é is one UTF-16 unit
        {std::string("\U0001F3AE\0", 5), 11},  // a pair counts two
    };
    for (const auto& c : cases) {
        auto path = pipe_path_utf16(c.base, "S-1-5-18");
        ASSERT_FALSE(path.has_value());
        EXPECT_EQ(path.error().message,
                  "invalid named pipe path: invalid nul value found at position " +
                      std::to_string(c.position));
        EXPECT_EQ(path.error().kind, ErrorKind::invalid_input);
    }
}

// wide_nul adds a zero only when one is missing: an empty string becomes a single zero, and a
// string that already ends in zero is returned unchanged.
TEST(WideNul, EndsWithExactlyOneZero) {
    const std::u16string with_zero = std::u16string(u"ab") + u'\0';
    EXPECT_EQ(wide_nul(std::u16string()), std::u16string(1, u'\0'));
    EXPECT_EQ(wide_nul(std::u16string(u"ab")), with_zero);
    EXPECT_EQ(wide_nul(with_zero), with_zero);
}

}  // namespace
}  // namespace nurvo::ipc
