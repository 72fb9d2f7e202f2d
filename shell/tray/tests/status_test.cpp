// The tray's texts from the service's status record.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "shell/tray/status.h"

namespace nurvo::tray {
namespace {

// One row holds the status inputs (state word, game, recording seconds) and the expected text and
// two labels.
struct TextCase {
    std::string state;
    std::optional<std::string> game;
    std::optional<double> recording_seconds;
    std::string text;
    std::string_view record;
    std::string_view pause;
};

// The buffer target is fixed at 30 so every buffering row expects "(30 s)".
ipc::Status status_for(const TextCase& row) {
    ipc::Status status;
    status.state = row.state;
    status.game = row.game;
    status.recording_seconds = row.recording_seconds;
    status.buffer_target_seconds = 30;
    status.buffered_seconds = 12.5;  // what is buffered so far is not shown
    return status;
}

TEST(TrayStatus, TextAndLabelsFollowTheStateWord) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Recording time is whole minutes and seconds, truncated: 59.99 gives 0:59, and 3725.9 gives
    // 3725 s = 62 min 5 s, "62:05", with no hours. Missing, NaN and negative values all give 0:00.
    // 1e30 is clamped to 18446744073709551615 s, which is 307445734561825860 × 60 + 15. The state
    // word is matched exactly: "Paused", empty and unknown words all fall to the idle text. Only
    // "recording" gives the stop and pause labels, and only "paused" gives record and resume.
    const TextCase rows[] = {
        {"paused", std::nullopt, std::nullopt, "Paused", record_label, resume_label},
        {"recording", std::nullopt, 59.99, "Recording full session 0:59", stop_recording_label,
         pause_label},
        {"recording", std::nullopt, 60.0, "Recording full session 1:00", stop_recording_label,
         pause_label},
        {"recording", std::nullopt, std::nullopt, "Recording full session 0:00",
         stop_recording_label, pause_label},
        {"recording", std::nullopt, 3725.9, "Recording full session 62:05", stop_recording_label,
         pause_label},
        {"recording", std::nullopt, nan, "Recording full session 0:00", stop_recording_label,
         pause_label},
        {"recording", std::nullopt, -42.0, "Recording full session 0:00", stop_recording_label,
         pause_label},
        // Beyond 2^64 s: the largest unsigned 64-bit value, 18446744073709551615 s.
        {"recording", std::nullopt, 1e30, "Recording full session 307445734561825860:15",
         stop_recording_label, pause_label},
        {"recording", "Counter-Strike 2", 5.0, "Recording full session 0:05", stop_recording_label,
         pause_label},
        {"buffering", "Counter-Strike 2", std::nullopt, "Clipping Counter-Strike 2 (30 s)",
         record_label, pause_label},
        {"buffering", std::nullopt, std::nullopt, "Clipping your screen (30 s)", record_label,
         pause_label},
        {"idle", std::nullopt, std::nullopt, "Idle: waiting for a game", record_label, pause_label},
        {"idle", "Counter-Strike 2", std::nullopt, "Idle: waiting for a game", record_label,
         pause_label},
        {"Paused", std::nullopt, std::nullopt, "Idle: waiting for a game", record_label,
         pause_label},
        {"", std::nullopt, std::nullopt, "Idle: waiting for a game", record_label, pause_label},
        {"stopping", std::nullopt, std::nullopt, "Idle: waiting for a game", record_label,
         pause_label},
    };
    // The trace names the failing row by state, game and seconds, with "-" for an absent value.
    for (const TextCase& row : rows) {
        SCOPED_TRACE(row.state + " " + row.game.value_or("-") + " " +
                     (row.recording_seconds ? std::to_string(*row.recording_seconds) : "-"));
        const TrayStatus got = status_of(status_for(row));
        EXPECT_EQ(got.text, row.text);
        EXPECT_EQ(got.record_label, row.record);
        EXPECT_EQ(got.pause_label, row.pause);
    }
}

// Checks the conversion to whole seconds at both ends of the unsigned 64-bit range.
TEST(TrayStatus, WholeSecondsAtTheEdgesOfTheUnsignedRange) {
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    const double infinity = std::numeric_limits<double>::infinity();
    // The largest double below 2^64 is exactly 2^64 − 2048 = 18446744073709549568, so it converts
    // without clamping, while 2^64 itself and infinity clamp to the maximum.
    const double below_two_to_64 = std::nextafter(18446744073709551616.0, 0.0);
    // Absent, negative zero, negative values and minus infinity all give 0, and 0.999 truncates to
    // 0.
    EXPECT_EQ(whole_seconds(std::nullopt), 0u);
    EXPECT_EQ(whole_seconds(-0.0), 0u);
    EXPECT_EQ(whole_seconds(-0.5), 0u);
    EXPECT_EQ(whole_seconds(-infinity), 0u);
    EXPECT_EQ(whole_seconds(0.999), 0u);
    EXPECT_EQ(whole_seconds(1.0), 1u);
    EXPECT_EQ(whole_seconds(below_two_to_64), 18446744073709549568u);
    EXPECT_EQ(whole_seconds(18446744073709551616.0), max);
    EXPECT_EQ(whole_seconds(infinity), max);
    // recording_time uses the same clamp, so infinity shows as the maximum's minutes and seconds.
    EXPECT_EQ(recording_time(infinity), "307445734561825860:15");
    EXPECT_EQ(recording_time(600.0), "10:00");
}

}  // namespace
}  // namespace nurvo::tray
