// Random records: our compact and pretty texts against Python's json.dumps, and reading our
// output back.

#include <gtest/gtest.h>

#include <string>

#include "core/config/config.h"
#include "core/config/tests/random_config.h"
#include "core/json/parse.h"
#include "core/testing/python.h"
#include "core/testing/temp_dir.h"

namespace nurvo::config {
namespace {

constexpr std::uint32_t seed = 20240611;
constexpr int record_count = 1000;

// Each record is written compact and pretty, and each text is parsed in both json::Form values and
// read back: four round trips per record. The first mismatch stops the test and prints the text
// that failed.
TEST(SettingsJsonProperties, ReadingOurOutputGivesTheSameRecord) {
    testing::RandomConfig random(seed);
    for (int index = 0; index < record_count; ++index) {
        const Config config = random.next();
        std::string compact;
        std::string pretty;
        ASSERT_TRUE(config.to_json(compact));
        ASSERT_TRUE(config.to_json_pretty(pretty));
        for (json::Form form : {json::Form::pipe, json::Form::pages}) {
            for (const std::string* text : {&compact, &pretty}) {
                auto tree = json::parse(*text, form);
                ASSERT_TRUE(tree.has_value()) << tree.error().message << "\n" << *text;
                auto back = Config::from_json(*tree, form);
                ASSERT_TRUE(back.has_value()) << back.error().message << "\n" << *text;
                ASSERT_EQ(*back, config) << "record " << index << "\n" << *text;
            }
        }
    }
}

// The same seed as the test above gives the same records within one build, because RandomConfig
// draws only from a seeded std::mt19937.
TEST(SettingsJsonProperties, OurTextsAreWhatPythonWrites) {
    nurvo::testing::TempDir folder;
    std::string compact_texts;
    std::string pretty_texts;
    testing::RandomConfig random(seed);
    compact_texts.reserve(record_count * 1500);
    for (int index = 0; index < record_count; ++index) {
        const Config config = random.next();
        ASSERT_TRUE(config.to_json(compact_texts));
        // Compact records go one per line. This works because JSON text escapes control
        // characters, so a raw newline cannot occur inside a record.
        compact_texts += '\n';
        ASSERT_TRUE(config.to_json_pretty(pretty_texts));
        // Pretty texts span several lines, so a NUL byte separates them instead. Like a newline, a
        // NUL can only appear escaped inside JSON text.
        pretty_texts += '\0';
    }
    // A default-constructed Config is added as one extra record, which is why the script must
    // report record_count + 1, here 1001.
    ASSERT_TRUE(Config{}.to_json(compact_texts));
    compact_texts += '\n';
    ASSERT_TRUE(Config{}.to_json_pretty(pretty_texts));
    pretty_texts += '\0';
    nurvo::testing::write_file(folder / "compact.txt", compact_texts);
    nurvo::testing::write_file(folder / "pretty.txt", pretty_texts);

    const auto script = nurvo::testing::source_dir() / "core/json/tests/json_oracle.py";
    const auto python = nurvo::testing::run_python(
        script, {"settings", (folder / "compact.txt").string(), (folder / "pretty.txt").string()});
    // run_python gives no result when no interpreter can be started, and the test is then skipped
    // rather than failed.
    if (!python) {
        GTEST_SKIP() << "python3 is not available here";
    }
    EXPECT_EQ(python->exit_code, 0) << python->output;
    EXPECT_EQ(python->output, "ok " + std::to_string(record_count + 1) + "\n");
}

}  // namespace
}  // namespace nurvo::config
