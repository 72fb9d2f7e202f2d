// The privacy filter on a log tail of real lines and on the two worst single lines (a 256 KiB
// line of "x.mp4 " and one of "a@b"), each beside the floor: one ASCII lower-casing pass over
// the same bytes into a new string. The filter should stay within 10 times its floor (linear).
#include <benchmark/benchmark.h>

#include <string>

#include "core/crash/redact.h"

namespace {

using namespace nurvo::crash;

// 256 × 1024 = 262,144 bytes, the most that a worst-case line may hold.
constexpr std::size_t worst_line_bytes = 256 * 1024;

// Built once and shared by every redact benchmark, so constructing the patterns is never timed.
const Redactor& redactor() {
    static const Redactor value = Redactor::from_values("C:\\Users\\Ann Lee", "Ann", "DESKTOP-42");
    return value;
}

// Sixty lines: the six samples repeated ten times, each ending in a newline.
std::string log_tail() {
    const char* lines[] = {
        "2026-03-01T10:00:00.123Z INFO  Nurvo::startup: Nurvo 1.1.0 starting (data: "
        "C:\\Users\\Ann Lee\\AppData\\Local\\Nurvo)",
        "2026-03-01T10:00:00.456Z INFO  nurvo::service: capture started: 1920x1080 at 60 fps, "
        "encoder x264",
        "2026-03-01T10:05:12.001Z INFO  nurvo::service: clip saved: C:\\Users\\Ann Lee\\Videos\\"
        "Nurvo\\Game 2026-03-01 10-05-12.mp4 (30.0 s, 41 MB)",
        "2026-03-01T10:05:13.250Z WARN  Nurvo::discord: presence: Discord is not running",
        "2026-03-01T10:06:00.000Z INFO  nurvo::library: thumbnail written for \"Game "
        "2026-03-01 10-05-12.mp4\"",
        "2026-03-01T10:07:44.918Z INFO  Nurvo::updates: update check: no newer version "
        "(ann@example.com signed in on DESKTOP-42)",
    };
    std::string text;
    for (int i = 0; i < 10; ++i) {
        for (const char* line : lines) {
            text += line;
            text += '\n';
        }
    }
    return text;
}

// Appends whole pieces only while the total stays within the limit. "x.mp4 " gives 43,690 copies,
// or 262,140 bytes; "a@b" gives 87,381 copies, or 262,143 bytes.
std::string repeated(std::string_view piece) {
    std::string text;
    while (text.size() + piece.size() <= worst_line_bytes) {
        text += piece;
    }
    return text;
}

// The floor allocates the output once at full size, then maps each byte; bytes outside A–Z,
// including non-ASCII ones, are copied unchanged.
std::string lowered(const std::string& text) {
    std::string out(text.size(), '\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        out[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return out;
}

// DoNotOptimize on the output keeps the compiler from dropping a call whose result is otherwise
// unused.
void run_redact(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        std::string out = redact(redactor(), text);
        benchmark::DoNotOptimize(out.data());
    }
    // Counts input bytes, so the redact rate and the floor rate over the same text compare
    // directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void run_floor(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        std::string out = lowered(text);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_RedactLogTail(benchmark::State& state) {
    // A static local builds each input once, outside the timed loop, and every run reuses it.
    static const std::string text = log_tail();
    run_redact(state, text);
}
void BM_LowerLogTail(benchmark::State& state) {
    static const std::string text = log_tail();
    run_floor(state, text);
}
void BM_RedactMediaNamesLine(benchmark::State& state) {
    static const std::string text = repeated("x.mp4 ");
    run_redact(state, text);
}
void BM_LowerMediaNamesLine(benchmark::State& state) {
    static const std::string text = repeated("x.mp4 ");
    run_floor(state, text);
}
void BM_RedactAtSignsLine(benchmark::State& state) {
    static const std::string text = repeated("a@b");
    run_redact(state, text);
}
void BM_LowerAtSignsLine(benchmark::State& state) {
    static const std::string text = repeated("a@b");
    run_floor(state, text);
}

// Each redact benchmark is registered beside its floor over identical text, so the two rates show
// the ratio that should stay within ten.
BENCHMARK(BM_RedactLogTail);
BENCHMARK(BM_LowerLogTail);
BENCHMARK(BM_RedactMediaNamesLine);
BENCHMARK(BM_LowerMediaNamesLine);
BENCHMARK(BM_RedactAtSignsLine);
BENCHMARK(BM_LowerAtSignsLine);

}  // namespace
