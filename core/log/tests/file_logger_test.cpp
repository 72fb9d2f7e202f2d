/*
 * Tests FileLogger's line format, its level filter, its copy of ERROR lines to standard error,
 * rotation at the byte cap, and use from many threads. Loggers are opened with
 * capture_standard_error, which gathers the copied text in one shared string under a mutex. Each
 * test starts by clearing that string. message_for_line_of builds lines of exact sizes, so byte
 * counts can be checked against the 1,048,576-byte cap.
 */
#include "core/log/file_logger.h"

#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/testing/temp_dir.h"

namespace nurvo::log {
namespace {

using nurvo::testing::read_file;
using nurvo::testing::TempDir;
using nurvo::testing::write_file;

// Captures what the logger copies to standard error.
std::mutex captured_mutex;
std::string captured_standard_error;

// The logger may call this from many threads at once, so the append is locked.
void capture_standard_error(std::string_view text) noexcept {
    std::lock_guard lock(captured_mutex);
    captured_standard_error.append(text);
}

// Returns everything captured so far and leaves the string empty.
std::string take_captured() {
    std::lock_guard lock(captured_mutex);
    return std::exchange(captured_standard_error, {});
}

// A line is the 24-character time, a space, the padded level, a space, the target, ": ",
// the message and a line feed: 34 bytes plus target and message.
constexpr std::size_t line_overhead = 34;
constexpr std::string_view target = "t";

// For example, a 1,000-byte line needs 1,000 - 34 - 1 = 965 'x's with the one-character target.
std::string message_for_line_of(std::size_t line_bytes) {
    return std::string(line_bytes - line_overhead - target.size(), 'x');
}

void log_line(FileLogger& logger, Level level, std::string_view message) {
    logger.log(Record{Metadata{level, target}, message});
}

std::unique_ptr<FileLogger> open_logger(const std::filesystem::path& path,
                                        LevelFilter level = LevelFilter::trace) {
    auto logger = FileLogger::open(path, level, capture_standard_error);
    EXPECT_TRUE(logger.has_value()) << (logger ? "" : logger.error().message);
    return std::move(*logger);
}

class FileLoggerTest : public ::testing::Test {
  protected:
    // Clears text captured by an earlier test, so counts here cover only this test's lines.
    void SetUp() override { take_captured(); }
    TempDir dir;
    // The "logs" folder does not exist yet, so open must create it.
    std::filesystem::path path = dir / "logs" / "nurvo.log";
};

TEST_F(FileLoggerTest, WritesOneFormattedLinePerRecord) {
    auto logger = open_logger(path);
    // The embedded line feed is written as it is, not escaped, as the expected pattern shows.
    logger->log(Record{Metadata{Level::warn, "davive::clips"}, "saved\nsecond line"});
    logger->log(Record{Metadata{Level::debug, "nurvo_media::win::video"}, "frame"});
    const std::string content = read_file(path);
    const std::regex expected(
        R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z WARN  davive::clips: saved\nsecond line\n)"
        R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z DEBUG nurvo_media::win::video: frame\n)");
    EXPECT_TRUE(std::regex_match(content, expected)) << content;
    // The count equals the file size because the file started empty.
    EXPECT_EQ(logger->written_bytes(), content.size());
}

TEST_F(FileLoggerTest, LevelFilterDropsMoreDetailedRecords) {
    auto logger = open_logger(path, LevelFilter::info);
    for (Level level : {Level::error, Level::warn, Level::info, Level::debug, Level::trace}) {
        log_line(*logger, level, "m");
    }
    const std::string content = read_file(path);
    EXPECT_NE(content.find(" ERROR t: m\n"), std::string::npos);
    EXPECT_NE(content.find(" WARN  t: m\n"), std::string::npos);
    EXPECT_NE(content.find(" INFO  t: m\n"), std::string::npos);
    EXPECT_EQ(content.find("DEBUG"), std::string::npos);
    EXPECT_EQ(content.find("TRACE"), std::string::npos);
    EXPECT_FALSE(logger->enabled(Metadata{Level::debug, target}));
    EXPECT_TRUE(logger->enabled(Metadata{Level::info, target}));

    auto silent = open_logger(dir / "off.log", LevelFilter::off);
    log_line(*silent, Level::error, "m");
    EXPECT_EQ(read_file(dir / "off.log"), "");
    // Only the info logger's ERROR line was copied: 34 bytes plus target "t" and message "m". The
    // logger set to off wrote and copied nothing.
    EXPECT_EQ(take_captured().size(), line_overhead + 2);  // only the first logger's ERROR
}

TEST_F(FileLoggerTest, OnlyErrorLinesReachStandardErrorUnchanged) {
    auto logger = open_logger(path);
    log_line(*logger, Level::warn, "not copied");
    log_line(*logger, Level::error, "copied");
    log_line(*logger, Level::info, "not copied");
    const std::string content = read_file(path);
    const std::string copy = take_captured();
    // 34 + 1 + 6 bytes: only the "copied" line, and the same text appears in the file.
    ASSERT_EQ(copy.size(), line_overhead + target.size() + 6);
    EXPECT_NE(content.find(copy), std::string::npos);
    EXPECT_EQ(copy.back(), '\n');
}

TEST_F(FileLoggerTest, RotatesOnlyWhenTheLineWouldPassTheCap) {
    struct Case {
        std::size_t second_line;
        bool rotates;
    };
    // With 1,048,000 bytes written, 576 more reach the cap exactly and 577 pass it.
    for (const Case c : {Case{576, false}, Case{577, true}}) {
        // Each case starts with no folder and no file, so an earlier case's rotation cannot affect
        // it.
        std::filesystem::remove_all(path.parent_path());
        auto logger = open_logger(path);
        log_line(*logger, Level::info, message_for_line_of(1'048'000));
        ASSERT_EQ(logger->written_bytes(), 1'048'000u);
        log_line(*logger, Level::info, message_for_line_of(c.second_line));
        if (c.rotates) {
            // After rotating, the count restarts with just the second line.
            EXPECT_EQ(logger->written_bytes(), c.second_line);
            EXPECT_EQ(std::filesystem::file_size(path), c.second_line);
            EXPECT_EQ(std::filesystem::file_size(logger->rotated_path(1)), 1'048'000u);
        } else {
            EXPECT_EQ(logger->written_bytes(), 1'048'576u);
            EXPECT_EQ(std::filesystem::file_size(path), 1'048'576u);
            EXPECT_FALSE(std::filesystem::exists(logger->rotated_path(1)));
        }
    }
}

TEST_F(FileLoggerTest, FileAlreadyOverTheCapRotatesOnTheFirstLine) {
    std::filesystem::create_directories(path.parent_path());
    // The file is over the cap before the logger opens it.
    write_file(path, std::string(1'048'577, 'o'));
    auto logger = open_logger(path);
    EXPECT_EQ(logger->written_bytes(), 1'048'577u);
    log_line(*logger, Level::info, "first");
    EXPECT_EQ(std::filesystem::file_size(logger->rotated_path(1)), 1'048'577u);
    // After the rotation only the 40-byte "first" line is counted.
    EXPECT_EQ(logger->written_bytes(), line_overhead + target.size() + 5);
}

TEST_F(FileLoggerTest, LineLongerThanTheCapStandsAloneAndTheNextLineRotatesAgain) {
    auto logger = open_logger(path);
    const std::string huge = message_for_line_of(1'048'577 + 10);
    log_line(*logger, Level::info, huge);  // rotates even the empty file
    // 0 + 1,048,587 passes the cap, so .1 is the empty file and the huge line stands alone in the
    // new one.
    EXPECT_TRUE(std::filesystem::exists(logger->rotated_path(1)));
    EXPECT_EQ(std::filesystem::file_size(logger->rotated_path(1)), 0u);
    EXPECT_EQ(std::filesystem::file_size(path), 1'048'587u);
    log_line(*logger, Level::info, "x");
    // The 36-byte "x" line again passes the cap, so the empty .1 moves to .2 and the huge file
    // becomes .1.
    EXPECT_EQ(std::filesystem::file_size(logger->rotated_path(1)), 1'048'587u);
    EXPECT_EQ(std::filesystem::file_size(logger->rotated_path(2)), 0u);
    EXPECT_EQ(std::filesystem::file_size(path), line_overhead + target.size() + 1);
}

TEST_F(FileLoggerTest, FourRotationsKeepThreeOlderFilesAndDropTheOldest) {
    auto logger = open_logger(path);
    // Any two of these 700,000-byte lines together pass the cap, so five lines make four
    // rotations.
    const std::string big = message_for_line_of(700'000);
    for (char generation : std::string("ABCDE")) {
        std::string message = big;
        message[0] = generation;
        log_line(*logger, Level::info, message);  // each line after the first rotates
    }
    auto generation_of = [](const std::filesystem::path& file) {
        const std::string content = read_file(file);
        return content.substr(content.find(": ") + 2, 1);
    };
    // The fourth rotation deleted the .3 holding "A", so only "B" to "E" remain.
    EXPECT_EQ(generation_of(path), "E");
    EXPECT_EQ(generation_of(logger->rotated_path(1)), "D");
    EXPECT_EQ(generation_of(logger->rotated_path(2)), "C");
    EXPECT_EQ(generation_of(logger->rotated_path(3)), "B");
    EXPECT_FALSE(std::filesystem::exists(dir / "logs" / "nurvo.log.4"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 4);
}

TEST_F(FileLoggerTest, FiveMebibytesLeaveFourFilesWithinTheCap) {
    auto logger = open_logger(path);
    const std::string message = message_for_line_of(1'000);
    // This writes 5,242 lines. A file holds 1,048 of them (1,048,000 bytes), since a 1,049th would
    // pass the cap. That makes six generations, of which four remain.
    for (int i = 0; i < 5 * 1'048'576 / 1'000; ++i) {
        log_line(*logger, Level::info, message);
    }
    for (const auto& file :
         {path, logger->rotated_path(1), logger->rotated_path(2), logger->rotated_path(3)}) {
        ASSERT_TRUE(std::filesystem::exists(file)) << file;
        EXPECT_LE(std::filesystem::file_size(file), 1'048'576u) << file;
        // Sizes in whole thousands show that no line was split across two files.
        EXPECT_EQ(std::filesystem::file_size(file) % 1'000, 0u) << file;
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 4);
}

TEST_F(FileLoggerTest, FailedReopenDropsLinesButKeepsStandardErrorAndDoesNotResume) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows keeps a folder whose open file is being deleted";
#endif
    auto logger = open_logger(path);
    log_line(*logger, Level::info, message_for_line_of(1'048'000));
    // Removing the folder makes the rotation's renames and its reopen fail.
    std::filesystem::remove_all(path.parent_path());
    log_line(*logger, Level::error, message_for_line_of(1'000));  // rotates; reopen fails
    EXPECT_EQ(logger->written_bytes(), 0u);
    // The ERROR line was still copied, though its file write failed.
    EXPECT_EQ(take_captured().size(), 1'000u);

    std::filesystem::create_directories(path.parent_path());
    log_line(*logger, Level::error, "still reported");
    log_line(*logger, Level::info, "dropped");
    // The file is not recreated: the count is back at 0, and these short lines do not trigger a
    // rotation.
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_NE(take_captured().find("still reported"), std::string::npos);

    // Only a line longer than the cap by itself brings the next attempt to reopen.
    log_line(*logger, Level::info, message_for_line_of(1'048'577));
    // The 1,048,577-byte line passes the cap on its own, so rotate runs again, and this time the
    // reopen succeeds.
    EXPECT_EQ(std::filesystem::file_size(path), 1'048'577u);
}

TEST_F(FileLoggerTest, RotatedPathUsesTheFileNameOrFallsBack) {
    auto logger = open_logger(path);
    EXPECT_EQ(logger->rotated_path(1), dir / "logs" / "nurvo.log.1");
    EXPECT_EQ(logger->rotated_path(3), dir / "logs" / "nurvo.log.3");

    // A different log name gives rotated names built from that name, in its own folder.
    auto other = open_logger(dir / "audio-test.log");
    EXPECT_EQ(other->rotated_path(2), dir / "audio-test.log.2");
}

TEST_F(FileLoggerTest, ManyThreadsNeverTearOrLoseALine) {
    auto logger = open_logger(path);
    constexpr int threads = 8;
    constexpr int lines_per_thread = 3'000;  // stays within the four files kept
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            // Each thread has its own letter and message length, 50 + 7t, so a line mixing two
            // threads fails the pattern or the length check.
            const std::string message = std::string(50 + t * 7, static_cast<char>('a' + t));
            for (int i = 0; i < lines_per_thread; ++i) {
                log_line(*logger, Level::info, message);
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    std::string all;
    // Oldest file first; only the counts matter here, not the order.
    for (std::uint32_t n = 3; n >= 1; --n) {
        if (std::filesystem::exists(logger->rotated_path(n))) {
            all += read_file(logger->rotated_path(n));
        }
    }
    all += read_file(path);
    std::istringstream lines(all);
    const std::regex shape(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z INFO  t: ([a-h])\1*)");
    std::vector<int> counts(threads, 0);
    std::string line;
    while (std::getline(lines, line)) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, shape)) << line;
        const int t = match[1].str()[0] - 'a';
        // getline drops the line feed, so the line size minus 34, minus the target, plus 1 is the
        // message length.
        ASSERT_EQ(line.size() - line_overhead - target.size() + 1, 50u + t * 7) << line;
        ++counts[t];
    }
    for (int t = 0; t < threads; ++t) {
        // A full count for every thread shows that no line was lost, whether to a rotation or to a
        // race.
        EXPECT_EQ(counts[t], lines_per_thread) << "thread " << t;
    }
}

}  // namespace
}  // namespace nurvo::log
