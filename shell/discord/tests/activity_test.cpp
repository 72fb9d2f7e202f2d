// The activity object: texts trimmed and cut by characters, assets with and without an icon.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json/writer.h"
#include "shell/discord/activity.h"

namespace nurvo::discord {
namespace {

// Serialises compactly with a fixed download URL, so tests can compare exact text, including
// member order.
std::string as_text(const ActivityContent& content) {
    std::string text;
    json::write(text, activity_json(content, "https://example.test/download"),
                json::Layout::compact);
    return text;
}

// Reparses the text so cases can check single members whatever their order.
nlohmann::json as_json(const ActivityContent& content) {
    return nlohmann::json::parse(as_text(content));
}

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

// Without an icon, the program's "nurvo" art is the large image and the game name is its hover
// text.
TEST(Activity, WithoutIconShowsTheProgramsArt) {
    EXPECT_EQ(as_text({"Celeste", std::nullopt, 1'700'000'123}),
              R"({"details":"Clipping Celeste","timestamps":{"start":1700000123},)"
              R"("assets":{"large_image":"nurvo","large_text":"Celeste"},)"
              R"("buttons":[{"label":"Download Nurvo","url":"https://example.test/download"}]})");
}

// With an icon, the game's icon becomes the large image and "nurvo" moves to the small image.
TEST(Activity, WithIconTheProgramsArtIsSmall) {
    EXPECT_EQ(
        as_text({"Celeste", "celeste_icon", 5}),
        R"({"details":"Clipping Celeste","timestamps":{"start":5},)"
        R"("assets":{"large_image":"celeste_icon","small_image":"nurvo","small_text":"Nurvo",)"
        R"("large_text":"Celeste"},)"
        R"("buttons":[{"label":"Download Nurvo","url":"https://example.test/download"}]})");
}

// Texts cut to 128 characters (Unicode scalar values), after trimming white space.
struct TextCase {
    const char* effect;
    std::string name;
    std::string details;
    std::optional<std::string> large_text;  // none: left out
};

TEST(Activity, TextsAreTrimmedAndCut) {
    const std::string name200 = repeat("a", 200);
    const std::string wide200 = repeat("\xF0\x9F\x8E\xAE", 200);  // U+1F3AE, four bytes each
    // "Clipping " takes 9 characters, so 119 characters of the name fill details to 128.
    // large_text is the name alone, cut at 128. Four-byte characters are counted as one each.
    const std::vector<TextCase> cases = {
        {"200 characters", name200, "Clipping " + repeat("a", 119), repeat("a", 128)},
        {"200 four-byte characters", wide200, "Clipping " + repeat("\xF0\x9F\x8E\xAE", 119),
         repeat("\xF0\x9F\x8E\xAE", 128)},
        {"one character", "X", "Clipping X", std::nullopt},
        {"one character after trimming", "\u3000 \xC3\xA9\t", "Clipping \u3000 \xC3\xA9",
         std::nullopt},
        {"two characters", "Ab", "Clipping Ab", "Ab"},
        {"white space around", "  Hades\u00A0", "Clipping   Hades", "Hades"},
        {"empty", "", "Clipping", std::nullopt},
    };
    // The expectations show details trimmed as a whole after joining, so only the name's trailing
    // white space (tab, U+00A0) goes. large_text is trimmed on both sides, including U+3000, and
    // is left out when fewer than two characters remain.
    for (const auto& c : cases) {
        // No icon and a start of 0 keep each check on the texts alone.
        const auto activity = as_json({c.name, std::nullopt, 0});
        EXPECT_EQ(activity["details"], c.details) << c.effect;
        if (c.large_text) {
            EXPECT_EQ(activity["assets"]["large_text"], *c.large_text) << c.effect;
        } else {
            // A dropped large_text means the member is left out, not written as an empty string.
            EXPECT_FALSE(activity["assets"].contains("large_text")) << c.effect;
        }
    }
}

}  // namespace
}  // namespace nurvo::discord
