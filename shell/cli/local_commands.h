#pragma once
// The commands that run in the process itself, without a running instance: monitors,
// audio-devices and audio-test, which first make the platform and log, at debug level, to
// "logs/audio-test.log" in the data folder; and the export worker.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "media/audio/audio_test_report.h"
#include "media/platform.h"
#include "shell/cli/cli.h"

namespace nurvo::cli {

// Makes the platform object of the local commands; tests hand in a fake one.
using PlatformFactory = std::function<std::shared_ptr<const media::Platform>()>;

struct LocalContext {
    PlatformFactory make_platform;
    Console console;
};

// The local commands run in this process, on the platform `make_platform` makes. The export
// worker ends the process itself once its last line is out.
LocalCommands local_commands_here(PlatformFactory make_platform);

int monitors(const LocalContext& context);
int audio_devices(bool json, const LocalContext& context);
// `seconds`: the command's argument, when given.
int audio_test(std::optional<std::string_view> seconds, bool json, const LocalContext& context);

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

}  // namespace nurvo::cli
