/*
 * A slow reference form of the privacy filter, used to check the real one. redact runs four passes
 * in order, each on the previous pass's output: media-file paths become "<path>.ext", e-mail
 * addresses become "<email>", each profile-folder form becomes "~" anywhere, and each name rule's
 * name becomes its token as a whole word. Case folding is ASCII only, so non-ASCII bytes must
 * match exactly. The path pass first collects non-overlapping spans and then splices them in one
 * sweep; the other passes build their output as they scan.
 */
#include "core/crash/tests/plain_redact.h"

#include <optional>
#include <vector>

#include "core/crash/redact.h"

namespace nurvo::crash::plain {
namespace {

bool alnum(int b) {
    return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
}
bool letter(int b) {
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
}
// Bytes of 0x80 and above count as word bytes, so a name touching a non-ASCII letter, as in
// "éName", is not a whole word.
bool word(int b) {
    return alnum(b) || b == '_' || b >= 0x80;
}
std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}
// The byte at k, or -1 outside the text.
int at(std::string_view text, std::ptrdiff_t k) {
    if (k < 0 || k >= static_cast<std::ptrdiff_t>(text.size())) {
        return -1;
    }
    // Bytes come back as 0 to 255, so comparisons such as b >= 0x80 work, and -1 never equals a
    // real byte.
    return static_cast<unsigned char>(text[static_cast<std::size_t>(k)]);
}
bool stop(int b) {
    // These bytes end the leftward scan: a path never reaches back across a line feed, a double
    // quote, an angle bracket or a pipe.
    return b == '\n' || b == '"' || b == '<' || b == '>' || b == '|';
}
// One UTF-8 sequence's length at `d` (1 for a stray byte).
std::size_t sequence_length(std::string_view text, std::size_t d) {
    const auto b = static_cast<unsigned char>(text[d]);
    std::size_t want = 1;
    if (b >= 0xC2 && b <= 0xDF) {
        want = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        want = 3;
    } else if (b >= 0xF0 && b <= 0xF4) {
        want = 4;
    }
    // A truncated sequence, or one whose following bytes are not of the form 10xxxxxx, counts as
    // one stray byte, so the caller steps ahead by one.
    if (want == 1 || d + want > text.size()) {
        return 1;
    }
    for (std::size_t i = 1; i < want; ++i) {
        if ((static_cast<unsigned char>(text[d + i]) & 0xC0) != 0x80) {
            return 1;
        }
    }
    // Second-byte limits of E0, ED, F0 and F4 (overlong forms, surrogates, beyond U+10FFFF).
    const auto second = static_cast<unsigned char>(text[d + 1]);
    if ((b == 0xE0 && second < 0xA0) || (b == 0xED && second > 0x9F) ||
        (b == 0xF0 && second < 0x90) || (b == 0xF4 && second > 0x8F)) {
        return 1;
    }
    return want;
}

// A span [start, end) of the text to replace, with the listed extension written after "<path>.";
// the test table shows ".MP4" coming out as ".mp4".
struct Candidate {
    std::size_t start;
    std::size_t end;
    std::string_view extension;
};

}  // namespace

std::string redact_media_paths(std::string_view text) {
    const std::string low = lowered(text);
    std::vector<Candidate> accepted;
    std::size_t cursor = 0;
    while (true) {
        // Every '.' may begin an extension; the lowered copy has the same byte positions as text,
        // since only ASCII letters change.
        const std::size_t i = low.find('.', cursor);
        if (i == std::string::npos) {
            break;
        }
        std::optional<std::string_view> extension;
        // The first listed extension that matches wins, provided no letter or digit follows it:
        // ".mp4x" and ".mp45" are refused, while ".mp4_1" and ".mp4.part" are taken with only
        // ".mp4" replaced.
        for (const std::string_view e : media_extensions()) {
            const std::size_t end = i + 1 + e.size();
            if (end <= low.size() && low.compare(i + 1, e.size(), e) == 0 &&
                (end == low.size() || !alnum(at(low, static_cast<std::ptrdiff_t>(end))))) {
                extension = e;
                break;
            }
        }
        if (!extension) {
            cursor = i + 1;
            continue;
        }
        const std::size_t end = i + 1 + extension->size();
        // The cursor moves past the extension even if no path start is found, so the same name is
        // not looked at twice.
        cursor = end;
        // A name at byte 0 has nothing to its left that could be a path.
        if (i == 0) {
            continue;
        }
        std::optional<std::size_t> tilde;
        std::optional<std::size_t> doubled;
        std::optional<std::size_t> slash;
        std::optional<std::size_t> start;
        // Walking left from the dot, a drive letter ("c:\" or "c:/" not preceded by a letter or
        // digit) ends the walk at once. Otherwise the walk records the leftmost doubled backslash,
        // the nearest "~\" or "~/", and the nearest '/' at line start or after a tab, blank, '('
        // or '='.
        for (auto k = static_cast<std::ptrdiff_t>(i) - 1; k >= 0; --k) {
            const int b = at(low, k);
            if (stop(b)) {
                break;
            }
            if (letter(b) && at(low, k + 1) == ':' &&
                (at(low, k + 2) == '\\' || at(low, k + 2) == '/') &&
                (k == 0 || !alnum(at(low, k - 1)))) {
                start = static_cast<std::size_t>(k);
                break;
            }
            if (b == '\\' && at(low, k - 1) == '\\') {
                doubled = static_cast<std::size_t>(k - 1);
            }
            if (!tilde && (b == '\\' || b == '/') && at(low, k - 1) == '~' &&
                (k - 1 == 0 || !alnum(at(low, k - 2)))) {
                tilde = static_cast<std::size_t>(k - 1);
            }
            if (!slash && b == '/') {
                const int before = at(low, k - 1);
                if (k == 0) {
                    slash = 0;
                } else if (before == '\t' || before == ' ' || before == '(' || before == '=') {
                    slash = static_cast<std::size_t>(k);
                }
            }
        }
        if (!start) {
            start = doubled ? doubled : tilde ? tilde : slash;
        }
        // A start inside the last accepted span is dropped: in "C:\a\x.mp4 y.mp4", the scan for
        // "y.mp4" reaches back to "C:" at 0, which is before the first span's end of 10.
        if (!start || (!accepted.empty() && *start < accepted.back().end)) {
            continue;
        }
        accepted.push_back(Candidate{*start, end, *extension});
    }
    std::string out;
    std::size_t position = 0;
    // Spans are increasing and disjoint, so one sweep copies each gap from the original text and
    // then the token.
    for (const Candidate& candidate : accepted) {
        out += text.substr(position, candidate.start - position);
        out += "<path>.";
        out += candidate.extension;
        position = candidate.end;
    }
    out += text.substr(position);
    return out;
}

std::string redact_emails(std::string_view text) {
    const auto local_byte = [](int b) {
        return alnum(b) || b == '%' || b == '+' || b == '-' || b == '.' || b == '_';
    };
    const auto domain_byte = [](int b) { return alnum(b) || b == '-' || b == '.'; };
    std::string out;
    std::size_t q = 0;
    std::size_t scan = 0;
    while (true) {
        const std::size_t a = text.find('@', scan);
        if (a == std::string_view::npos) {
            break;
        }
        std::size_t local = a;
        // The local part grows leftward but never past q, the end of the last replacement, so
        // consumed text is not reused.
        while (local > q && local_byte(at(text, static_cast<std::ptrdiff_t>(local) - 1))) {
            --local;
        }
        std::size_t end = a + 1;
        while (end < text.size() && domain_byte(at(text, static_cast<std::ptrdiff_t>(end)))) {
            ++end;
        }
        while (end > a + 1 && text[end - 1] == '.') {
            --end;
        }
        const std::string_view domain = text.substr(a + 1, end - a - 1);
        // A match needs a non-empty local part and a domain that does not start with a dot but
        // contains one: "x@localhost", "@nobody.com" and "a@.b.c" all stay.
        if (local < a && !domain.empty() && domain[0] != '.' &&
            domain.find('.') != std::string_view::npos) {
            out += text.substr(q, local - q);
            out += "<email>";
            q = end;
            scan = end;
        } else {
            // A rejected '@' is stepped over, and the search resumes just after it.
            scan = a + 1;
        }
    }
    out += text.substr(q);
    return out;
}

std::string replace_ignoring_case(std::string_view text, std::string_view needle,
                                  std::string_view token, bool whole_word) {
    // An empty needle returns the text unchanged; without this check, find would match at the same
    // place forever.
    if (needle.empty()) {
        return std::string(text);
    }
    const std::string low = lowered(text);
    const std::string low_needle = lowered(needle);
    std::string out;
    std::size_t position = 0;
    std::size_t from = 0;
    while (true) {
        const std::size_t d = low.find(low_needle, from);
        if (d == std::string::npos) {
            break;
        }
        const std::size_t e = d + needle.size();
        // When whole_word is set, the bytes on both sides must not be word bytes, so "Names",
        // "Name_x" and "éName" do not match "Name".
        if (whole_word &&
            !((d == 0 || !word(at(text, static_cast<std::ptrdiff_t>(d) - 1))) &&
              (e == text.size() || !word(at(text, static_cast<std::ptrdiff_t>(e)))))) {
            // A refused match moves the search ahead by one whole UTF-8 sequence, so it never
            // restarts inside a multi-byte character.
            from = d + sequence_length(text, d);
            continue;
        }
        out += text.substr(position, d - position);
        out += token;
        position = e;
        // Searching resumes after the match, so matches never overlap and tokens are never
        // searched: "aaaa" with "aa" replaced by "a" gives "aa".
        from = e;
    }
    out += text.substr(position);
    return out;
}

std::string redact(const Redactor& redactor, std::string_view text) {
    // Paths run first, so an address or the profile folder inside a media path is swallowed by
    // "<path>" rather than becoming "<email>" or "~".
    std::string out = redact_emails(redact_media_paths(text));
    for (const std::string& form : redactor.profile_forms()) {
        // Profile forms are replaced anywhere, not as whole words, so "C:\Users\Name\x" becomes
        // "~\x".
        out = replace_ignoring_case(out, form, "~", false);
    }
    for (const NameRule& rule : redactor.name_rules()) {
        out = replace_ignoring_case(out, rule.name, rule.token, true);
    }
    return out;
}

}  // namespace nurvo::crash::plain
