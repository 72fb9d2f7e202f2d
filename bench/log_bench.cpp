// The cost of a log call below the level (one comparison, no formatting) and of a written line.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "core/log/file_logger.h"

namespace {

using namespace nurvo::log;

void BM_LogFilteredRecord(benchmark::State& state) {
    // No logger is installed in this process: every record is below the level.
    int value = 42;
    for (auto _ : state) {
        NURVO_LOG_DEBUG("bench", "value {} {}", value, "text");
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_LogFilteredRecord);

// One logger for every thread of the run, as in the program.
FileLogger* shared_logger() {
    static const auto folder = std::filesystem::temp_directory_path() / "nurvo-bench-log";
    static std::unique_ptr<FileLogger> logger = [] {
        std::filesystem::remove_all(folder);
        auto opened = FileLogger::open(folder / "nurvo.log", LevelFilter::info);
        return opened ? std::move(*opened) : nullptr;
    }();
    return logger.get();
}

void BM_LogWrittenLine(benchmark::State& state) {
    FileLogger* logger = shared_logger();
    if (logger == nullptr) {
        state.SkipWithError("cannot open the log file");
        return;
    }
    const std::string message(80, 'm');
    for (auto _ : state) {
        logger->log(Record{Metadata{Level::info, "davive::clips"}, message});
    }
    state.SetBytesProcessed(state.iterations() * 128);
}
BENCHMARK(BM_LogWrittenLine)->Threads(1)->Threads(8);

}  // namespace
