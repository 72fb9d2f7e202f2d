/*
 * Builds the Discord activity payload from ActivityContent. Texts are trimmed and then cut to
 * max_text_scalars Unicode scalars. With an icon key, the game icon is the large image and the
 * program's art the small one; without one, the program's art is large. large_text is added only
 * when it keeps at least two scalars.
 */
#include "shell/discord/activity.h"

#include <vector>

#include "core/support/unicode.h"
#include "core/support/white_space.h"
#include "shell/discord/json_build.h"

namespace nurvo::discord {
namespace {

// Trimming happens before cutting, so leading white space does not use up the limit.
std::string trimmed_and_cut(std::string_view text) {
    return std::string(unicode::prefix_of_scalars(unicode::trim(text), max_text_scalars));
}

std::size_t scalar_count(std::string_view text) {
    std::size_t count = 0;
    // The loop advances by each decoded length, so a two-byte "é" counts as one.
    for (std::size_t at = 0; at < text.size(); at += unicode::decode_at(text, at).length) {
        ++count;
    }
    return count;
}

json::Value string_value(std::string_view text) {
    return json::Value::string(std::string(text));
}

}  // namespace

std::string activity_details(std::string_view game_name) {
    // A blank name yields just "Clipping", since trimming removes the trailing space.
    return trimmed_and_cut("Clipping " + std::string(game_name));
}

json::Value activity_json(const ActivityContent& content, std::string_view download_page) {
    std::vector<json::Member> assets;
    if (content.icon_key) {
        assets.push_back(member("large_image", string_value(*content.icon_key)));
        assets.push_back(member("small_image", string_value(own_art_key)));
        assets.push_back(member("small_text", string_value("Nurvo")));
    } else {
        assets.push_back(member("large_image", string_value(own_art_key)));
    }
    // Discord refuses texts shorter than two characters.
    const std::string large_text = trimmed_and_cut(content.game_name);
    // A name like "X", or an empty one, leaves large_text out.
    if (scalar_count(large_text) >= 2) {
        assets.push_back(member("large_text", string_value(large_text)));
    }
    json::Value button = json::Value::object({member("label", string_value("Download Nurvo")),
                                              member("url", string_value(download_page))});
    std::vector<json::Value> buttons;
    buttons.push_back(std::move(button));
    return json::Value::object(
        {member("details", json::Value::string(activity_details(content.game_name))),
         member("timestamps",
                json::Value::object(
                    {member("start", json::Value::unsigned_integer(content.start_unix_seconds))})),
         member("assets", json::Value::object(std::move(assets))),
         member("buttons", json::Value::array(std::move(buttons)))});
}

}  // namespace nurvo::discord
