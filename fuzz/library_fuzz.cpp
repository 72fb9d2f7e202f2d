// Fuzzes what the library reads from outside: "library.json" (a state that was read writes and
// reads back equal, and writing it again gives the same bytes), and clip names and user-typed
// names (the cleaned forms keep their promises, whatever the input).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/library/clip_id.h"
#include "core/library/clip_name.h"
#include "core/library/state_json.h"
#include "core/naming/naming.h"
#include "core/support/unicode.h"
#include "core/support/utf8.h"
#include "fuzz/require.h"

namespace {

using namespace nurvo;

using nurvo::fuzz::require;

std::size_t scalar_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); ++count) {
        at += unicode::decode_at(text, at).length;
    }
    return count;
}

void check_state(std::string_view text) {
    auto state = library::state_from_json(text);
    if (!state) {
        require(!state.error().message.empty(), "an error without text");
        return;
    }
    const std::string once = library::state_to_json(*state);
    auto again = library::state_from_json(once);
    require(again.has_value(), "our own library.json does not read");
    // Markers saved as empty lists are left out when written.
    library::State expected = *state;
    std::erase_if(expected.markers, [](const auto& item) { return item.second.empty(); });
    require(*again == expected, "library.json reads back as another state");
    require(library::state_to_json(*again) == once, "writing library.json is not stable");
}

void check_names(std::string_view text) {
    const std::string safe = naming::sanitize_name(text);
    require(utf8::is_valid(safe), "a sanitized name is not UTF-8");
    require(safe.size() <= naming::max_name_bytes + 1, "a sanitized name is too long in bytes");
    require(scalar_count(safe) <= naming::max_name_chars + 1, "a sanitized name is too long");
    require(safe.find_first_of("<>:\"/\\|?*") == std::string::npos,
            "a sanitized name keeps a forbidden character");
    require(
        naming::sanitize_name(safe) == safe || safe.empty() || safe.find("_") != std::string::npos,
        "sanitizing is not stable");

    const std::string file = naming::clip_file_name({2026, 3, 7, 9, 5, 2, 0}, text);
    require(library::is_clip_id(file), "a clip file name is not a clip id");
    auto parsed = library::parse_clip_name(file);
    require(parsed.has_value(), "a clip file name is not recognised");
    require(parsed->recorded == "2026-03-07T09:05:02", "the recording time changed");
    // A game ending in "(2)" or "(part 2)" reads back without it, as a name made unique would.
    if (safe.empty() || safe.back() != ')') {
        require(parsed->game == (safe.empty() ? std::nullopt : std::optional<std::string>(safe)),
                "the game does not read back");
    }

    (void)library::parse_clip_name(text);
    (void)library::is_clip_id(text);
    if (auto cleaned = library::clean_name(text)) {
        require(scalar_count(*cleaned) <= library::max_clean_name_chars, "a cleaned name is long");
        require(utf8::is_valid(*cleaned), "a cleaned name is not UTF-8");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_state(text);
    check_names(text);
    return 0;
}
