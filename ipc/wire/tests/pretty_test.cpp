// The command line's pretty output: every response kind and the device list against Python's
// json.dumps(indent=2, ensure_ascii=False), the layout removed giving the compact text, and the
// layout of the nested values.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/library/listing_json.h"
#include "core/testing/python.h"
#include "core/testing/temp_dir.h"
#include "ipc/wire/device_records.h"
#include "ipc/wire/response.h"
#include "ipc/wire/tests/samples.h"
#include "ipc/wire/tests/wire_testing.h"

namespace nurvo::ipc {
namespace {

// Removes every line break with the indentation after it, and the space after each key's
// colon; text inside strings is left alone.
std::string without_layout(std::string_view pretty) {
    std::string compact;
    // in_string records whether the scan is inside a quoted string, so that newlines, spaces and
    // colons there are copied unchanged instead of being treated as layout.
    bool in_string = false;
    for (std::size_t index = 0; index < pretty.size(); ++index) {
        const char c = pretty[index];
        if (in_string) {
            compact += c;
            // A backslash copies the next character as well, so an escaped quote such as \" does
            // not end the string; in valid JSON a string never ends on a lone backslash, so index
            // stays in range.
            if (c == '\\') {
                compact += pretty[++index];
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        // Outside strings a newline and the run of spaces after it are the indentation, and both
        // are dropped: "{\n  \"kind\"" becomes "{\"kind\"".
        if (c == '\n') {
            while (index + 1 < pretty.size() && pretty[index + 1] == ' ') {
                ++index;
            }
            continue;
        }
        compact += c;
        if (c == '"') {
            in_string = true;
        } else if (c == ':' && index + 1 < pretty.size() && pretty[index + 1] == ' ') {
            ++index;
        }
    }
    return compact;
}

// A failed pretty write fails the current test and gives an empty string, so the caller's
// comparisons still run and report against that text.
std::string pretty(const Response& response) {
    auto text = response.to_json_pretty();
    EXPECT_TRUE(text.has_value());
    return text ? *text : std::string();
}

// Compact and pretty texts of the same values: every response sample, and device lists.
struct TextPair {
    // One JSON value with no line breaks, since the compact writer escapes every newline inside
    // strings.
    std::string compact;
    std::string pretty;
};

// Both the Python comparison and the layout removal use this one list, so every value checked
// against Python is also checked against its compact text.
std::vector<TextPair> corpus() {
    std::vector<TextPair> pairs;
    for (const auto& sample : testing::every_response()) {
        pairs.push_back({sample.text, pretty(sample.response)});
    }
    // Awkward values inside a status: floats, extremes, escapes.
    Status status = testing::sample_status();
    // Doubles with no short exact binary form and a tiny value, to check that the float text
    // matches Python's shortest round-trip form in the pretty output.
    status.buffered_seconds = 0.1;
    status.recording_seconds = 1e-7;
    // The largest u64 and the smallest i64, the extremes those members can carry.
    status.buffer_bytes = UINT64_MAX;
    status.detected->hwnd = INT64_MIN;
    status.audio = {"", "tab\there", "\x1f\x7f", "𝄞 \u2028"};
    // With no hotkeys the status also covers an empty array, which stays [] on one line.
    status.hotkeys.clear();
    const Response odd{status};
    // These values have no sample text, so the compact side comes from to_json itself.
    pairs.push_back({*odd.to_json(), pretty(odd)});
    // A very large double and a whole-valued double, the cases where a float's text can take an
    // exponent or a trailing .0.
    status.buffered_seconds = 1e300;
    status.recording_seconds = 60.0;
    const Response large{status};
    pairs.push_back({*large.to_json(), pretty(large)});

    // A listing alone, as the command line prints it, and inside an answer: full, with awkward
    // values, and empty.
    library::Listing listing = testing::sample_listing();
    library::LibraryClip clip = testing::sample_library_clip();
    // id and file_name share one string holding a newline, quotes, a backslash, a control
    // character and non-ASCII text, so both writers' escaping is compared.
    clip.id = clip.file_name = "line\nbreak \"q\" \\ \x1f é 🎮.mp4";
    clip.kind = library::ClipKind::session;
    clip.game.reset();
    clip.thumb = "0123456789abcdef";
    clip.fps = 29.97f;
    clip.markers.clear();
    clip.collections.clear();
    listing.clips.push_back(clip);
    // A second copy with infinite fps puts a non-finite float into both the compact and the pretty
    // form.
    clip.fps = std::numeric_limits<float>::infinity();
    listing.clips.push_back(clip);
    // A second collection and a scan with an error text and an error list fill in the parts the
    // sample listing leaves empty or short.
    listing.collections.push_back(library::Collection{"c2", "", {}, -1, 0});
    listing.scan.error = "access denied";
    listing.scan.errors = {"a", "b"};
    // The sample listing, the awkward one, and a default listing with nothing in it.
    const library::Listing listings[] = {testing::sample_listing(), listing, library::Listing{}};
    for (const library::Listing& each : listings) {
        // Each listing gives two pairs: alone, written at column 0, and wrapped in a library
        // answer, written one level deeper.
        pairs.push_back({testing::compact(each), each.to_json_pretty()});
        const Response answer{Response::Library{each}};
        pairs.push_back({*answer.to_json(), pretty(answer)});
    }

    const std::vector<std::vector<AudioDevice>> device_lists = {
        {}, {testing::sample_device()}, {testing::sample_device(), AudioDevice{}}};
    for (const auto& devices : device_lists) {
        // The compact array is joined by hand: a size above 1 means something follows "[", so a
        // comma goes before the next device, giving "[a,b]" for two devices.
        std::string compact = "[";
        for (const AudioDevice& device : devices) {
            if (compact.size() > 1) {
                compact += ',';
            }
            compact += testing::compact(device);
        }
        pairs.push_back({compact + "]", audio_devices_to_json_pretty(devices)});
    }
    return pairs;
}

// Compact texts are written one per line, while pretty texts contain newlines and so are separated
// by NUL characters; the script gets the mode "tree" and both files.
TEST(WirePretty, SameTextAsPythonIndentTwo) {
    nurvo::testing::TempDir folder;
    std::string compact_texts;
    std::string pretty_texts;
    const auto pairs = corpus();
    for (const TextPair& pair : pairs) {
        compact_texts += pair.compact + '\n';
        pretty_texts += pair.pretty + '\0';
    }
    nurvo::testing::write_file(folder / "compact.txt", compact_texts);
    nurvo::testing::write_file(folder / "pretty.txt", pretty_texts);
    const auto script = nurvo::testing::source_dir() / "core/json/tests/json_oracle.py";
    const auto python = nurvo::testing::run_python(
        script, {"tree", (folder / "compact.txt").string(), (folder / "pretty.txt").string()});
    // No Python means the comparison cannot be made, so the test is skipped rather than failed.
    if (!python) {
        GTEST_SKIP() << "python3 is not available here";
    }
    EXPECT_EQ(python->exit_code, 0) << python->output;
    // The count in the script's answer must equal the number of pairs, so a pair it silently
    // dropped would still fail.
    EXPECT_EQ(python->output, "ok " + std::to_string(pairs.size()) + "\n");
}

TEST(WirePretty, RemovingTheLayoutGivesTheCompactText) {
    for (const TextPair& pair : corpus()) {
        EXPECT_EQ(without_layout(pair.pretty), pair.compact);
        // Like json.dumps, the pretty writer adds no final newline.
        EXPECT_NE(pair.pretty.back(), '\n');
    }
}

TEST(WirePretty, Layout) {
    // Exact texts for the smallest answers: only the kind, an empty array kept as [], and an
    // absent clip written as null.
    EXPECT_EQ(pretty(Response{Response::Ok{}}), "{\n  \"kind\": \"ok\"\n}");
    EXPECT_EQ(pretty(Response{Response::Clips{}}), "{\n  \"kind\": \"clips\",\n  \"clips\": []\n}");
    EXPECT_EQ(pretty(Response{Response::Recording{}}),
              "{\n  \"kind\": \"recording\",\n  \"clip\": null\n}");
    // The newline and the quotes are escaped, but é stays as it is, as json.dumps does with
    // ensure_ascii=False.
    EXPECT_EQ(pretty(Response{Response::Error{"two\nlines \"quoted\" café"}}),
              "{\n  \"kind\": \"error\",\n  \"message\": \"two\\nlines \\\"quoted\\\" café\"\n}");

    Status status = testing::sample_status();
    status.detected.reset();
    status.recording_seconds.reset();
    std::string text = pretty(Response{status});
    // Each search includes the leading newline and two-space indent and the trailing comma, so it
    // checks the depth and that the member is not the last one.
    EXPECT_NE(text.find("\n  \"detected\": null,\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n  \"recording_seconds\": null,\n"), std::string::npos) << text;
    // Each hotkey is an array nested in hotkeys: the inner arrays start at four spaces and their
    // items at six.
    EXPECT_NE(text.find("\n  \"hotkeys\": [\n    [\n      \"save_clip\",\n      \"Alt+F10\",\n"
                        "      true\n    ],\n    [\n      \"toggle_recording\",\n"),
              std::string::npos)
        << text;
    // A NaN is written as null, the same as an absent value.
    status.recording_seconds = std::nan("");
    text = pretty(Response{status});
    EXPECT_NE(text.find("\n  \"recording_seconds\": null,\n"), std::string::npos) << text;

    // A listing alone starts at column 0 with its members at two spaces; inside a library
    // answer its members stand one level deeper.
    const library::Listing listing = testing::sample_listing();
    // A listing written alone has its members at two spaces and each clip's members at six.
    text = listing.to_json_pretty();
    EXPECT_TRUE(
        text.starts_with("{\n  \"dir\": \"D:\\\\Clips\",\n  \"clips\": [\n    {\n"
                         "      \"id\": "))
        << text;
    EXPECT_NE(text.find("\n      \"markers\": [\n        1500,\n        62000\n      ]\n    }\n"
                        "  ],\n  \"collections\": ["),
              std::string::npos)
        << text;
    EXPECT_NE(
        text.find("\n      \"clips\": [\n        \"Nurvo 2026-03-07 21-05-09 Elden Ring.mp4\"\n"
                  "      ],\n"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("\n    \"unreadable_names\": [],\n"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("\n    \"took_ms\": 12\n  }\n}")) << text;
    // The same listing inside a library answer moves every line down one level, so markers go from
    // six spaces to eight.
    text = pretty(Response{Response::Library{listing}});
    EXPECT_TRUE(text.starts_with("{\n  \"kind\": \"library\",\n  \"listing\": {\n    \"dir\": "))
        << text;
    EXPECT_NE(text.find("\n        \"markers\": [\n          1500,\n          62000\n        ]"),
              std::string::npos)
        << text;
    EXPECT_TRUE(text.ends_with("\n      \"took_ms\": 12\n    }\n  }\n}")) << text;
    // The clip kind keeps its compact text; a non-finite fps is null.
    library::Listing odd;
    odd.clips.push_back(testing::sample_library_clip());
    odd.clips.back().kind = library::ClipKind::other;
    odd.clips.back().fps = std::nanf("");
    text = odd.to_json_pretty();
    EXPECT_NE(text.find("\n      \"kind\": \"other\",\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n      \"fps\": null,\n"), std::string::npos) << text;
}

TEST(WirePretty, AudioDeviceList) {
    // An empty device list is written as [] with no line breaks.
    EXPECT_EQ(audio_devices_to_json_pretty({}), "[]");
    // Escaped quotes and non-ASCII characters in device names, at their exact depth.
    const AudioDevice devices[] = {{"id-1", "Mic \"A\"", true, false},
                                   {"id-2", "Ærø", false, true}};
    EXPECT_EQ(audio_devices_to_json_pretty(devices),
              "[\n"
              "  {\n"
              "    \"id\": \"id-1\",\n"
              "    \"name\": \"Mic \\\"A\\\"\",\n"
              "    \"is_default\": true,\n"
              "    \"is_default_communications\": false\n"
              "  },\n"
              "  {\n"
              "    \"id\": \"id-2\",\n"
              "    \"name\": \"Ærø\",\n"
              "    \"is_default\": false,\n"
              "    \"is_default_communications\": true\n"
              "  }\n"
              "]");
}

}  // namespace
}  // namespace nurvo::ipc
