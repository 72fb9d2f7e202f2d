#include "core/crash/redact.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "core/support/utf8.h"

namespace nurvo::crash {
namespace {

constexpr std::array<std::string_view, 22> extensions{
    "mp4", "mkv", "mov",  "avi", "webm", "m4v", "ts",  "flv",  "wmv", "mp3", "m4a",
    "aac", "wav", "flac", "ogg", "opus", "png", "jpg", "jpeg", "gif", "bmp", "webp"};

constexpr std::string_view path_token = "<path>.";

constexpr bool is_alphanumeric(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

constexpr bool is_letter(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

constexpr char lower(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool is_word_byte(char c) noexcept {
    return is_alphanumeric(c) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

constexpr bool is_stop_byte(char c) noexcept {
    return c == '\n' || c == '"' || c == '<' || c == '>' || c == '|';
}

constexpr bool is_separator(char c) noexcept {
    return c == '\\' || c == '/';
}

constexpr bool is_local_part_byte(char c) noexcept {
    return is_alphanumeric(c) || c == '%' || c == '+' || c == '-' || c == '.' || c == '_';
}

constexpr bool is_domain_byte(char c) noexcept {
    return is_alphanumeric(c) || c == '-' || c == '.';
}

// Byte classes as a table: the filters look at every byte, and most bytes are of no interest.
enum ByteClass : std::uint8_t {
    plain_byte = 0,
    stop_class = 1 << 0,
    dot_class = 1 << 1,
    colon_class = 1 << 2,
    tilde_class = 1 << 3,
    slash_class = 1 << 4,
    backslash_class = 1 << 5,
    local_part_class = 1 << 6,  // may stand in an address's local part
    domain_class = 1 << 7,      // may stand in an address's domain
};

constexpr std::array<std::uint8_t, 256> byte_classes = [] {
    std::array<std::uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
        const auto b = static_cast<char>(c);
        std::uint8_t bits = plain_byte;
        bits |= is_stop_byte(b) ? stop_class : plain_byte;
        bits |= b == '.' ? dot_class : plain_byte;
        bits |= b == ':' ? colon_class : plain_byte;
        bits |= b == '~' ? tilde_class : plain_byte;
        bits |= b == '/' ? slash_class : plain_byte;
        bits |= b == '\\' ? backslash_class : plain_byte;
        bits |= is_local_part_byte(b) ? local_part_class : plain_byte;
        bits |= is_domain_byte(b) ? domain_class : plain_byte;
        table[static_cast<std::size_t>(c)] = bits;
    }
    return table;
}();

std::uint8_t class_of(char c) noexcept {
    return byte_classes[static_cast<unsigned char>(c)];
}

constexpr std::uint8_t path_classes =
    stop_class | dot_class | colon_class | tilde_class | slash_class | backslash_class;

// The media extension that follows the dot at `dot`, if any.
std::optional<std::string_view> extension_after(std::string_view text, std::size_t dot) {
    for (const std::string_view extension : extensions) {
        const std::size_t end = dot + 1 + extension.size();
        if (end > text.size()) {
            continue;
        }
        bool same = true;
        for (std::size_t i = 0; i < extension.size() && same; ++i) {
            same = lower(text[dot + 1 + i]) == extension[i];
        }
        if (same && (end == text.size() || !is_alphanumeric(text[end]))) {
            return extension;
        }
    }
    return std::nullopt;
}

// Where a path's folder part can begin, as seen from the bytes before a media name's dot. A
// leftward scan from each dot would cost the distance back to the last stop byte for every
// media name; these facts, kept up to date in one forward pass, give the same start.
struct PathStarts {
    static constexpr std::size_t none = std::string_view::npos;

    std::size_t last_stop = none;     // the last stop byte
    std::size_t drive = none;         // the last drive letter ("C:\" or "c:/", not inside a word)
    std::size_t tilde = none;         // the last "~" before a separator, not inside a word
    std::size_t slash = none;         // the last "/" at the start or after a blank, "(" or "="
    std::size_t double_slash = none;  // the first "\\" since the last stop byte

    static bool after_stop(std::size_t at, std::size_t stop) noexcept {
        return at != none && (stop == none || at > stop);
    }

    // Takes in the byte at `at`, of class `bits` (every byte before it already taken in). A
    // drive letter is recorded at its colon, before any dot after it is looked at.
    void take(std::string_view text, std::size_t at, std::uint8_t bits) noexcept {
        if ((bits & stop_class) != 0) {
            last_stop = at;
            double_slash = none;
            return;
        }
        const auto alphanumeric_at = [&](std::size_t i) { return is_alphanumeric(text[i]); };
        const bool separator_next = at + 1 < text.size() && is_separator(text[at + 1]);
        if ((bits & colon_class) != 0 && at > 0 && separator_next && is_letter(text[at - 1]) &&
            (at == 1 || !alphanumeric_at(at - 2))) {
            drive = at - 1;
        } else if ((bits & tilde_class) != 0 && separator_next &&
                   (at == 0 || !alphanumeric_at(at - 1))) {
            tilde = at;
        } else if ((bits & slash_class) != 0) {
            if (at == 0 || text[at - 1] == '\t' || text[at - 1] == ' ' || text[at - 1] == '(' ||
                text[at - 1] == '=') {
                slash = at;
            }
        } else if ((bits & backslash_class) != 0 && double_slash == none && at + 1 < text.size() &&
                   text[at + 1] == '\\') {
            double_slash = at;
        }
    }

    // The start of the path whose media name has its dot at `dot`, when it has a folder part.
    // Every byte before `dot` has been taken in.
    std::optional<std::size_t> start_before(std::size_t dot) const noexcept {
        if (after_stop(drive, last_stop)) {
            return drive;
        }
        // A pair needs both its bytes before the dot; the byte before the dot is never
        // followed by a backslash, so every pair recorded so far qualifies.
        if (double_slash != none && double_slash + 1 < dot) {
            return double_slash;
        }
        if (after_stop(tilde, last_stop)) {
            return tilde;
        }
        if (after_stop(slash, last_stop)) {
            return slash;
        }
        return std::nullopt;
    }
};

}  // namespace

std::span<const std::string_view> media_extensions() noexcept {
    return extensions;
}

namespace {

// The passes below write into `out` only when they replace something and then return true;
// a text without anything to redact is never copied (long lines make copies costly).

bool media_paths_pass(std::string_view text, std::string& out) {
    out.clear();
    std::size_t copied = 0;  // the end of the last accepted path: nothing before it is replaced
    std::size_t cursor = 0;  // dots before it were already looked at
    PathStarts starts;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const std::uint8_t bits = class_of(text[at]) & path_classes;
        if (bits == plain_byte) {
            continue;
        }
        if ((bits & dot_class) != 0 && at >= cursor) {
            cursor = at + 1;
            if (const std::optional<std::string_view> extension = extension_after(text, at)) {
                const std::size_t end = at + 1 + extension->size();
                cursor = end;
                const std::optional<std::size_t> start =
                    at == 0 ? std::nullopt : starts.start_before(at);
                if (start && *start >= copied) {
                    if (copied == 0 && out.empty()) {
                        out.reserve(text.size());
                    }
                    out.append(text.substr(copied, *start - copied));
                    out.append(path_token);
                    out.append(*extension);
                    copied = end;
                }
            }
        }
        starts.take(text, at, bits);
    }
    if (copied == 0) {
        return false;
    }
    out.append(text.substr(copied));
    return true;
}

bool emails_pass(std::string_view text, std::string& out) {
    out.clear();
    std::size_t copied = 0;  // nothing before it is looked at again
    // Each backward run stops at the previous at sign (no local-part byte) and each forward run
    // at the next, so every byte is looked at a bounded number of times.
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '@') {
            continue;
        }
        std::size_t local = at;
        while (local > copied && (class_of(text[local - 1]) & local_part_class) != 0) {
            --local;
        }
        std::size_t domain_end = at + 1;
        std::size_t first_dot = std::string_view::npos;
        while (domain_end < text.size() && (class_of(text[domain_end]) & domain_class) != 0) {
            if (text[domain_end] == '.' && first_dot == std::string_view::npos) {
                first_dot = domain_end;
            }
            ++domain_end;
        }
        while (domain_end > at + 1 && text[domain_end - 1] == '.') {
            --domain_end;  // a full stop after the address is not part of it
        }
        // The domain must hold a dot, though not as its first byte.
        if (local < at && first_dot > at + 1 && first_dot < domain_end) {
            if (copied == 0 && out.empty()) {
                out.reserve(text.size());
            }
            out.append(text.substr(copied, local - copied));
            out.append(email_token);
            copied = domain_end;
            at = domain_end - 1;
        }
    }
    if (copied == 0) {
        return false;
    }
    out.append(text.substr(copied));
    return true;
}

std::string run_pass(std::string_view text, bool (*pass)(std::string_view, std::string&)) {
    std::string out;
    if (!pass(text, out)) {
        out = text;
    }
    return out;
}

}  // namespace

std::string redact_media_paths(std::string_view text) {
    return run_pass(text, media_paths_pass);
}

std::string redact_emails(std::string_view text) {
    return run_pass(text, emails_pass);
}

namespace {

// Finds a needle with A-Z folded to a-z (Horspool's shifts over the folded bytes): the passes
// over a long line then look at only about one byte in the needle's length.
class FoldedSearch {
  public:
    explicit FoldedSearch(std::string_view needle) : needle_(needle.size(), '\0') {
        for (std::size_t i = 0; i < needle.size(); ++i) {
            needle_[i] = lower(needle[i]);
        }
        shifts_.fill(needle.size());
        for (std::size_t i = 0; i + 1 < needle.size(); ++i) {
            const char c = needle_[i];
            shifts_[static_cast<unsigned char>(c)] = needle.size() - 1 - i;
            if (c >= 'a' && c <= 'z') {
                shifts_[static_cast<unsigned char>(c - 'a' + 'A')] = needle.size() - 1 - i;
            }
        }
    }

    std::size_t size() const noexcept { return needle_.size(); }

    // The first match at or after `from`, or npos.
    std::size_t find(std::string_view text, std::size_t from) const noexcept {
        const std::size_t last = needle_.size() - 1;
        if (from == 0 && !holds_last_byte(text)) {
            return std::string_view::npos;  // most texts hold no name at all: a quick no
        }
        for (std::size_t at = from; at + needle_.size() <= text.size();) {
            const char end_byte = text[at + last];
            if (lower(end_byte) == needle_[last] && matches_at(text, at)) {
                return at;
            }
            at += shifts_[static_cast<unsigned char>(end_byte)];
        }
        return std::string_view::npos;
    }

  private:
    // Whether the needle's last byte, in either case, occurs in `text` (a byte search that the
    // library does many bytes at a time).
    bool holds_last_byte(std::string_view text) const noexcept {
        const char c = needle_.back();
        if (text.find(c) != std::string_view::npos) {
            return true;
        }
        return c >= 'a' && c <= 'z' &&
               text.find(static_cast<char>(c - 'a' + 'A')) != std::string_view::npos;
    }

    bool matches_at(std::string_view text, std::size_t at) const noexcept {
        for (std::size_t i = 0; i + 1 < needle_.size(); ++i) {
            if (lower(text[at + i]) != needle_[i]) {
                return false;
            }
        }
        return true;
    }

    std::string needle_;
    std::array<std::size_t, 256> shifts_{};
};

// One replacement pass over `text` into `out`; false (and `out` unused) when nothing matched.
bool replace_pass(std::string_view text, const FoldedSearch& search, std::string_view token,
                  bool whole_word, std::string& out) {
    out.clear();
    std::size_t copied = 0;
    bool replaced = false;
    for (std::size_t match = search.find(text, 0); match != std::string_view::npos;) {
        const std::size_t end = match + search.size();
        const bool accepted = !whole_word || ((match == 0 || !is_word_byte(text[match - 1])) &&
                                              (end == text.size() || !is_word_byte(text[end])));
        if (!accepted) {
            // One character on; a stray byte counts as one.
            const utf8::Sequence sequence = utf8::sequence_at(text, match);
            match = search.find(text, match + (sequence.valid ? sequence.length : 1));
            continue;
        }
        if (!replaced) {
            out.reserve(text.size());
            replaced = true;
        }
        out.append(text.substr(copied, match - copied));
        out.append(token);
        copied = end;
        match = search.find(text, end);
    }
    if (replaced) {
        out.append(text.substr(copied));
    }
    return replaced;
}

}  // namespace

std::string replace_ignoring_case(std::string_view text, std::string_view needle,
                                  std::string_view token, bool whole_word) {
    std::string out;
    if (needle.empty() || !replace_pass(text, FoldedSearch(needle), token, whole_word, out)) {
        out = text;
    }
    return out;
}

std::string redact(const Redactor& redactor, std::string_view text) {
    // `current` is what the stages so far made of `text`; a stage that replaces something
    // writes into `scratch`, which then takes its place.
    std::string_view current = text;
    std::string held;
    std::string scratch;
    const auto take = [&](bool replaced) {
        if (replaced) {
            held.swap(scratch);
            current = held;
        }
    };
    take(media_paths_pass(current, scratch));
    take(emails_pass(current, scratch));
    for (const std::string& form : redactor.profile_forms()) {
        if (!form.empty()) {
            take(replace_pass(current, FoldedSearch(form), profile_token, false, scratch));
        }
    }
    for (const NameRule& rule : redactor.name_rules()) {
        if (!rule.name.empty()) {
            take(replace_pass(current, FoldedSearch(rule.name), rule.token, true, scratch));
        }
    }
    return std::string(current);
}

}  // namespace nurvo::crash
