// The WinHTTP download's set-up under Wine: the session's time-outs, and the texts of the
// failures that come before any byte is sent. (Wine's WinHttpOpen, WinHttpConnect and
// WinHttpOpenRequest do not fail for any URL that gets that far, so their texts are not reached.)
#include <windows.h>
#include <winhttp.h>

#include <gtest/gtest.h>

#include "media/desktop/https_stream.h"
#include "media/win/http_get.h"
#include "media/win/winhttp_session.h"

namespace nurvo::win {
namespace {

using namespace std::chrono_literals;

DWORD number_option(HINTERNET handle, DWORD option) {
    DWORD value = 0;
    DWORD size = sizeof value;
    EXPECT_TRUE(::WinHttpQueryOption(handle, option, &value, &size)) << option;
    return value;
}

TEST(WinHttpSession, ResolvesAndConnectsWithinFiveSecondsAndTransfersWithinTheGivenTime) {
    const InternetHandle session = open_session(10s);
    ASSERT_NE(session.get(), nullptr);
    EXPECT_EQ(number_option(session.get(), WINHTTP_OPTION_RESOLVE_TIMEOUT), 5'000u);
    EXPECT_EQ(number_option(session.get(), WINHTTP_OPTION_CONNECT_TIMEOUT), 5'000u);
    EXPECT_EQ(number_option(session.get(), WINHTTP_OPTION_SEND_TIMEOUT), 10'000u);
    EXPECT_EQ(number_option(session.get(), WINHTTP_OPTION_RECEIVE_TIMEOUT), 10'000u);
}

TEST(WinHttpGet, AURLTheSystemCannotSplitCannotConnectToItsHost) {
    // Refused by WinHttpCrackUrl (the port is out of range), before any session exists.
    const auto streamed = desktop::https_stream(
        "https://example.invalid:99999/games.json", desktop::StreamOptions{},
        [](std::span<const std::uint8_t>, std::optional<std::uint64_t>) { return true; });
    ASSERT_FALSE(streamed);
    EXPECT_EQ(streamed.error().failure, desktop::StreamFailure::connect);
    EXPECT_EQ(streamed.error().text, "cannot connect to example.invalid:99999");
    // The download itself refuses any port before that, with the same text.
    const auto got = http_get("https://example.invalid:99999/games.json", 100);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, "cannot connect to example.invalid:99999");
}

}  // namespace
}  // namespace nurvo::win
