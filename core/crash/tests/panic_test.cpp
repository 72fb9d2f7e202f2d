// The panic hook ends the process, so each case runs in a death test's child and the parent
// reads what the child left in a data folder named after the test.
#include "core/crash/panic.h"

#include <filesystem>
#include <functional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/crash/report.h"
#include "core/crash/session.h"
#include "core/os/stack_trace.h"
#include "core/os/thread_name.h"
#include "core/testing/temp_dir.h"

namespace nurvo::crash {
namespace {

namespace fs = std::filesystem;

// The same folder in the death test's child (which may be a new run of this program) as in the
// parent; the source folder's hash keeps work trees apart.
fs::path folder_for_test() {
    // The running test's name keeps each test's folder apart, and the same name is seen again in
    // the child.
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return fs::temp_directory_path() /
           ("nurvo-panic-" + std::string(info->name()) + "-" +
            std::to_string(std::hash<std::string>{}(NURVO_SOURCE_DIR) % 1000000));
}

class PanicHook : public ::testing::Test {
  protected:
    void SetUp() override {
        ::testing::FLAGS_gtest_death_test_style = "threadsafe";
        // Clearing the folder first means any report found afterwards came from this test's child.
        fs::remove_all(data_);
        fs::create_directories(data_ / "logs");
        // One plain line and one naming a media file under a user folder, so the report's log
        // section shows the path token.
        testing::write_file(data_ / "logs" / "nurvo.log",
                            "previous line\nopened C:\\Users\\Ann\\clip.mp4\n");
    }
    void TearDown() override { fs::remove_all(data_); }

    // Run in the child: the marker, then the hook.
    void install(std::function<void()> before = {}, std::function<void()> after = {}) const {
        // The marker is written before the hook is installed, so a test can check that the report
        // replaces it; its result is ignored.
        std::ignore = begin_session(data_, "Nurvo 1.1.0", 1, 1);
        PanicHookContext context;
        context.load_address = os::program_load_address();
        context.data_dir = data_;
        context.log_file = data_ / "logs" / "nurvo.log";
        context.app = "Nurvo 1.1.0";
        context.os = "test os";
        // Only the user name is set, so "Ann" in a message becomes "<user>", while the log's media
        // path is replaced as a path.
        context.redactor = Redactor::from_values(std::nullopt, "Ann", std::nullopt);
        context.before_report = std::move(before);
        context.after_report = std::move(after);
        install_panic_hook(std::move(context));
    }

    std::vector<std::string> report_texts() const {
        std::vector<std::string> texts;
        for (const fs::path& path : list_reports(data_ / "crash-reports")) {
            texts.push_back(testing::read_file(path));
        }
        return texts;
    }

    static void expect_complete(const std::string& text) {
        // The last entry checks the tail's line count, two, and that the media path in the log was
        // redacted to "<path>.mp4".
        for (const char* line :
             {"Nurvo crash report\n", "kind: panic\n", "app: Nurvo 1.1.0\n", "os: test os\n",
              "time: ", "thread: ", "message: ", "\nbacktrace:\n",
              "\nlast log lines (2):\nprevious line\n"
              "opened <path>.mp4\n"}) {
            EXPECT_NE(text.find(line), std::string::npos) << line << " missing in\n" << text;
        }
    }

    const fs::path data_ = folder_for_test();
};

// Standard error holds these texts, in this order.
::testing::Matcher<const std::string&> in_order(std::vector<std::string> parts) {
    // Each part is searched from where the previous one ended, so the parts must occur in this
    // order without overlapping; any missing part fails the match.
    return ::testing::Truly([parts = std::move(parts)](const std::string& text) {
        std::size_t from = 0;
        for (const std::string& part : parts) {
            from = text.find(part, from);
            if (from == std::string::npos) {
                return false;
            }
            from += part.size();
        }
        return true;
    });
}

// noinline keeps this function out of the death-test body, so its call to panic stays in a
// function of its own.
[[gnu::noinline]] void fail_here() {
    panic("it broke at C:\\Users\\Ann\\x");
}

TEST_F(PanicHook, WritesAReportAndEnds) {
    EXPECT_DEATH(
        {
            install();
            fail_here();
        },
        in_order({"crash report written: ", "-panic.txt\n", "panic on thread main at ",
                  "panic_test.cpp:", ": it broke at"}));
    const std::vector<std::string> texts = report_texts();
    ASSERT_EQ(texts.size(), 1U);
    const std::string& text = texts[0];
    expect_complete(text);
    EXPECT_NE(text.find("thread: main\n"), std::string::npos);
    // The message has no media extension, so only the name rule applies: "Ann" becomes "<user>".
    EXPECT_NE(text.find("message: it broke at C:\\Users\\<user>\\x\n"), std::string::npos) << text;
    EXPECT_TRUE(std::regex_search(text, std::regex("location: .*panic_test\\.cpp:[0-9]+:[0-9]+\n")))
        << text;
    EXPECT_NE(text.find("  [exe+0x"), std::string::npos) << "frames of this program are marked";
    EXPECT_FALSE(fs::exists(data_ / "session.running")) << "the report replaces the marker";
}

TEST_F(PanicHook, NamedThreadsAndUncaughtExceptions) {
    EXPECT_DEATH(
        {
            install();
            std::thread([] {
                os::set_current_thread_name("nurvo-worker");
                // An uncaught exception on a named thread reaches the hook; the report takes the
                // thread's name and the exception's text, redacted.
                throw std::runtime_error("thrown at Ann's desk");
            }).join();
        },
        in_order({"panic on thread nurvo-worker: thrown at Ann's desk"}));
    const std::vector<std::string> texts = report_texts();
    ASSERT_EQ(texts.size(), 1U);
    expect_complete(texts[0]);
    EXPECT_NE(texts[0].find("thread: nurvo-worker\nmessage: thrown at <user>'s desk\n"),
              std::string::npos)
        << texts[0];
    EXPECT_EQ(texts[0].find("location:"), std::string::npos) << "an exception has no location";
}

TEST_F(PanicHook, AnUnnamedThreadAndATextlessFailure) {
    EXPECT_DEATH(
        {
            install();
            std::thread([] { throw 42; }).join();
        },
        in_order({"panic on thread unnamed: (non-text panic payload)"}));
    const std::vector<std::string> texts = report_texts();
    ASSERT_EQ(texts.size(), 1U);
    EXPECT_NE(texts[0].find("thread: unnamed\nmessage: (non-text panic payload)\n"),
              std::string::npos);
}

TEST_F(PanicHook, APanicInsideTheHookEndsAtOnceWithOneReport) {
    EXPECT_DEATH(
        {
            install({}, [] { panic("inside the hook"); });
            panic("first");
        },
        in_order({"crash report written: ", "panic on thread main at ", ": inside the hook"}));
    EXPECT_EQ(report_texts().size(), 1U);
}

TEST_F(PanicHook, TwoThreadsPanickingGiveOneCompleteReport) {
    EXPECT_DEATH(
        {
            install([] {
                // The second thread panics while this one is about to write its report.
                std::thread second([] { panic("second failure"); });
                second.detach();
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            });
            panic("first failure");
        },
        in_order({"panic on thread unnamed at ", ": second failure",
                  "crash report written: ", "panic on thread main at ", ": first failure"}));
    const std::vector<std::string> texts = report_texts();
    ASSERT_EQ(texts.size(), 1U);
    expect_complete(texts[0]);
    EXPECT_NE(texts[0].find("message: first failure\n"), std::string::npos);
}

TEST(PanicWithoutHook, PrintsAndEnds) {
    // With no hook installed, panic still prints its thread line and message and ends the process.
    EXPECT_DEATH(panic("no hook yet"), in_order({"panic on thread ", ": no hook yet"}));
}

}  // namespace
}  // namespace nurvo::crash
