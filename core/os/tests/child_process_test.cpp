// Child processes over pipes, with the scripted fake worker as the child (natively and, in the
// Windows build, under Wine).
#include "core/os/child_process.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/os/executable_path.h"
#include "core/os/file.h"
#include "core/testing/temp_dir.h"

namespace nurvo::os {
namespace {

using namespace std::chrono_literals;

std::filesystem::path fake_worker() {
    return executable_path()->parent_path() / NURVO_FAKE_WORKER_FROM_TEST;
}

void set_variable(const char* name, const std::string& value) {
#ifdef _WIN32
    ::_putenv_s(name, value.c_str());
#else
    ::setenv(name, value.c_str(), 1);
#endif
}

class ChildProcessTest : public ::testing::Test {
  protected:
    // Starts the fake worker with `arguments`, running `script`.
    Result<ChildProcess> start(const std::string& script,
                               const std::vector<std::string>& arguments = {"export", "{}"}) {
        const std::filesystem::path file =
            dir_.path() / ("script" + std::to_string(scripts_++) + ".txt");
        std::ofstream(file, std::ios::binary) << script;
        set_variable("NURVO_FAKE_WORKER_SCRIPT", path_to_utf8(file));
        return ChildProcess::start(fake_worker(), arguments);
    }

    // Everything up to the end of the output, with the carriage returns a Windows console
    // runtime adds before line feeds taken out.
    static std::string read_all(PipeReader& output) {
        std::string text;
        std::vector<char> buffer(8192);
        for (;;) {
            auto got = output.read(buffer);
            if (!got || *got == 0) {
                break;
            }
            text.append(buffer.data(), *got);
        }
        std::string plain;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
                plain += text[i];
            }
        }
        return plain;
    }

    nurvo::testing::TempDir dir_;
    int scripts_ = 0;
};

TEST(WindowsCommandLine, QuotesEachArgumentAsCommandLineToArgvWReadsIt) {
    const struct {
        std::string argument;
        std::string quoted;
    } rows[] = {
        {"export", "export"},
        {"", "\"\""},
        {"a b", "\"a b\""},
        {"say \"hi\"", R"("say \"hi\"")"},
        {R"(C:\dir\)", R"(C:\dir\)"},           // no quoting needed: kept as is
        {R"(C:\my dir\)", R"("C:\my dir\\")"},  // doubled before the closing quote
        {R"(a\"b)", R"("a\\\"b")"},             // a backslash before a quote
        {R"({"input":"C:\\x y"})", R"("{\"input\":\"C:\\x y\"}")"},
        {"&%^", "&%^"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(windows_command_line("C:\\Program Files\\Nurvo\\Nurvo.exe", {row.argument}),
                  "\"C:\\Program Files\\Nurvo\\Nurvo.exe\" " + row.quoted)
            << row.argument;
    }
}

TEST_F(ChildProcessTest, TheChildGetsEveryArgumentByteForByte) {
    const std::vector<std::string> texts = {
        R"({"input":"C:\\Users\\Ann Lee\\Videos\\Nurvo\\Clip.mp4","output":"x"})",
        R"(say "hi" & 100% ^up)",
        R"(ends with a backslash\)",
        R"(two backslashes then a quote \\" inside)",
        "Renée 日本 🎮 C:\\Users\\Zoë\\",
        "",
        "tab\there",
    };
    for (const std::string& text : texts) {
        auto child = start("argument 1\ncount\n", {"export", text});
        ASSERT_TRUE(child) << child.error().message;
        PipeReader output = child->take_output();
        EXPECT_EQ(read_all(output), text + "\n2\n");
        EXPECT_EQ(child->wait().value_or(-1), 0);
    }
}

TEST_F(ChildProcessTest, WritesReachTheInputAndClosingItEndsTheChildsReading) {
    auto child = start("echo-input\nexit 4\n");
    ASSERT_TRUE(child) << child.error().message;
    PipeWriter input = child->take_input();
    ASSERT_TRUE(input.write_all("pause\nresume\n"));
    input.close();
    PipeReader output = child->take_output();
    EXPECT_EQ(read_all(output), "pause\nresume\n");
    EXPECT_EQ(child->wait().value_or(-1), 4);
    EXPECT_EQ(child->wait().value_or(-1), 4);  // a second wait gives the same code
}

TEST_F(ChildProcessTest, AProgramThatCannotStartIsAnError) {
    auto child = ChildProcess::start(dir_.path() / "missing-program", {"export"});
    ASSERT_FALSE(child);
    EXPECT_FALSE(child.error().message.empty());
}

TEST_F(ChildProcessTest, TerminateEndsTheChildAndItsOutput) {
    auto child = start("out started\nsleep 60000\n");
    ASSERT_TRUE(child) << child.error().message;
    PipeReader output = child->take_output();
    std::vector<char> buffer(64);
    ASSERT_GT(output.read(buffer).value_or(0), 0U);  // it runs
    const auto begun = std::chrono::steady_clock::now();
    ASSERT_TRUE(child->terminate());
    EXPECT_EQ(read_all(output), "");
#ifdef _WIN32
    EXPECT_EQ(child->wait().value_or(-1), 1);
#else
    EXPECT_EQ(child->wait().value_or(-1), 128 + 9);
#endif
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 10s);
    EXPECT_TRUE(child->terminate());  // after the wait: nothing to do
}

// Asked, a child may answer and go on; ended outright, it cannot. Windows has no request a child
// without a console could answer: both end it at once.
TEST_F(ChildProcessTest, AskedToEndAChildCanAnswerEndedOutrightItCannot) {
    auto child = start("on-term asked\nout started\nsleep 60000\n");
    ASSERT_TRUE(child) << child.error().message;
    PipeReader output = child->take_output();
    std::vector<char> buffer(64);
    ASSERT_GT(output.read(buffer).value_or(0), 0U);  // it runs, its answer in place
    ASSERT_TRUE(child->ask_to_end());
#ifdef _WIN32
    EXPECT_EQ(read_all(output), "");
    EXPECT_EQ(child->wait().value_or(-1), 1);
#else
    std::string answer;
    while (answer.find('\n') == std::string::npos) {
        auto got = output.read(buffer);
        ASSERT_GT(got.value_or(0), 0U) << "the child ended without answering";
        answer.append(buffer.data(), *got);
    }
    EXPECT_EQ(answer, "asked\n");
    ASSERT_TRUE(child->terminate());
    EXPECT_EQ(read_all(output), "");
    EXPECT_EQ(child->wait().value_or(-1), 128 + 9);
#endif
    EXPECT_TRUE(child->ask_to_end());  // after the wait: nothing to do

    // Without an answer of its own, the request ends it (SIGTERM's default).
    auto plain = start("out started\nsleep 60000\n");
    ASSERT_TRUE(plain) << plain.error().message;
    PipeReader plain_output = plain->take_output();
    ASSERT_GT(plain_output.read(buffer).value_or(0), 0U);
    ASSERT_TRUE(plain->ask_to_end());
    EXPECT_EQ(read_all(plain_output), "");
#ifdef _WIN32
    EXPECT_EQ(plain->wait().value_or(-1), 1);
#else
    EXPECT_EQ(plain->wait().value_or(-1), 128 + 15);
#endif
}

// Each child holds only its own pipe ends: a second child started while the first runs keeps
// neither the first one's input open nor its output.
TEST_F(ChildProcessTest, AnotherChildInheritsNoPipeEnd) {
    auto first = start("wait-eof 20000\n");
    ASSERT_TRUE(first) << first.error().message;
    auto second = start("sleep 20000\n");
    ASSERT_TRUE(second) << second.error().message;
    const auto begun = std::chrono::steady_clock::now();
    first->take_input().close();
    PipeReader output = first->take_output();
    EXPECT_EQ(read_all(output), "{\"progress\":1}\n");
    EXPECT_EQ(first->wait().value_or(-1), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 10s);
    ASSERT_TRUE(second->terminate());
}

TEST_F(ChildProcessTest, WritingToAChildThatHasGoneFailsWithoutASignal) {
    auto child = start("exit 0\n");
    ASSERT_TRUE(child) << child.error().message;
    PipeWriter input = child->take_input();
    EXPECT_EQ(child->wait().value_or(-1), 0);
    const std::string block(1 << 20, 'x');
    EXPECT_FALSE(input.write_all(block));  // this process is still here to check it
}

TEST_F(ChildProcessTest, DroppingARunningChildEndsIt) {
    const auto begun = std::chrono::steady_clock::now();
    {
        auto child = start("sleep 60000\n");
        ASSERT_TRUE(child) << child.error().message;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 10s);
}

}  // namespace
}  // namespace nurvo::os
