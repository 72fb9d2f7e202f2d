/*
 * Runs the commands that need no running instance. local_commands_here returns the LocalCommands
 * function that run calls; it picks monitors, audio-devices or audio-test by the first positional
 * argument and hands anything else to the export worker. Each of those three begins with
 * local_setup, which makes the platform through the factory, derives the data folder and its
 * config.toml path, and installs the debug file logger. The command then queries the platform and
 * prints text or, where asked, JSON through the console. audio-test also loads the settings and
 * records a mix to audio-test.wav in the data folder, exiting 1 when any source reports a problem.
 */
#include "shell/cli/local_commands.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "core/config/settings_file.h"
#include "core/log/file_logger.h"
#include "core/os/file.h"
#include "export/transcode.h"
#include "export/worker.h"
#include "ipc/wire/device_records.h"
#include "media/audio/audio_test_json.h"
#include "media/audio/os/sound_settings_texts.h"

namespace nurvo::cli {

namespace {

// The platform, its data folder and the debug log that local commands share.
struct LocalSetup {
    std::shared_ptr<const media::Platform> platform;
    std::filesystem::path data_dir;
    std::filesystem::path settings_path;
};

LocalSetup local_setup(const LocalContext& context) {
    LocalSetup setup;
    setup.platform = context.make_platform();
    setup.data_dir = setup.platform->data_dir();
    // config.toml in the data folder is the file every command names in its hints and the one
    // audio-test loads.
    setup.settings_path = setup.data_dir / "config.toml";
    // A log that cannot be opened does not stop the command.
    (void)log::FileLogger::install(setup.data_dir / "logs" / "audio-test.log",
                                   log::LevelFilter::debug);
    return setup;
}

// An absent state prints as unknown rather than as not muted.
std::string_view mute_text(const std::optional<bool>& muted) {
    if (!muted) {
        return "mute state unknown";
    }
    return *muted ? "MUTED" : "not muted";
}

std::string volume_text(const std::optional<std::uint32_t>& volume) {
    return volume ? fmt::format("volume {}%", *volume) : std::string("volume unknown");
}

}  // namespace

int monitors(const LocalContext& context) {
    const LocalSetup setup = local_setup(context);
    std::string text;
    auto out = std::back_inserter(text);
    // For example, a 1920x1080 primary monitor at the origin prints its id, then "  1920x1080 at
    // (0, 0)  [primary]".
    for (const records::MonitorInfo& monitor : setup.platform->monitors()) {
        fmt::format_to(out, "{}  {}x{} at ({}, {}){}\n", monitor.id, monitor.width, monitor.height,
                       monitor.x, monitor.y, monitor.primary ? "  [primary]" : "");
    }
    fmt::format_to(out,
                   "\nTo pick one: [video] capture = \"monitor\" and monitor = \"<id>\" in {}\n",
                   os::path_to_utf8(setup.settings_path));
    context.console.out(text);
    return exit_success;
}

int audio_devices(bool json, const LocalContext& context) {
    const LocalSetup setup = local_setup(context);
    const std::vector<records::AudioDevice> devices = setup.platform->audio_devices();
    // JSON is checked before emptiness, so an empty device list still prints as JSON rather than
    // as the no-devices sentence.
    if (json) {
        context.console.out(ipc::audio_devices_to_json_pretty(devices) + "\n");
        return exit_success;
    }
    if (devices.empty()) {
        context.console.out("No active recording devices found.\n");
        return exit_success;
    }
    std::string text;
    auto out = std::back_inserter(text);
    for (const records::AudioDevice& device : devices) {
        std::string tags;
        if (device.is_default) {
            tags = "default";
        }
        if (device.is_default_communications) {
            // Tags are joined with a comma, so a device that is both defaults shows "[default,
            // default communications]".
            tags += tags.empty() ? "default communications" : ", default communications";
        }
        fmt::format_to(out, "{}{}\n    id: {}\n", device.name,
                       tags.empty() ? std::string() : "  [" + tags + "]", device.id);
    }
    fmt::format_to(out, "\nTo pick one: [audio] microphone_device = \"<id>\" in {}\n",
                   os::path_to_utf8(setup.settings_path));
    context.console.out(text);
    return exit_success;
}

float audio_test_seconds(std::optional<std::string_view> argument) {
    double seconds = 5.0;
    if (argument) {
        double parsed = 0.0;
        const auto* const end = argument->data() + argument->size();
        const auto [stop, error] = std::from_chars(argument->data(), end, parsed);
        // from_chars rejects empty text, trailing characters and text it cannot read. NaN is
        // refused because clamp would pass it through unchanged. For example, "90" clamps to 60,
        // "0.5" to 1, and "abc" keeps 5.
        if (!argument->empty() && error == std::errc{} && stop == end && !std::isnan(parsed)) {
            seconds = parsed;
        }
    }
    return static_cast<float>(std::clamp(seconds, 1.0, 60.0));
}

std::string level_text(float dbfs) {
    // For example, -119.96 prints as silence, while -119.9 prints as "-119.9 dBFS".
    if (dbfs <= -119.95f) {
        return "-inf dBFS (silence)";
    }
    return fmt::format("{:.1f} dBFS", dbfs);
}

std::size_t problem_count(const audio::AudioTestReport& report) {
    std::size_t count = 0;
    for (const audio::AudioTestSource& source : report.sources) {
        count += source.problems.size();
    }
    return count;
}

std::string audio_test_text(const audio::AudioTestReport& report, std::string_view settings_path) {
    std::string text;
    auto out = std::back_inserter(text);
    fmt::format_to(out, "config: {}\n", settings_path);
    for (const audio::AudioTestSource& source : report.sources) {
        // Only the system source is labelled SYSTEM AUDIO; every other kind is labelled
        // MICROPHONE.
        fmt::format_to(out, "\n{}\n",
                       source.kind == audio::SourceKind::system ? "SYSTEM AUDIO" : "MICROPHONE");
        fmt::format_to(out, "  device:  {}\n", source.device);
        // An empty format string leaves out the format line.
        if (!source.format.empty()) {
            fmt::format_to(out, "  format:  {}\n", source.format);
        }
        fmt::format_to(out, "  {}: {}, {}\n", audio::device_state_label, mute_text(source.muted),
                       volume_text(source.volume_percent));
        fmt::format_to(out, "  Nurvo gain: {}%\n", source.gain_percent);
        fmt::format_to(out, "  level:   peak {} \u00B7 RMS {}\n", level_text(source.peak_dbfs),
                       level_text(source.rms_dbfs));
        // A source shows OK only when it has no problems; otherwise it gets one PROBLEM line for
        // each problem.
        if (source.problems.empty()) {
            text += "  OK\n";
        }
        for (const std::string& problem : source.problems) {
            fmt::format_to(out, "  PROBLEM: {}\n", problem);
        }
    }
    fmt::format_to(out, "\nMIX (what goes into the clip): peak {} \u00B7 RMS {}\n",
                   level_text(report.mix_peak_dbfs), level_text(report.mix_rms_dbfs));
    // The recording line appears only when the report carries a WAV path.
    if (report.wav_path) {
        fmt::format_to(out, "Recorded mix ({:.1f} s): {}\n", report.seconds, *report.wav_path);
    }
    for (const std::string& note : report.notes) {
        fmt::format_to(out, "Note: {}\n", note);
    }
    text += "\n";
    // The result counts problems over all sources. Notes do not count, so a report with notes
    // alone still ends in "RESULT: OK".
    const std::size_t problems = problem_count(report);
    if (problems == 0) {
        text += "RESULT: OK\n";
    } else {
        fmt::format_to(out, "RESULT: {} problem(s) found\n", problems);
    }
    return text;
}

int audio_test(std::optional<std::string_view> seconds_argument, bool json,
               const LocalContext& context) {
    // The length is clamped before any setup, so an unreadable argument never stops the test; it
    // falls back to 5 s.
    const float seconds = audio_test_seconds(seconds_argument);
    const LocalSetup setup = local_setup(context);
    const config::LoadedSettings loaded = config::load_settings(setup.settings_path);
    // With --json, only the JSON report reaches standard output, so the config warnings and the
    // prompt are left out.
    if (!json) {
        std::string text;
        for (const std::string& warning : loaded.warnings) {
            text += fmt::format("config: {}\n", warning);
        }
        text += fmt::format(
            "Nurvo audio test: recording {:.0f} s. Talk into the microphone AND play some sound "
            "(a video, music) now...\n",
            seconds);
        context.console.out(text);
    }
    std::error_code ignored;
    // create_directories errors are swallowed, so a folder that cannot be made does not end the
    // command before the platform runs the test.
    std::filesystem::create_directories(setup.data_dir, ignored);
    auto report =
        setup.platform->audio_test(loaded.config.audio, seconds, setup.data_dir / "audio-test.wav");
    if (!report) {
        // A failed test reports on the error stream and exits 1, in JSON mode too.
        context.console.err(fmt::format("audio test failed: {}\n", report.error().message));
        return exit_failure;
    }
    if (json) {
        context.console.out(audio::audio_test_report_to_json_pretty(*report) + "\n");
    } else {
        context.console.out(audio_test_text(*report, os::path_to_utf8(setup.settings_path)));
    }
    // Any problem in any source gives exit code 1, in JSON mode as well as text mode.
    return problem_count(*report) > 0 ? exit_failure : exit_success;
}

LocalCommands local_commands_here(PlatformFactory make_platform) {
    // The factory is moved into the closure, and each of the three named commands calls it again
    // through local_setup.
    return [make_platform = std::move(make_platform)](std::span<const std::string> positional,
                                                      bool json, const Console& console) {
        const std::string_view command = positional.empty() ? std::string_view() : positional[0];
        // Only positional[1] is used, as SECONDS for audio-test or as the value handed to the
        // export worker; further arguments are ignored.
        const std::optional<std::string_view> argument =
            positional.size() > 1 ? std::optional<std::string_view>(positional[1]) : std::nullopt;
        const LocalContext context{make_platform, console};
        if (command == "monitors") {
            return monitors(context);
        }
        if (command == "audio-devices") {
            return audio_devices(json, context);
        }
        if (command == "audio-test") {
            return audio_test(argument, json, context);
        }
        // export, the last local command: the worker writes its own lines to standard output and
        // ends the process itself once the last one is out: its control thread may still be blocked
        // reading standard input.
        exporter::end_worker(exporter::worker_main(argument.value_or(""), exporter::transcode));
    };
}

}  // namespace nurvo::cli
