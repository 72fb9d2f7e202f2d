// The settings record's JSON form: reading a pipe line into the tree and the record, and writing
// the compact text.

#include <benchmark/benchmark.h>

#include <string>

#include "core/config/config.h"
#include "core/json/parse.h"

namespace {

using namespace nurvo;

// Serialises a default-constructed Config into a string to use as the benchmark input; the result
// of to_json is discarded, so the text is whatever the call wrote.
std::string default_text() {
    std::string text;
    (void)config::Config{}.to_json(text);
    return text;
}

void BM_ParsePipeTree(benchmark::State& state) {
    const std::string text = default_text();
    // The same text is parsed on each pass, and bytes processed is iterations times the text
    // length, so the reported rate is input throughput.
    for (auto _ : state) {
        auto tree = json::parse(text, json::Form::pipe);
        benchmark::DoNotOptimize(tree);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParsePipeTree);

void BM_ReadSettingsFromPipeTree(benchmark::State& state) {
    // The tree is parsed once outside the loop, so only from_json is timed; it is dereferenced
    // without a check, so the default text must parse in the pipe form.
    const auto tree = json::parse(default_text(), json::Form::pipe);
    for (auto _ : state) {
        auto config = config::Config::from_json(*tree, json::Form::pipe);
        benchmark::DoNotOptimize(config);
    }
}
BENCHMARK(BM_ReadSettingsFromPipeTree);

void BM_WriteSettingsCompact(benchmark::State& state) {
    const config::Config config;
    std::string out;
    // Reserving once and clearing on each pass keeps the capacity, so the loop times the writing
    // and not the string's growth; out.size() after the loop is the last pass's length.
    out.reserve(2048);
    for (auto _ : state) {
        out.clear();
        (void)config.to_json(out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_WriteSettingsCompact);

}  // namespace
