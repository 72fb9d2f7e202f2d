// Reading release manifests and versions.
#include "shell/updates/manifest.h"

#include <gtest/gtest.h>

#include "shell/updates/version.h"

namespace nurvo::updates {
namespace {

// Tests version parsing and manifest reading against tables of inputs with known outcomes, and
// each failed case names the input that broke it. A version must be exactly three decimal parts
// with no leading zero, sign, prefix or trailing space. A first part of 999999999 is kept and
// 1000000000 is refused, and versions order part by part. A manifest yields the entry for the
// asked platform and ignores unknown keys. It is refused when a field repeats or is missing, has
// the wrong type, points at plain http, or passes a size limit, and only the start of the refusal
// message is checked.
TEST(ReleaseVersion, ThreeDecimalPartsComparedAsATuple) {
    struct Case {
        std::string text;
        std::optional<Version> version;
    } cases[] = {
        {"1.2.0", Version{1, 2, 0}},
        {"0.0.0", Version{0, 0, 0}},
        {"10.20.300", Version{10, 20, 300}},
        {"999999999.0.1", Version{999999999, 0, 1}},
        {"1.2", std::nullopt},
        {"1.2.0.0", std::nullopt},
        {"01.2.0", std::nullopt},
        {"1.-2.0", std::nullopt},
        {"v1.2.0", std::nullopt},
        {"1.2.0 ", std::nullopt},
        {"", std::nullopt},
        {"1..0", std::nullopt},
        {"1000000000.0.0", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_version(c.text), c.version) << c.text;
    }
    EXPECT_LT(*parse_version("1.1.0"), *parse_version("1.1.1"));
    // 1.9.9 ranking below 1.10.0 shows that parts compare as numbers; compared as text, "9" would
    // sort after "1".
    EXPECT_LT(*parse_version("1.9.9"), *parse_version("1.10.0"));
    EXPECT_LT(*parse_version("1.1.0"), *parse_version("2.0.0"));
}

// The manifest has an unknown top-level key "extra" and two platform entries, and the Linux entry
// has a "size" that the four-field Release has no place for, so reading it succeeds only if such
// keys are skipped.
constexpr std::string_view good =
    R"({"version":"1.2.0","notes":"fixes","extra":[1,2],"platforms":{)"
    R"("windows-x86_64":{"url":"https://u.test/w.exe","signature":"c2ln"},)"
    R"("linux-x86_64":{"url":"https://u.test/nurvo","signature":"bGlu","size":5}}})";

TEST(ReleaseManifest, PicksThePlatformsEntryAndIgnoresUnknownKeys) {
    const auto manifest = read_manifest(good, "linux-x86_64");
    ASSERT_TRUE(manifest) << manifest.error().message;
    EXPECT_EQ(manifest->version, "1.2.0");
    ASSERT_TRUE(manifest->release);
    EXPECT_EQ(*manifest->release, (Release{"1.2.0", "fixes", "https://u.test/nurvo", "bGlu"}));
    // A platform missing from "platforms" is not an error: the manifest still reads, with no
    // release for that platform.
    const auto other = read_manifest(good, "mac-arm64");
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->release);
    // A null "notes" reads as absent notes, while the integer notes in the refusal cases below is
    // a type error.
    const auto no_notes =
        read_manifest(R"({"version":"1.2.0","notes":null,"platforms":{}})", "linux-x86_64");
    ASSERT_TRUE(no_notes);
    EXPECT_FALSE(no_notes->notes);
}

TEST(ReleaseManifest, RefusesWhatItCannotTrust) {
    struct Case {
        std::string text;
        std::string error_start;
    } cases[] = {
        {R"({"version":"1.2.0","version":"9.0.0","platforms":{}})", "duplicate field `version`"},
        {R"({"version":"1.2.0","platforms":{"linux-x86_64":{"url":"https://a/x","url":"https://b/x","signature":"s"}}})",
         "duplicate field `url`"},
        {R"({"version":"1.2.0","platforms":{"linux-x86_64":{"url":"http://a/x","signature":"s"}}})",
         "the update's address is not https: http://a/x"},
        {R"({"version":"1.2","platforms":{}})", "the update manifest's version is not X.Y.Z: 1.2"},
        {R"({"version":1,"platforms":{}})", "invalid type: integer `1`"},
        {R"({"version":"1.2.0"})", "missing field `platforms`"},
        {R"({"version":"1.2.0","platforms":{"linux-x86_64":{"url":"https://a/x"}}})",
         "missing field `signature`"},
        {R"({"version":"1.2.0","notes":5,"platforms":{}})", "invalid type: integer `5`"},
        {R"([1])", "invalid type: sequence"},
        {"{", ""},
        {std::string(max_manifest_bytes + 1, ' '), "the update manifest is too large"},
        {R"({"version":"1.2.0","platforms":{"linux-x86_64":{"url":"https://a/x","signature":")" +
             std::string(4097, 'A') + R"("}}})",
         "the update's signature is too long"},
    };
    // The truncated "{" case has an empty expected start, so any refusal message passes for it.
    for (const auto& c : cases) {
        const auto manifest = read_manifest(c.text, "linux-x86_64");
        // The failure note shows at most 80 characters, because the oversized and long-signature
        // inputs run to thousands of characters.
        ASSERT_FALSE(manifest) << c.text.substr(0, 80);
        EXPECT_TRUE(manifest.error().message.starts_with(c.error_start))
            << manifest.error().message;
    }
}

}  // namespace
}  // namespace nurvo::updates
