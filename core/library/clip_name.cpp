/*
 * Reads the kind, local recording time and game back out of the names that clip saving and session
 * recording produce. parse_clip_name checks the extension, the prefix and the fixed 19-byte stamp,
 * rewrites the stamp as an ISO-style time, then peels export suffixes and a trailing number off
 * whatever follows.
 */
#include "core/library/clip_name.h"

#include <cstdint>

#include <fmt/format.h>

#include "core/support/unicode.h"
#include "core/support/white_space.h"

namespace nurvo::library {
namespace {

constexpr std::string_view clip_prefix = "Nurvo ";
constexpr std::string_view session_prefix = "Nurvo Session ";
constexpr std::size_t stamp_bytes = 19;  // YYYY-MM-DD HH-MM-SS

bool ends_with_mp4(std::string_view name) noexcept {
    if (name.size() < 4) {
        return false;
    }
    const std::string_view tail = name.substr(name.size() - 4);
    return tail[0] == '.' && (tail[1] | 0x20) == 'm' && (tail[2] | 0x20) == 'p' && tail[3] == '4';
}

bool is_digit(char c) noexcept {
    return c >= '0' && c <= '9';
}

bool all_digits(std::string_view text) noexcept {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (!is_digit(c)) {
            return false;
        }
    }
    return true;
}

int number(std::string_view digits) noexcept {
    int value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
    }
    return value;
}

bool is_leap_year(int year) noexcept {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month) noexcept {
    constexpr int month_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month - 1 indexes the table, so month must be 1 to 12.
    return month == 2 && is_leap_year(year) ? 29 : month_days[month - 1];
}

// DDDD-DD-DD DD-DD-DD naming a real date and time.
bool is_valid_stamp(std::string_view stamp) noexcept {
    constexpr std::string_view stamp_shape = "DDDD-DD-DD DD-DD-DD";
    // Reads stamp[0] to stamp[18] unchecked; parse_clip_name makes sure at least stamp_bytes bytes
    // are there before calling.
    for (std::size_t i = 0; i < stamp_shape.size(); ++i) {
        if (stamp_shape[i] == 'D' ? !is_digit(stamp[i]) : stamp[i] != stamp_shape[i]) {
            return false;
        }
    }
    const int year = number(stamp.substr(0, 4));
    const int month = number(stamp.substr(5, 2));
    const int day = number(stamp.substr(8, 2));
    const int hour = number(stamp.substr(11, 2));
    const int minute = number(stamp.substr(14, 2));
    const int second = number(stamp.substr(17, 2));
    // && short-circuits, so days_in_month is only reached with a month from 1 to 12; digits alone
    // rule out negative hours, minutes and seconds.
    return month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month) &&
           hour <= 23 && minute <= 59 && second <= 59;
}

// Removes the " (n)" of a name made unique and the " (part n)" of a later session part.
std::string_view without_number_suffix(std::string_view rest) noexcept {
    if (rest.empty() || rest.back() != ')') {
        return rest;
    }
    const std::size_t open = rest.rfind('(');
    if (open == std::string_view::npos) {
        return rest;
    }
    // The text between the last '(' and the final ')': "Game (part 3)" gives "part 3", then "3",
    // and trim_end turns "Game " into "Game"; "Game (x)" is returned unchanged.
    std::string_view inside = rest.substr(open + 1, rest.size() - open - 2);
    if (inside.substr(0, 5) == "part ") {
        inside.remove_prefix(5);
    }
    if (!all_digits(inside)) {
        return rest;
    }
    return unicode::trim_end(rest.substr(0, open));
}

// Removes one " (trim)", " (clip)" or " (Discord)" that an export put after its source's name,
// also with the number an export made unique carries (" (trim 2)").
bool strip_export_suffix(std::string_view& rest) noexcept {
    if (rest.empty() || rest.back() != ')') {
        return false;
    }
    const std::size_t open = rest.rfind('(');
    if (open == std::string_view::npos) {
        return false;
    }
    std::string_view inside = rest.substr(open + 1, rest.size() - open - 2);
    // A space inside must be followed by digits only: "trim 2" becomes "trim", while "trim x" is
    // refused and nothing is stripped.
    if (const std::size_t space = inside.find(' '); space != std::string_view::npos) {
        if (!all_digits(inside.substr(space + 1))) {
            return false;
        }
        inside = inside.substr(0, space);
    }
    if (inside != "trim" && inside != "clip" && inside != "Discord") {
        return false;
    }
    rest = unicode::trim_end(rest.substr(0, open));
    return true;
}

}  // namespace

std::string_view without_export_suffixes(std::string_view game) noexcept {
    // Each successful pass removes one suffix and shortens the view, so the loop ends; "Game
    // (trim) (clip 2)" takes two passes to become "Game".
    while (strip_export_suffix(game)) {
    }
    return game;
}

std::optional<ParsedName> parse_clip_name(std::string_view file_name) {
    if (file_name.size() <= 4 || !ends_with_mp4(file_name)) {
        return std::nullopt;
    }
    const std::string_view stem = file_name.substr(0, file_name.size() - 4);

    ParsedName parsed;
    std::string_view rest;
    // The session prefix is tried first because it begins with the clip prefix; a stem that fails
    // it falls to "Nurvo ", and a rest starting with "Session" then fails the stamp test.
    if (stem.size() > 13 && stem.substr(0, session_prefix.size()) == session_prefix) {
        rest = stem.substr(session_prefix.size());
        parsed.session = true;
    } else if (stem.substr(0, clip_prefix.size()) == clip_prefix) {
        rest = stem.substr(clip_prefix.size());
    } else {
        return std::nullopt;
    }

    if (rest.size() < stamp_bytes || !is_valid_stamp(rest)) {
        return std::nullopt;
    }
    // A game must be separated from the stamp by a space; anything else right after the seconds is
    // refused.
    if (rest.size() > stamp_bytes && rest[stamp_bytes] != ' ') {
        return std::nullopt;
    }
    // "YYYY-MM-DD HH-MM-SS" becomes "YYYY-MM-DDTHH:MM:SS": the date is copied and the time's
    // dashes become colons.
    parsed.recorded = fmt::format("{}T{}:{}:{}", rest.substr(0, 10), rest.substr(11, 2),
                                  rest.substr(14, 2), rest.substr(17, 2));

    // Without the suffixes of exports (a trim of a trim carries two), then without the number
    // of a name made unique or of a session part.
    const std::string_view game = without_number_suffix(
        without_export_suffixes(unicode::trim_start(rest.substr(stamp_bytes))));
    // For "Nurvo <stamp> (3).mp4" the rest is "(3)", which the number removal leaves empty, so
    // game stays unset.
    if (!game.empty()) {
        parsed.game = std::string(game);
    }
    return parsed;
}

}  // namespace nurvo::library
