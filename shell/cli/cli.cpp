/*
 * Turns the positional arguments into one command and dispatches it. run first asks request_for
 * for a pipe request; if there is one, print_response sends it to the running instance and prints
 * the answer as pretty JSON. "library" sends its own request and prints a text or JSON report, the
 * local commands go to the Context's LocalCommands, and anything else is a usage error. All output
 * goes through the Context's Console, and standard_console writes to stdout and stderr with a
 * flush after each text. Exit codes are 3 when no instance answers, 1 for an error answer and 2
 * for an unknown command.
 */
#include "shell/cli/cli.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "ipc/pipe_name.h"
#include "ipc/request_client.h"
#include "shell/cli/library_report.h"
#include "shell/cli/os/console.h"
#include "shell/cli/os/start_name.h"

namespace nurvo::cli {

namespace {

// Flushing after each write sends every text out at once, in the order the runner writes it, even
// when a stream is buffered.
void write_to(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

// An unsigned 32-bit decimal number, a leading "+" allowed, nothing else around it.
std::optional<std::uint32_t> parse_seconds(std::string_view text) {
    // Only one "+" is dropped: "++5" leaves "+5", which from_chars rejects. A "-" is rejected as
    // well, since the target type is unsigned.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    std::uint32_t value = 0;
    const auto* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // Empty text (or a lone "+"), values above 4294967295 (out of range) and text such as "12s"
    // (stop short of end) each yield nothing. For example, "+30" gives 30.
    if (text.empty() || error != std::errc{} || stop != end) {
        return std::nullopt;
    }
    return value;
}

// The request a request command sends, or none for other commands.
std::optional<ipc::Request> request_for(std::string_view command,
                                        std::span<const std::string> positional) {
    using R = ipc::Request;
    if (command == "status") {
        return R{R::Status{}};
    }
    if (command == "start") {
        return R{R::StartBuffer{}};
    }
    if (command == "stop") {
        return R{R::StopBuffer{}};
    }
    if (command == "auto") {
        return R{R::ResumeAuto{}};
    }
    if (command == "record") {
        return R{R::ToggleRecording{}};
    }
    if (command == "save") {
        // A missing or unreadable SECONDS leaves seconds empty, so "save abc" still sends a save,
        // only without a length.
        std::optional<std::uint32_t> seconds;
        if (positional.size() > 1) {
            seconds = parse_seconds(positional[1]);
        }
        return R{R::SaveClip{seconds}};
    }
    if (command == "list") {
        return R{R::ListClips{}};
    }
    if (command == "settings") {
        return R{R::GetSettings{}};
    }
    if (command == "apps") {
        return R{R::RunningApps{}};
    }
    if (command == "quit") {
        return R{R::Shutdown{}};
    }
    if (command == "ping") {
        return R{R::Ping{}};
    }
    // With no request here, run goes on to try library, then the local commands, then the usage
    // error.
    return std::nullopt;
}

std::string pretty_line(const Result<std::string>& pretty) {
    // A writer that gives no text prints an empty line.
    return (pretty ? *pretty : std::string()) + "\n";
}

int library(bool json, const Context& context) {
    // The library listing travels over the pipe like the other requests, but its answer is
    // unwrapped below rather than printed as raw JSON.
    auto answer = ipc::request(ipc::pipe_name(), ipc::Request{ipc::Request::Library{}});
    if (!answer) {
        context.console.err(not_running_line(answer.error().message));
        return exit_not_running;
    }
    // Any other answer, such as an error answer, is printed whole as pretty JSON and counts as a
    // failure.
    const auto* listing = std::get_if<ipc::Response::Library>(&answer->message);
    if (listing == nullptr) {
        context.console.out(pretty_line(answer->to_json_pretty()));
        return exit_failure;
    }
    // With --json only the listing's own JSON is printed, and the exit code is 0 even when its
    // scan reports an error; the text report returns 1 for a scan error.
    if (json) {
        context.console.out(listing->listing.to_json_pretty() + "\n");
        return exit_success;
    }
    context.console.out(library_report(listing->listing));
    return listing->listing.scan.error ? exit_failure : exit_success;
}

}  // namespace

Console standard_console() {
    // The streams are switched to binary before any write, so no line feed is translated on
    // Windows.
    os::binary_standard_streams();
    return Console{[](std::string_view text) { write_to(stdout, text); },
                   [](std::string_view text) { write_to(stderr, text); }};
}

std::string not_running_line(std::string_view error) {
    return fmt::format("Nurvo is not running ({}). Start {} first.\n", error,
                       os::recorder_start_name());
}

std::string help_text() {
    const std::string_view program = os::program_file_name();
    return fmt::format(
        "usage: {0} [--tray | --background] [-v]\n"
        "       {0} COMMAND [ARGUMENTS] [--json]\n"
        "\n"
        "Without a command {0} starts the recorder and opens its window, or shows the window of\n"
        "the recorder already running. --tray and --background start it without the window;\n"
        "-v logs at debug level.\n"
        "\n"
        "With a command it asks the running recorder and prints its answer; monitors,\n"
        "audio-devices and audio-test run without one.\n"
        "{1}\n"
        "\n"
        "exit codes: 0 success, 1 an error answer or a failed audio test, 2 not a command,\n"
        "3 no recorder answers\n",
        program, usage_text);
}

int print_help() {
    os::attach_parent_console();
    standard_console().out(help_text());
    return exit_success;
}

bool is_local_command(std::string_view command) noexcept {
    return command == "monitors" || command == "audio-devices" || command == "audio-test" ||
           command == "export";
}

int attach_console(const StartupArgs& args, LocalCommands local) {
    os::attach_parent_console();
    bool json = false;
    // The JSON switch is taken from all arguments in any position, not only from the positional
    // ones.
    for (const std::string& argument : args.arguments) {
        json = json || argument == "--json";
    }
    const Context context{std::move(local), standard_console()};
    return run(args.positional, json, context);
}

int print_response(const ipc::Request& request, const Context& context) {
    auto answer = ipc::request(ipc::pipe_name(), request);
    if (!answer) {
        context.console.err(not_running_line(answer.error().message));
        return exit_not_running;
    }
    context.console.out(pretty_line(answer->to_json_pretty()));
    return std::holds_alternative<ipc::Response::Error>(answer->message) ? exit_failure
                                                                         : exit_success;
}

int run(std::span<const std::string> positional, bool json, const Context& context) {
    // Guarding the empty case keeps positional[0] in range; the empty command then matches nothing
    // and ends in the usage error.
    const std::string_view command = positional.empty() ? std::string_view() : positional[0];
    if (auto request = request_for(command, positional)) {
        return print_response(*request, context);
    }
    if (command == "library") {
        return library(json, context);
    }
    if (is_local_command(command)) {
        // A local command gets the whole positional list, its own name included, plus the JSON
        // switch and the same console.
        return context.local(positional, json, context.console);
    }
    // The unknown name is quoted as given, followed by the command list, on the error stream.
    context.console.err(fmt::format("unknown command '{}' ({})\n", command, usage_text));
    return exit_usage;
}

}  // namespace nurvo::cli
