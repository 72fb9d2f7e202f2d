// The facade's logger is process-wide and installed once, so these tests have a process of
// their own and run in a fixed order inside one test.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/log/file_logger.h"
#include "core/testing/allocation_counter.h"
#include "core/testing/temp_dir.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace nurvo::log {
namespace {

using nurvo::testing::read_file;
using nurvo::testing::TempDir;

TEST(FileLoggerInstall, OnceOnlyAndTheFirstLevelStays) {
    TempDir dir;

    // A failed install (the parent of the folder is a file) leaves the facade as it was.
    nurvo::testing::write_file(dir / "blocker", "");
    auto failed = FileLogger::install(dir / "blocker" / "logs" / "nurvo.log", LevelFilter::info);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(max_level(), LevelFilter::off);

    // Of several concurrent installs exactly one succeeds.
    constexpr int contenders = 8;
    std::atomic<bool> start{false};
    std::atomic<int> succeeded{0};
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < contenders; ++i) {
        threads.emplace_back([&, i] {
            while (!start.load()) {
                std::this_thread::yield();
            }
            auto result = FileLogger::install(
                dir / "logs" / ("nurvo-" + std::to_string(i) + ".log"), LevelFilter::info);
            if (result) {
                ++succeeded;
            } else if (result.error().message == already_initialized_message) {
                ++refused;
            }
        });
    }
    start = true;
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(succeeded.load(), 1);
    EXPECT_EQ(refused.load(), contenders - 1);
    EXPECT_EQ(max_level(), LevelFilter::info);

    // A later install fails with the facade's text; the first logger and level stay.
    auto second = FileLogger::install(dir / "other.log", LevelFilter::trace);
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().message,
              "attempted to set a logger after the logging system was already initialized");
    EXPECT_EQ(max_level(), LevelFilter::info);

    // A record above the level is neither formatted nor allocated.
    int evaluated = 0;
    auto costly = [&] { return ++evaluated; };
    const std::uint64_t before = nurvo::testing::allocation_count();
    NURVO_LOG_DEBUG("test", "value {}", costly());
    NURVO_LOG_TRACE("test", "value {}", costly());
    EXPECT_EQ(evaluated, 0);
    EXPECT_EQ(nurvo::testing::allocation_count(), before);

    NURVO_LOG_INFO("davive::clips", "saved {} of {}", 3, "clips");
    flush();
    std::string all;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "logs")) {
        all += read_file(entry.path());
    }
    EXPECT_NE(all.find(" INFO  davive::clips: saved 3 of clips\n"), std::string::npos) << all;
    EXPECT_EQ(all.find("value"), std::string::npos);

#ifndef _WIN32
    // The real standard error receives the ERROR line exactly as the file does.
    const auto capture_path = dir / "stderr.txt";
    const int saved = ::dup(2);
    const int capture = ::open(capture_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(capture, 2);
    NURVO_LOG_ERROR("davive::clips", "disk full");
    ::dup2(saved, 2);
    ::close(capture);
    ::close(saved);
    const std::string copy = read_file(capture_path);
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(copy.substr(24), " ERROR davive::clips: disk full\n");
    all.clear();
    for (const auto& entry : std::filesystem::directory_iterator(dir / "logs")) {
        all += read_file(entry.path());
    }
    EXPECT_NE(all.find(copy), std::string::npos);
#endif
}

}  // namespace
}  // namespace nurvo::log
