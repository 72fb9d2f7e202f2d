/*
 * Tests parse_clip_name, which recovers the recording time, the optional game and the session flag
 * from a clip file name. One table fixes its behaviour case by case: the exact "Nurvo " and "Nurvo
 * Session " prefixes, real calendar moments, the suffixes stripped from the game, and names that
 * yield nothing. Two more tests feed it names made by naming::clip_file_name. They check that
 * every generated name reads back as the time and sanitised game it was made from. They also check
 * that the longest generated and derived names remain valid clip ids.
 */
#include "core/library/clip_name.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/library/clip_id.h"
#include "core/naming/naming.h"

namespace nurvo::library {
namespace {

// An absent expected value means the name must not parse.
struct NameCase {
    std::string_view name;
    std::optional<ParsedName> expected;
};

// Helpers that build the expected ParsedName in field order game, recorded, session; clip sets the
// session flag to false and session sets it to true.
ParsedName clip(std::string recorded, std::optional<std::string> game = std::nullopt) {
    return ParsedName{std::move(game), std::move(recorded), false};
}

ParsedName session(std::string recorded, std::optional<std::string> game = std::nullopt) {
    return ParsedName{std::move(game), std::move(recorded), true};
}

// The stamp "YYYY-MM-DD HH-MM-SS" comes back as "YYYY-MM-DDTHH:MM:SS", and only for a real moment.
// The month must be 1 to 12 and the day must exist in that month under the Gregorian leap rule:
// 2024 and 2000 have 29 February, 1900 and 2025 do not. Hours must be below 24, and minutes and
// seconds below 60.
TEST(ParseClipName, RecognisesOnlyRealStampsAndStripsNumberSuffixes) {
    // The game is the text between the stamp and the extension, with leading white space dropped.
    // Trailing groups are cut from its end one at a time, together with any white space before
    // them: "(N)", "(part N)", and the exact lowercase export words with or without a number. A
    // group that is not one of these, or any text after a group, stops the cutting. That is why
    // "(a) (3)" leaves "(a)". When nothing is cut, trailing spaces are kept. The stamp must be
    // followed by white space or the extension.
    const NameCase cases[] = {
        {"Nurvo 2025-01-02 20-15-03 Some Game (2).mp4", clip("2025-01-02T20:15:03", "Some Game")},
        {"Nurvo Session 2025-01-02 20-15-03 (part 3).mp4", session("2025-01-02T20:15:03")},
        {"Nurvo Session 2025-01-02 20-15-03 Game (part 12).mp4",
         session("2025-01-02T20:15:03", "Game")},
        {"Nurvo Session 2025-01-02 20-15-03.mp4", session("2025-01-02T20:15:03")},
        {"Nurvo 2025-01-02 20-15-03.mp4", clip("2025-01-02T20:15:03")},
        {"Nurvo 2025-01-02 20-15-03.MP4", clip("2025-01-02T20:15:03")},
        {"Nurvo 2025-01-02 20-15-03.mP4", clip("2025-01-02T20:15:03")},
        {"Nurvo 2025-01-02 20-15-03 (7).mp4", clip("2025-01-02T20:15:03")},
        {"Nurvo 2025-01-02 20-15-03 Game(2).mp4", clip("2025-01-02T20:15:03", "Game")},
        {"Nurvo 2025-01-02 20-15-03 Game \t(2).mp4", clip("2025-01-02T20:15:03", "Game")},
        {"Nurvo 2025-01-02 20-15-03  \u3000Game.mp4", clip("2025-01-02T20:15:03", "Game")},
        // Suffixes that are not numbers stay part of the game.
        {"Nurvo 2025-01-02 20-15-03 Game (best).mp4", clip("2025-01-02T20:15:03", "Game (best)")},
        {"Nurvo 2025-01-02 20-15-03 Game (part x).mp4",
         clip("2025-01-02T20:15:03", "Game (part x)")},
        {"Nurvo 2025-01-02 20-15-03 Game ().mp4", clip("2025-01-02T20:15:03", "Game ()")},
        {"Nurvo 2025-01-02 20-15-03 Game (part ).mp4", clip("2025-01-02T20:15:03", "Game (part )")},
        {"Nurvo 2025-01-02 20-15-03 Game (2) x.mp4", clip("2025-01-02T20:15:03", "Game (2) x")},
        {"Nurvo 2025-01-02 20-15-03 (a) (3).mp4", clip("2025-01-02T20:15:03", "(a)")},
        // Exports of a clip keep its game: the suffixes they add, with the number of a name
        // made unique, and a trim of a trim.
        {"Nurvo 2026-12-15 07-04-10 Counter-Strike 2 (trim).mp4",
         clip("2026-12-15T07:04:10", "Counter-Strike 2")},
        {"Nurvo 2026-12-15 07-04-10 Counter-Strike 2 (clip).mp4",
         clip("2026-12-15T07:04:10", "Counter-Strike 2")},
        {"Nurvo 2026-12-15 07-04-10 Counter-Strike 2 (Discord).mp4",
         clip("2026-12-15T07:04:10", "Counter-Strike 2")},
        {"Nurvo 2026-12-15 07-04-10 Counter-Strike 2 (trim 3).mp4",
         clip("2026-12-15T07:04:10", "Counter-Strike 2")},
        {"Nurvo 2026-12-15 07-04-10 Counter-Strike 2 (trim) (trim).mp4",
         clip("2026-12-15T07:04:10", "Counter-Strike 2")},
        {"Nurvo 2026-12-15 07-04-10 Counter-Strike 2 (2) (Discord 2).mp4",
         clip("2026-12-15T07:04:10", "Counter-Strike 2")},
        {"Nurvo Session 2026-12-15 07-04-10 Game (part 2) (clip).mp4",
         session("2026-12-15T07:04:10", "Game")},
        {"Nurvo 2026-12-15 07-04-10 (trim).mp4", clip("2026-12-15T07:04:10")},
        // Only those words, as exports write them, are export suffixes.
        {"Nurvo 2026-12-15 07-04-10 Game (Trim).mp4", clip("2026-12-15T07:04:10", "Game (Trim)")},
        {"Nurvo 2026-12-15 07-04-10 Game (trim x).mp4",
         clip("2026-12-15T07:04:10", "Game (trim x)")},
        {"Nurvo 2026-12-15 07-04-10 Game (trimmed).mp4",
         clip("2026-12-15T07:04:10", "Game (trimmed)")},
        // Trailing spaces are kept when there is no suffix to cut.
        {"Nurvo 2025-01-02 20-15-03 Game  .mp4", clip("2025-01-02T20:15:03", "Game  ")},
        // Leap years.
        {"Nurvo 2025-02-29 10-00-00.mp4", std::nullopt},
        {"Nurvo 2024-02-29 10-00-00.mp4", clip("2024-02-29T10:00:00")},
        {"Nurvo 2000-02-29 10-00-00.mp4", clip("2000-02-29T10:00:00")},
        {"Nurvo 1900-02-29 10-00-00.mp4", std::nullopt},
        {"Nurvo 2025-04-31 10-00-00.mp4", std::nullopt},
        {"Nurvo 2025-12-31 23-59-59.mp4", clip("2025-12-31T23:59:59")},
        {"Nurvo 2025-00-10 10-00-00.mp4", std::nullopt},
        {"Nurvo 2025-13-10 10-00-00.mp4", std::nullopt},
        {"Nurvo 2025-01-00 10-00-00.mp4", std::nullopt},
        {"Nurvo 2025-01-02 24-00-00.mp4", std::nullopt},
        {"Nurvo 2025-01-02 20-60-00.mp4", std::nullopt},
        {"Nurvo 2025-01-02 20-15-60.mp4", std::nullopt},
        // Shape.
        {"Nurvo 2025-01-02 20-15-03Game.mp4", std::nullopt},
        {"Nurvo 2025-01-02 20:15:03.mp4", std::nullopt},
        {"Nurvo 2025-1-02 20-15-03.mp4", std::nullopt},
        {"Nurvo 2025-01-02 20-15-0.mp4", std::nullopt},
        {"Nurvo 2025-01-02 20-15-03.mp4.part", std::nullopt},
        {"Nurvo 2025-01-02 20-15-03.mkv", std::nullopt},
        {"nurvo 2025-01-02 20-15-03.mp4", std::nullopt},
        {"Nurvo Sessions 2025-01-02 20-15-03.mp4", std::nullopt},
        {"Nurvo  2025-01-02 20-15-03.mp4", std::nullopt},
        {"Nurvo .mp4", std::nullopt},
        {"Nurvo Session .mp4", std::nullopt},
        {".mp4", std::nullopt},
        {"", std::nullopt},
        {"holiday.mp4", std::nullopt},
    };
    // Comparing the optionals catches both a wrongly refused name and a wrongly parsed one, down
    // to every field.
    for (const NameCase& c : cases) {
        const auto parsed = parse_clip_name(c.name);
        EXPECT_EQ(parsed, c.expected) << c.name;
    }
}

TEST(ParseClipName, ReadsBackWhatClipNamingWrites) {
    // The times include leap days in 2024 and 2000, year boundaries and the year 2100, with
    // single-digit fields that must come back zero-padded.
    const LocalTime times[] = {
        {2026, 3, 7, 9, 5, 2, 0},   {2027, 1, 1, 0, 0, 0, 0},      {2024, 2, 29, 23, 59, 59, 0},
        {2000, 2, 29, 12, 0, 0, 0}, {1999, 12, 31, 23, 59, 59, 0}, {2100, 6, 15, 7, 8, 9, 0},
    };
    // Some games are changed by naming, such as "con" and the 70-character name, so the expected
    // game is the sanitised text and not the input.
    const std::optional<std::string> games[] = {
        std::nullopt,
        "Hollow Peak",
        "Game (best)",
        "Space Odyssey",
        "Caf\u00E9 \U0001F3AE",
        "con",  // sanitized to con_
        std::string(70, 'x'),
        "\U0001F600\U0001F600\U0001F600",
    };
    for (const LocalTime& t : times) {
        for (const auto& game : games) {
            const std::string name = naming::clip_file_name(t, game);
            const auto parsed = parse_clip_name(name);
            ASSERT_TRUE(parsed.has_value()) << name;
            EXPECT_FALSE(parsed->session) << name;
            // The expected stamp is built here with fmt, so the check does not rely on naming's
            // own formatting.
            EXPECT_EQ(parsed->recorded, fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", t.year,
                                                    t.month, t.day, t.hour, t.minute, t.second));
            const auto expected_game =
                game ? std::optional<std::string>(naming::sanitize_name(*game)) : std::nullopt;
            EXPECT_EQ(parsed->game, expected_game) << name;
            // Every generated name must also pass is_clip_id, which ties the naming rules to the
            // id rules.
            EXPECT_TRUE(is_clip_id(name)) << name;
        }
    }
}

// The longest names clip saving and session recording can make are still clip ids.
TEST(ParseClipName, LongestGeneratedNamesAreClipIds) {
    // A game that starts with a reserved word and then runs on for 300 characters, far longer than
    // any name allows.
    const std::string worst_game = std::string(1, 'c') + "on." + std::string(300, 'x');
    const std::string bad_bytes(60 * 4, '\xF0');  // ill-formed: each byte becomes U+FFFD
    std::string emoji;
    for (int i = 0; i < 60; ++i) {
        emoji += "\U0001F600";
    }
    for (const std::string& game : {worst_game, std::string(400, 'a'), bad_bytes, emoji}) {
        // Each game is turned into four names: the plain clip, its session form, a part, and a
        // part made unique with a second number.
        const std::string clip_name = naming::clip_file_name({2026, 12, 31, 23, 59, 59, 0}, game);
        std::string session_name = clip_name;
        // Replaces the six bytes "Nurvo " with "Nurvo Session ". The five-digit part and
        // uniqueness numbers added below then give the longest derived names.
        session_name.replace(0, 6, "Nurvo Session ");
        // Drops the four bytes of ".mp4" to get the stem the suffixes attach to.
        const std::string stem = session_name.substr(0, session_name.size() - 4);
        const std::string part_name = stem + " (part 99999).mp4";
        const std::string unique_part_name = stem + " (part 99999) (99999).mp4";
        for (const std::string& name : {clip_name, session_name, part_name, unique_part_name}) {
            // Printing the size shows how close a failing name came to the 255-byte limit.
            EXPECT_TRUE(is_clip_id(name)) << name.size() << " bytes: " << name;
            EXPECT_TRUE(parse_clip_name(name).has_value()) << name;
        }
    }
}

}  // namespace
}  // namespace nurvo::library
