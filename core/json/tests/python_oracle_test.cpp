// Random value trees written by our writers against Python's json.dumps, floats included.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <set>
#include <string>

#include "core/json/parse.h"
#include "core/json/writer.h"
#include "core/testing/python.h"
#include "core/testing/temp_dir.h"

namespace nurvo::json {
namespace {

class RandomTree {
  public:
    explicit RandomTree(std::uint32_t seed) : engine_(seed) {}

    Value next(int depth = 0) {
        const std::uint32_t choice = below(depth < 4 ? 9 : 7);
        switch (choice) {
            case 0:
                return Value();
            case 1:
                return Value::boolean(below(2) == 1);
            case 2:
                return Value::unsigned_integer(below(2) == 0 ? below(100) : engine_());
            case 3:  // -0 is left out: Python reads it as the integer 0
                return Value::negative_integer(-1 - static_cast<std::int64_t>(engine_() >> 1));
            case 4:
                return Value::floating(floating());
            case 5:
            case 6:
                return Value::string(text());
            case 7: {
                std::vector<Value> items;
                for (std::uint32_t count = below(5); count > 0; --count) {
                    items.push_back(next(depth + 1));
                }
                return Value::array(std::move(items));
            }
            default: {
                std::vector<Member> members;
                std::set<std::string> keys;
                for (std::uint32_t count = below(5); count > 0; --count) {
                    std::string key = text();
                    if (keys.insert(key).second) {
                        members.push_back(Member{std::move(key), {}, next(depth + 1)});
                    }
                }
                return Value::object(std::move(members));
            }
        }
    }

  private:
    std::uint32_t below(std::uint32_t bound) {
        return std::uniform_int_distribution<std::uint32_t>(0, bound - 1)(engine_);
    }

    double floating() {
        static constexpr double special[] = {0.0,  -0.0,  1.0,    60.0, 0.1,    1e-4,
                                             1e-5, 1e15,  1e16,   1e17, 1e300,  5e-324,
                                             1.5,  -2.25, 123.45, 1e22, 2.5e-7, 9007199254740993.0};
        if (below(3) == 0) {
            return special[below(std::size(special))];
        }
        // Any finite double, by its bits.
        while (true) {
            const auto bits = (static_cast<std::uint64_t>(engine_()) << 32) | engine_();
            const double value = std::bit_cast<double>(bits);
            if (std::isfinite(value)) {
                return value;
            }
        }
    }

    std::string text() {
        static constexpr std::string_view pieces[] = {
            "a", "\"", "\\",          "/", "\x7f", "\n", "\x0b", std::string_view("\0", 1),
            "é", "😀",  "\xe2\x80\xa8"};
        std::string result;
        for (std::uint32_t count = below(6); count > 0; --count) {
            result.append(pieces[below(std::size(pieces))]);
        }
        return result;
    }

    std::mt19937 engine_;
};

TEST(JsonWriterProperties, OurTextsAreWhatPythonWritesAndReadBack) {
    nurvo::testing::TempDir folder;
    std::string compact_texts;
    std::string pretty_texts;
    RandomTree random(424242);
    constexpr int tree_count = 2000;
    for (int index = 0; index < tree_count; ++index) {
        const Value tree = random.next();
        std::string compact;
        std::string pretty;
        write(compact, tree, Layout::compact);
        write(pretty, tree, Layout::pretty);
        for (const std::string* text : {&compact, &pretty}) {
            auto back = parse(*text, Form::pipe);
            ASSERT_TRUE(back.has_value()) << back.error().message << "\n" << *text;
            ASSERT_EQ(*back, tree) << *text;
        }
        compact_texts += compact + '\n';
        pretty_texts += pretty + '\0';
    }
    nurvo::testing::write_file(folder / "compact.txt", compact_texts);
    nurvo::testing::write_file(folder / "pretty.txt", pretty_texts);
    const auto script = nurvo::testing::source_dir() / "core/json/tests/json_oracle.py";
    const auto python = nurvo::testing::run_python(
        script, {"tree", (folder / "compact.txt").string(), (folder / "pretty.txt").string()});
    if (!python) {
        GTEST_SKIP() << "python3 is not available here";
    }
    EXPECT_EQ(python->exit_code, 0) << python->output;
    EXPECT_EQ(python->output, "ok " + std::to_string(tree_count) + "\n");
}

}  // namespace
}  // namespace nurvo::json
