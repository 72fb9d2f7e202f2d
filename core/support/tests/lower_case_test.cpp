#include "core/support/lower_case.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/support/unicode.h"
#include "core/testing/python.h"
#include "core/testing/temp_dir.h"

namespace nurvo::unicode {
namespace {

TEST(LowerCase, Examples) {
    struct Case {
        std::string_view text;
        std::string_view lower;
    };
    const Case cases[] = {
        {"Hello WORLD 42", "hello world 42"},
        {"ÀÉÎÕÜ Ÿ", "àéîõü ÿ"},
        {"İstanbul", "i\u0307stanbul"},  // a full mapping: two scalar values
        {"ΟΔΟΣ", "οδος"},                // a sigma that ends a word
        {"ΣΑΣ ΣΑ", "σας σα"},
        {"Σ", "σ"},          // nothing cased before it
        {"ΑΣ.", "ας."},      // "." can be ignored, and nothing cased follows
        {"Α.Σ.Β", "α.σ.β"},  // a cased letter follows the ignorable "."
        {"ΑΣ1", "ας1"},
        {"ǅ Ω K Å", "ǆ ω k å"},  // title case, ohm, kelvin and angstrom signs
        {"ẞ ß", "ß ß"},
        {"ＡＢＣ 𐐀", "ａｂｃ 𐐨"},
        {"日本語 🎮", "日本語 🎮"},
        {"a\xFF"
         "B",
         "a\uFFFD"
         "b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(to_lower(c.text), c.lower) << c.text;
    }
}

// Every scalar value alone, and each next to a capital sigma, against Python's str.lower().
TEST(LowerCase, EqualsPythonForEveryScalarValue) {
    std::vector<std::string> texts;
    for (char32_t scalar = 0; scalar <= 0x10FFFF; ++scalar) {
        if ((scalar >= 0xD800 && scalar <= 0xDFFF) || scalar == U'\n') {
            continue;
        }
        std::string text;
        append_utf8(text, scalar);
        texts.push_back(text);
        if (scalar < 0x20000) {
            texts.push_back("A" + text + "\u03A3");
            texts.push_back("A\u03A3" + text);
        }
    }
    std::string joined;
    for (const std::string& text : texts) {
        joined += text;
        joined += '\n';
    }
    joined.pop_back();
    nurvo::testing::TempDir dir;
    nurvo::testing::write_file(dir / "in.txt", joined);
    const auto ran = nurvo::testing::run_python(
        nurvo::testing::source_dir() / "core/support/tests/python_lower.py",
        {(dir / "in.txt").string(), (dir / "out.txt").string()});
    if (!ran) {
        GTEST_SKIP() << "no python3 here";
    }
    ASSERT_EQ(ran->exit_code, 0) << ran->output;
    std::istringstream expected(nurvo::testing::read_file(dir / "out.txt"));
    std::string line;
    std::size_t compared = 0;
    int mismatches = 0;
    for (const std::string& text : texts) {
        ASSERT_TRUE(std::getline(expected, line));
        if (line == "?") {
            continue;
        }
        ++compared;
        if (to_lower(text) != line && ++mismatches <= 10) {
            ADD_FAILURE() << "lower-casing " << text << ": " << to_lower(text) << " vs " << line;
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(compared, 280'000U);
}

}  // namespace
}  // namespace nurvo::unicode
