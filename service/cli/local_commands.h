#pragma once
// The commands that run in the process itself, without a running instance: monitors,
// audio-devices and audio-test. Each first makes the platform and logs, at debug level, to
// "logs/audio-test.log" in the data folder.

#include <optional>
#include <string>
#include <string_view>

#include "media/audio/audio_test_report.h"
#include "service/cli/cli.h"

namespace nurvo::service::cli {

int monitors(const Context& context);
int audio_devices(bool json, const Context& context);
// `seconds`: the command's argument, when given.
int audio_test(std::optional<std::string_view> seconds, bool json, const Context& context);

// The audio test's length for the command's argument: 5 s by default, else the decimal number
// it holds, clamped to 1–60 s.
float audio_test_seconds(std::optional<std::string_view> argument);

// A level as the report shows it: "-inf dBFS (silence)" at or below -119.95 dBFS, else one
// decimal.
std::string level_text(float dbfs);

// The audio test's text report, `settings_path` being the config.toml it read.
std::string audio_test_text(const audio::AudioTestReport& report, std::string_view settings_path);

// The number of problems of every source together.
std::size_t problem_count(const audio::AudioTestReport& report);

}  // namespace nurvo::service::cli
