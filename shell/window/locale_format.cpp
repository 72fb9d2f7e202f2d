/*
 * Turns strftime formats into Windows notation, and reads the 12-hour and day-first choices back
 * out of Windows formats. append_windows maps the hour, day and month conversions to letters and
 * expands composite conversions recursively. Everything else is gathered as apostrophe-quoted
 * literal text. format_letters then skips that quoted text, so clock_style sees only field
 * letters.
 */
#include "shell/window/locale_format.h"

namespace nurvo::window {
namespace {

bool is_ascii_letter(char c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Appends `text` as literal text: in apostrophes, an apostrophe in it doubled.
void append_quoted(std::string& out, std::string_view text) {
    // An empty literal adds nothing, so two adjacent fields get no '' between them. For example,
    // "it's" becomes 'it''s'.
    if (text.empty()) {
        return;
    }
    out += '\'';
    for (const char c : text) {
        out += c;
        if (c == '\'') {
            out += '\'';
        }
    }
    out += '\'';
}

void append_windows(std::string& out, std::string_view format, std::string_view time_format,
                    std::string_view date_format, int depth) {
    std::string literal;
    const auto flush = [&] {
        append_quoted(out, literal);
        literal.clear();
    };
    for (std::size_t i = 0; i < format.size(); ++i) {
        // A '%' that ends the format is kept as literal text.
        if (format[i] != '%' || i + 1 == format.size()) {
            literal += format[i];
            continue;
        }
        const std::size_t start = i;
        std::size_t at = i + 1;
        // GNU flags and widths (%-d, %_H, %02m) do not change which field it is.
        while (at + 1 < format.size() &&
               (format[at] == '-' || format[at] == '_' || format[at] == '0' || format[at] == '^' ||
                format[at] == '#' || (format[at] >= '1' && format[at] <= '9') ||
                format[at] == 'E' || format[at] == 'O')) {
            ++at;
        }
        // The flag loop stops before the last character, so `at` always stays in range. For
        // example, "%-" leaves `conversion` as '-', which falls to literal text.
        const char conversion = format[at];
        i = at;
        const char* letter = nullptr;
        std::string_view expansion;
        // Only hours, days and months become letters, since those are what clock_style reads.
        // Minutes, seconds, years and %p stay literal. For example, "%H:%M" traces to H':%M'.
        switch (conversion) {
            case 'I':
            case 'l':
                letter = "h";
                break;
            case 'H':
            case 'k':
                letter = "H";
                break;
            case 'd':
            case 'e':
                letter = "d";
                break;
            case 'm':
                letter = "M";
                break;
            case 'r':
                expansion = "%I:%M:%S %p";
                break;
            case 'R':
                expansion = "%H:%M";
                break;
            case 'T':
                expansion = "%H:%M:%S";
                break;
            case 'D':
                expansion = "%m/%d/%y";
                break;
            case 'X':
                expansion = time_format;
                break;
            case 'x':
                expansion = date_format;
                break;
            default:
                break;
        }
        if (letter != nullptr) {
            flush();
            out += letter;
        } else if (!expansion.empty() && depth < 3) {
            flush();
            append_windows(out, expansion, time_format, date_format, depth + 1);
        } else {
            literal += format.substr(start, at - start + 1);
        }
    }
    flush();
}

}  // namespace

std::string format_letters(std::string_view format) {
    std::string letters;
    bool quoted = false;
    for (const char c : format) {
        // A doubled apostrophe toggles twice, so quoted text that holds an escaped apostrophe
        // stays quoted.
        if (c == '\'') {
            quoted = !quoted;
        } else if (!quoted && is_ascii_letter(c)) {
            letters += c;
        }
    }
    return letters;
}

// Only a time format with an 'h' (checked first) or an 'H', together with a date format that has
// both 'd' and 'M', gives a style. Otherwise the style is empty. For example, "dd/MM/yyyy" finds d
// at 0 and M at 3, so the day comes first.
ClockStyle clock_style(const std::optional<std::string>& time_format,
                       const std::optional<std::string>& date_format) {
    if (!time_format || !date_format) {
        return {};
    }
    const std::string time = format_letters(*time_format);
    const std::string date = format_letters(*date_format);
    std::optional<bool> hour12;
    if (time.find('h') != std::string::npos) {
        hour12 = true;
    } else if (time.find('H') != std::string::npos) {
        hour12 = false;
    }
    const std::size_t day = date.find('d');
    const std::size_t month = date.find('M');
    if (!hour12 || day == std::string::npos || month == std::string::npos) {
        return {};
    }
    return ClockStyle{hour12, day < month};
}

std::string windows_format(std::string_view strftime_format, std::string_view time_format,
                           std::string_view date_format) {
    std::string out;
    // Composite conversions start at depth 0.
    append_windows(out, strftime_format, time_format, date_format, 0);
    return out;
}

}  // namespace nurvo::window
