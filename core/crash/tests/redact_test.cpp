/*
 * Tests the redaction filter against the plain reference form and an outside script. A table of
 * inputs runs through both redact and plain::redact, and further tests check the profile forms and
 * name rules a Redactor derives from its values. Others check replace_ignoring_case's
 * non-overlapping matches, and compare redact_media_paths with the plain form on one very long
 * line. Finally, 3000 generated lines must equal a Python script's output for four sets of values,
 * a check skipped where python3 cannot run.
 */
#include "core/crash/redact.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/crash/tests/plain_redact.h"
#include "core/testing/python.h"
#include "core/testing/temp_dir.h"

namespace nurvo::crash {
namespace {

// Profile folder, user name and computer name together, so the profile, "<user>" and "<pc>" rules
// all apply.
const Redactor ann = Redactor::from_values("C:\\Users\\Name", "Name", "DESKTOP-42");

struct Case {
    const char* effect;
    Redactor redactor;
    std::string input;
    std::string expected;
};

TEST(Redact, EachRuleHasItsEffect) {
    // With no values set, only the media-path and e-mail passes can change the text.
    const Redactor none;
    // Each case names the effect it proves, covering paths, e-mail addresses, the profile folder,
    // user and computer names, and the order of these passes.
    const std::vector<Case> cases{
        {"a full path with spaces to an upper-case .MP4 becomes a token; the duration stays", none,
         "saved C:\\Users\\Ann Lee\\My Clips\\Game 2024-01-02.MP4 (30 s)",
         "saved <path>.mp4 (30 s)"},
        {"a bare file name stays", none, "saved clip.mp4 ok", "saved clip.mp4 ok"},
        {"a path after a double quote goes from its drive letter", none,
         "open \"D:\\clips\\a b.mkv\" now", "open \"<path>.mkv\" now"},
        {"a UNC path becomes a token", none, "at \\\\server\\share\\file.mkv", "at <path>.mkv"},
        {"doubled backslashes (JSON) go from the drive letter", none,
         "{\"p\":\"C:\\\\clips\\\\a.mp4\"}", "{\"p\":\"<path>.mp4\"}"},
        {"a path after '=' goes from its slash", none, "file=/home/a/b.ogg", "file=<path>.ogg"},
        {"a path after a blank, a tab or '(' goes from its slash", none,
         "x /tmp/a.png\t/b/c.jpg (/d/e.gif)", "x <path>.png\t<path>.jpg (<path>.gif)"},
        {"a path from '~' and a separator", none, "see ~/clips/a.webm and ~\\b\\c.wav",
         "see <path>.webm and <path>.wav"},
        {"a web address stays", none, "get https://example.com/v/a.mp4",
         "get https://example.com/v/a.mp4"},
        {"an extension followed by a letter or digit is no media name", none,
         "C:\\a\\b.mp4x C:\\a\\b.mp45", "C:\\a\\b.mp4x C:\\a\\b.mp45"},
        {"an extension followed by '_' is one", none, "C:\\a\\a.mp4_1", "<path>.mp4_1"},
        {".part after the media name stays", none, "C:\\a\\b.mp4.part", "<path>.mp4.part"},
        {"a path that began before an accepted one is not taken twice", none, "C:\\a\\x.mp4 y.mp4",
         "<path>.mp4 y.mp4"},
        {"an address before a full stop loses no stop", none, "write to ann@example.com.",
         "write to <email>."},
        {"an address without a dot in its domain stays", none, "x@localhost", "x@localhost"},
        {"an at sign with nothing before it stays", none, "@nobody.com", "@nobody.com"},
        {"a domain beginning with a dot stays", none, "a@.b.c", "a@.b.c"},
        {"the profile folder in lower case", ann, "c:\\users\\name\\x", "~\\x"},
        {"the profile folder with slashes", ann, "C:/Users/Name/x", "~/x"},
        {"the profile folder with doubled backslashes", ann, "C:\\\\Users\\\\Name\\\\x", "~\\\\x"},
        {"the profile folder before AppData", ann, "C:\\Users\\Name\\AppData\\Local",
         "~\\AppData\\Local"},
        {"the user name before an apostrophe", ann, "Name's", "<user>'s"},
        {"a longer word starting with the name stays", ann, "Names", "Names"},
        {"the name followed by '_' stays", ann, "Name_x", "Name_x"},
        {"the name in capitals", ann, "NAME", "<user>"},
        {"the computer name", ann, "on desktop-42.", "on <pc>."},
        {"a name touching a non-ASCII letter stays", ann, "éName", "éName"},
        {"a media path under the profile is a path, not '~'", ann, "C:\\Users\\Name\\Videos\\a.mp4",
         "<path>.mp4"},
        {"an address inside a media path goes with the path", none, "C:\\x\\ann@example.com.mp4",
         "<path>.mp4"},
        {"names of one or two characters stay", Redactor::from_values(std::nullopt, "Al", "PC"),
         "Al on PC", "Al on PC"},
        {"a bare drive gives no profile forms", Redactor::from_values("C:\\", "-", "-"), "C:\\x",
         "C:\\x"},
    };
    for (const Case& c : cases) {
        // Both forms must give the same expected text, so the plain form stays a working check on
        // the real one.
        EXPECT_EQ(redact(c.redactor, c.input), c.expected) << c.effect;
        EXPECT_EQ(plain::redact(c.redactor, c.input), c.expected) << "(plain) " << c.effect;
    }
}

TEST(Redactor, ProfileFormsAndNames) {
    struct FormsCase {
        const char* effect;
        std::optional<std::string> profile;
        std::vector<std::string> forms;
    };
    // Longest form first: doubled backslashes, then the folder as given, then with slashes, then
    // with single backslashes. A trailing separator is trimmed, and a form equal to the one just
    // before it is dropped, as "/home/ann" shows.
    const std::vector<FormsCase> cases{
        {"four forms, longest first, equal lengths in order",
         "C:\\Users\\Name",
         {"C:\\\\Users\\\\Name", "C:\\Users\\Name", "C:/Users/Name", "C:\\Users\\Name"}},
        {"a form equal to the one before it is dropped",
         "/home/ann/",
         {"\\\\home\\\\ann", "/home/ann", "\\home\\ann"}},
        {"a bare drive gives none", "C:", {}},
        {"a bare drive with its backslash gives none", "C:\\", {}},
        {"no folder gives none", std::nullopt, {}},
    };
    for (const FormsCase& c : cases) {
        EXPECT_EQ(Redactor::from_values(c.profile, std::nullopt, std::nullopt).profile_forms(),
                  c.forms)
            << c.effect;
    }
    // Names are trimmed of blanks and tabs; the user name maps to "<user>" and the computer name
    // to "<pc>".
    EXPECT_EQ(Redactor::from_values(std::nullopt, " ann ", "bob\t").name_rules(),
              (std::vector<NameRule>{{"ann", "<user>"}, {"bob", "<pc>"}}));
    // Length is counted in characters, not bytes: two-character names give no rule, while the
    // three-character name gives one.
    EXPECT_EQ(Redactor::from_values(std::nullopt, "éé", "日本").name_rules(),
              std::vector<NameRule>{})
        << "two characters of several bytes each are still two";
    EXPECT_EQ(Redactor::from_values(std::nullopt, std::nullopt, "日本語").name_rules().size(), 1U);
}

TEST(ReplaceIgnoringCase, MatchesNeverOverlapAndTokensAreNotSearchedAgain) {
    // Tokens are not searched again, and matches never overlap.
    EXPECT_EQ(replace_ignoring_case("aaaa", "aa", "a", false), "aa");
    EXPECT_EQ(replace_ignoring_case("abc", "", "x", false), "abc");
    EXPECT_EQ(replace_ignoring_case("xAnnx ann", "ann", "<user>", true), "xAnnx <user>");
    EXPECT_EQ(replace_ignoring_case("ÄNN änn", "änn", "t", false), "ÄNN t")
        << "non-ASCII letters match exactly";
}

TEST(Redact, LongLinesAreHandledInOnePass) {
    // The leftward scan would revisit the whole line for every media name; the result must not
    // change with the faster form.
    std::string line = "C:\\x\\";
    // Four media names per repeat, 2000 times, give a line of about 60 KB that starts under a
    // drive-letter folder.
    for (int i = 0; i < 2000; ++i) {
        line += "a.mp4 b\\\\c.ts ~/d.png /e.jpg ";
    }
    EXPECT_EQ(redact_media_paths(line), plain::redact_media_paths(line));
}

// Splits at each line feed, keeping an empty last piece when the text ends with one.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (true) {
        const std::size_t end = text.find('\n', from);
        lines.push_back(text.substr(from, end - from));
        if (end == std::string::npos) {
            return lines;
        }
        from = end + 1;
    }
}

TEST(Redact, AgreesWithAnIndependentTranscription) {
    const std::filesystem::path script =
        std::filesystem::path(NURVO_SOURCE_DIR) / "core/crash/tests/redact_reference.py";
    const testing::TempDir folder;
    const std::filesystem::path input = folder.path() / "lines.txt";
    const std::filesystem::path expected = folder.path() / "expected.txt";
    // A missing result means python3 could not be started, and the test is skipped; a script that
    // did start must exit with 0.
    auto generated = testing::run_python(script, {"generate", "7", "3000", input.string()});
    if (!generated) {
        GTEST_SKIP() << "python3 cannot run here";
    }
    ASSERT_EQ(generated->exit_code, 0) << generated->output;
    const std::vector<std::string> lines = split_lines(testing::read_file(input));
    ASSERT_EQ(lines.size(), 3000U);

    struct Values {
        const char* profile;
        const char* user;
        const char* computer;
    };
    // "-" stands for an absent value. The four sets include a profile with a trailing backslash, a
    // Unix home folder and a bare drive, whose two-letter user gives no name rule.
    for (const Values values : {Values{"C:\\Users\\Ann Lee", "Ann", "DESKTOP-42"},
                                Values{"C:\\Users\\Ann\\", "ann", "desk"},
                                Values{"/home/ann", "-", "-"}, Values{"C:", "An", "-"}}) {
        auto ran =
            testing::run_python(script, {"redact", values.profile, values.user, values.computer,
                                         input.string(), expected.string()});
        ASSERT_TRUE(ran && ran->exit_code == 0) << (ran ? ran->output : "");
        const auto value = [](const char* text) -> std::optional<std::string> {
            return std::string_view(text) == "-" ? std::nullopt : std::optional<std::string>(text);
        };
        const Redactor redactor = Redactor::from_values(value(values.profile), value(values.user),
                                                        value(values.computer));
        const std::vector<std::string> wanted = split_lines(testing::read_file(expected));
        ASSERT_EQ(wanted.size(), lines.size());
        int changed = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string ours = redact(redactor, lines[i]);
            ASSERT_EQ(ours, wanted[i]) << "line " << i << ": " << lines[i];
            changed += ours != lines[i] ? 1 : 0;
        }
        // More than 1000 of the 3000 lines must change, so the generated input really reaches the
        // filter's rules.
        EXPECT_GT(changed, 1000) << "the generated lines exercise the filter";
    }
}

}  // namespace
}  // namespace nurvo::crash
