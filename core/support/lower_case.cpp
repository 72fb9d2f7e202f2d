/*
 * Lower-cases UTF-8 text by Unicode rules. Pure ASCII takes a byte-wise path. Any other text is
 * decoded into scalars first. Each capital sigma is then checked against its neighbours for the
 * word-final form, and every other scalar is looked up in the full-mapping table before the simple
 * one. Every table is searched by binary search, so each must stay sorted by its first code point.
 */
#include "core/support/lower_case.h"

#include <algorithm>
#include <span>
#include <vector>

#include "core/support/lower_case_tables.h"
#include "core/support/unicode.h"

namespace nurvo::unicode {
namespace {

constexpr char32_t capital_sigma = U'\u03A3';
constexpr char32_t final_sigma = U'\u03C2';

// Relies on the ranges being sorted and not overlapping. upper_bound finds the first range that
// starts after scalar, so only the range before it can hold scalar. Example with {10-20},{30-40}:
// 35 lands after {30-40}, and 35 <= 40 is true; 25 lands after {10-20}, and 25 > 20 gives false.
bool in_ranges(std::span<const tables::Range> ranges, char32_t scalar) noexcept {
    const auto after = std::upper_bound(
        ranges.begin(), ranges.end(), scalar,
        [](char32_t value, const tables::Range& range) { return value < range.first; });
    return after != ranges.begin() && scalar <= std::prev(after)->last;
}

bool is_cased(char32_t scalar) noexcept {
    return in_ranges(tables::cased, scalar);
}

bool is_case_ignorable(char32_t scalar) noexcept {
    return in_ranges(tables::case_ignorable, scalar);
}

// Whether, skipping case-ignorable scalars, the first other scalar of `scalars` is cased.
template <class Iterator>
bool cased_after_ignorables(Iterator first, Iterator last) noexcept {
    const auto found = std::find_if_not(first, last, is_case_ignorable);
    return found != last && is_cased(*found);
}

// Final_Sigma: a cased letter (and case-ignorables) before, none after.
bool ends_a_word(const std::vector<char32_t>& scalars, std::size_t at) noexcept {
    // The reverse iterator made from position starts at the element before `at`, and the forward
    // search starts after it, so the sigma itself is in neither search.
    const auto position = scalars.begin() + static_cast<std::ptrdiff_t>(at);
    return cased_after_ignorables(std::make_reverse_iterator(position), scalars.rend()) &&
           !cased_after_ignorables(position + 1, scalars.end());
}

// Full mappings, from one scalar to several, are tried first because they take precedence. A
// scalar found in neither table is written back unchanged.
void append_lower(std::string& out, char32_t scalar) {
    const auto& full = tables::full_lower;
    const auto special = std::lower_bound(
        full.begin(), full.end(), scalar,
        [](const tables::FullMapping& mapping, char32_t value) { return mapping.from < value; });
    if (special != full.end() && special->from == scalar) {
        for (std::size_t i = 0; i < special->length; ++i) {
            append_utf8(out, special->to[i]);
        }
        return;
    }
    const auto& simple = tables::simple_lower;
    const auto mapped = std::lower_bound(
        simple.begin(), simple.end(), scalar,
        [](const tables::SimpleMapping& mapping, char32_t value) { return mapping.from < value; });
    append_utf8(out, mapped != simple.end() && mapped->from == scalar ? mapped->to : scalar);
}

}  // namespace

std::string to_lower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // With no byte at or above 0x80 the text is ASCII. Its only case change is A to Z, and no
    // sigma can occur.
    if (std::all_of(text.begin(), text.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::transform(text.begin(), text.end(), std::back_inserter(out), [](char c) {
            return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        });
        return out;
    }
    std::vector<char32_t> scalars;
    scalars.reserve(text.size());
    // Relies on decode_at returning a length of at least one; otherwise `at` would never advance.
    for (std::size_t at = 0; at < text.size();) {
        const Decoded decoded = decode_at(text, at);
        scalars.push_back(decoded.scalar);
        at += decoded.length;
    }
    for (std::size_t i = 0; i < scalars.size(); ++i) {
        // Needs the whole scalar vector, not only the output so far, because the rule also looks
        // at what follows.
        if (scalars[i] == capital_sigma && ends_a_word(scalars, i)) {
            append_utf8(out, final_sigma);
        } else {
            append_lower(out, scalars[i]);
        }
    }
    return out;
}

}  // namespace nurvo::unicode
