// The real program against a test instance (the real dispatcher over a scripted platform),
// compared as exact standard output, standard error and exit code.
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/os/file.h"
#include "core/testing/python.h"
#include "core/testing/temp_dir.h"
#include "ipc/request_client.h"
#include "ipc/tests/pipe_test_support.h"
#include "shell/cli/tests/run_program.h"

namespace nurvo::cli {
namespace {

using testing::BackgroundProgram;
using testing::own_folder;
using testing::ProgramResult;
using testing::run_program;

// The built program, found next to the test binary under a name given at build time.
std::filesystem::path program() {
    return own_folder() / NURVO_PROGRAM_FROM_TEST;
}

// Changes this process's environment; programs started afterwards inherit it.
void set_variable(const char* name, const std::string& value) {
#ifdef _WIN32
    ::_putenv_s(name, value.c_str());
#else
    ::setenv(name, value.c_str(), 1);
#endif
}

// Every test gets its own instance process, started on a fresh pipe name and over an empty
// temporary data folder whose path is passed as its only argument.
class InstanceTest : public ::testing::Test {
  protected:
    // runtime_, name_ and data_ are initialised before this body, and the pipe name is set before
    // the instance starts, so the instance and every later program run inherit the same name.
    InstanceTest() {
        set_variable("NURVO_IPC_NAME", name_);
        instance_ = std::make_unique<BackgroundProgram>(
            own_folder() / NURVO_TEST_INSTANCE, std::vector<std::string>{data_.path().string()});
    }
    // Asks the instance to shut down and ignores the result, because an instance that has already
    // ended (as after the quit test) cannot answer.
    ~InstanceTest() override {
        if (instance_->started()) {
            (void)ipc::request(name_, ipc::Request{ipc::Request::Shutdown{}});
        }
    }

    // A started process does not mean the pipe is served yet, so SetUp pings every 20 ms; if 20
    // seconds pass, the ASSERT inside the loop leaves SetUp and the test fails.
    void SetUp() override {
        ASSERT_TRUE(instance_->started());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!ipc::request(name_, ipc::Request{ipc::Request::Ping{}})) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the instance did not start";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // The instance's own answer to `request`, laid out as the program prints it.
    std::string pretty_answer(const ipc::Request& request) {
        // Asks the instance directly for its answer, so the expected output is whatever the
        // instance says now rather than a fixed string.
        auto answer = ipc::request(name_, request);
        EXPECT_TRUE(answer.has_value());
        return answer ? *answer->to_json_pretty() + "\n" : std::string();
    }

    // The single-line JSON form, which Python re-lays independently of the program's own pretty
    // printer.
    std::string compact_answer(const ipc::Request& request) {
        auto answer = ipc::request(name_, request);
        EXPECT_TRUE(answer.has_value());
        return answer ? *answer->to_json() : std::string();
    }

    [[maybe_unused]] ipc::testing::PrivateRuntimeFolder runtime_;
    std::string name_ = ipc::testing::unique_pipe_name();
    nurvo::testing::TempDir data_;
    std::unique_ptr<BackgroundProgram> instance_;
};

// Status prints the same with and without --json. The Python oracle indents the compact answer by
// two with non-ASCII characters kept, and must produce the printed text byte for byte.
TEST_F(InstanceTest, StatusPrintsThePrettyFormOfTheCompactAnswer) {
    const ProgramResult plain = run_program(program(), {"status"});
    const ProgramResult json = run_program(program(), {"status", "--json"});
    EXPECT_EQ(plain.exit_code, 0) << plain.err;
    EXPECT_EQ(plain.err, "");
    EXPECT_EQ(json.out, plain.out);
    EXPECT_EQ(json.exit_code, 0);
    // Python lays out the compact answer as an independent oracle (its floats aside: "0.0").
    nurvo::testing::TempDir files;
    nurvo::testing::write_file(files / "compact.json",
                               compact_answer(ipc::Request{ipc::Request::Status{}}));
    nurvo::testing::write_file(files / "printed.json", plain.out);
    nurvo::testing::write_file(
        files / "check.py",
        "import json, sys\n"
        "compact = open(sys.argv[1], encoding='utf-8').read()\n"
        "printed = open(sys.argv[2], encoding='utf-8').read()\n"
        "expected = json.dumps(json.loads(compact), indent=2, ensure_ascii=False) + '\\n'\n"
        "print('same' if printed == expected else 'printed:\\n' + printed + 'expected:\\n' + "
        "expected)\n");
    // run_python returns nothing when no interpreter can be found; the test is then skipped rather
    // than failed.
    const auto checked = nurvo::testing::run_python(
        files / "check.py", {(files / "compact.json").string(), (files / "printed.json").string()});
    if (!checked) {
        GTEST_SKIP() << "no python3 here";
    }
    EXPECT_EQ(checked->output, "same\n");
}

// Each command's exit code follows the kind of its answer: against this instance every save case
// exits with 1, settings and ping with 0, and "+30" is sent the same as "30".
TEST_F(InstanceTest, TheRequestCommandsPrintTheAnswerAndExitByItsKind) {
    using R = ipc::Request;
    const struct {
        std::vector<std::string> arguments;
        R request;  // what the program should have sent, asked again here for its answer
        int exit_code;
    } cases[] = {
        {{"save", "30"}, R{R::SaveClip{30}}, 1}, {{"save", "+30"}, R{R::SaveClip{30}}, 1},
        {{"save", "abc"}, R{R::SaveClip{}}, 1},  {{"save"}, R{R::SaveClip{}}, 1},
        {{"settings"}, R{R::GetSettings{}}, 0},  {{"ping"}, R{R::Ping{}}, 0},
    };
    for (const auto& c : cases) {
        const ProgramResult result = run_program(program(), c.arguments);
        EXPECT_EQ(result.out, pretty_answer(c.request)) << c.arguments[0];
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exit_code, c.exit_code) << result.out;
    }
}

// Modification times are one second apart, starting an hour ago, so the listing runs newest first:
// the CJK name (i = 30), then clip 29 down to clip 01, while clip 00, the oldest, is the one
// counted as "and 1 more"; 1000 bytes print as 0.0 MB.
TEST_F(InstanceTest, LibraryShowsThirtyClipsPaddedByCharactersAndCountsTheRest) {
    // Thirty-one clip files, the CJK-named one the newest and "clip 00.mp4" the oldest; their
    // bytes are no MP4, so each is listed as unreadable with its size.
    const auto folder = data_ / "Videos";
    std::filesystem::create_directories(folder);
    const std::string cjk = "\u52D5\u753B\u30AF\u30EA\u30C3\u30D7 01.mp4";  // 13 scalar values
    const auto base = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    for (int i = 0; i <= 30; ++i) {
        const std::string name = i == 30 ? cjk : fmt::format("clip {:02}.mp4", i);
        // The UTF-8 name goes through path_from_utf8 so that the CJK characters make a correct
        // native path on Windows as well.
        const auto path = folder / os::path_from_utf8(name);
        nurvo::testing::write_file(path, std::string(1000, '\0'));
        std::filesystem::last_write_time(path, base + std::chrono::seconds(i));
    }

    const ProgramResult text = run_program(program(), {"library"});
    EXPECT_EQ(text.exit_code, 0) << text.err;
    EXPECT_EQ(text.err, "");
    const std::string clip_lines = text.out.substr(text.out.find("\n\n") + 2);
    const std::string tail = "     0.0 MB    0.0 s  (unreadable)\n";
    std::string expected = "  " + cjk + std::string(60 - 13, ' ') + tail;
    for (int i = 29; i >= 1; --i) {
        expected += fmt::format("  clip {:02}.mp4", i) + std::string(60 - 11, ' ') + tail;
    }
    expected += "  \u2026 and 1 more\n";
    EXPECT_EQ(clip_lines, expected);
    EXPECT_TRUE(
        text.out.starts_with("clips folder: " + os::path_to_utf8(folder) + "\n  exists:     yes\n"))
        << text.out;

    // The JSON form has no cap of thirty: all 31 clips carry a "file_name" key.
    const ProgramResult json = run_program(program(), {"library", "--json"});
    EXPECT_EQ(json.exit_code, 0) << json.err;
    EXPECT_TRUE(json.out.starts_with("{\n  \"dir\": ")) << json.out;
    std::size_t listed = 0;
    // Counts every occurrence of the key by restarting the search one character past the last
    // match.
    for (auto at = json.out.find("\"file_name\": "); at != std::string::npos;
         at = json.out.find("\"file_name\": ", at + 1)) {
        ++listed;
    }
    EXPECT_EQ(listed, 31U);
}

// Quit is answered with Ok before the instance ends, and the instance process exits with code 0
// within ten seconds.
TEST_F(InstanceTest, QuitAnswersOkAndTheInstanceEnds) {
    const ProgramResult result = run_program(program(), {"quit"});
    EXPECT_EQ(result.out, "{\n  \"kind\": \"ok\"\n}\n");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(instance_->wait(std::chrono::seconds(10)), 0);
}

}  // namespace
}  // namespace nurvo::cli
