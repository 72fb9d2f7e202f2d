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

void BM_LogWrittenLine(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / "nurvo-bench-log";
    std::filesystem::remove_all(dir);
    auto logger = FileLogger::open(dir / "nurvo.log", LevelFilter::info);
    if (!logger) {
        state.SkipWithError(logger.error().message.c_str());
        return;
    }
    const std::string message(80, 'm');
    for (auto _ : state) {
        (*logger)->log(Record{Metadata{Level::info, "davive::clips"}, message});
    }
    state.SetBytesProcessed(state.iterations() * 120);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LogWrittenLine)->Threads(1)->Threads(8);

}  // namespace
