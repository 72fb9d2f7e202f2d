#pragma once
// The command-line runner: the same executable that runs the recorder answers commands given
// on its command line. Most send one request to the running instance over the per-user pipe and
// print the answer; monitors, audio-devices and audio-test run in the process itself.

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/support/startup_args.h"
#include "ipc/wire/request.h"
#include "media/platform.h"

namespace nurvo::service::cli {

inline constexpr std::string_view usage_text =
    "commands: status | start | stop | auto | record | save [SECONDS] | list | library [--json] "
    "| settings | monitors | apps | quit | ping | audio-test [SECONDS] [--json] | audio-devices";

// What "-h" and "--help" print: how to start the recorder, the commands and the exit codes.
std::string help_text();

// Exit codes.
inline constexpr int exit_success = 0;
inline constexpr int exit_failure = 1;  // an error answer, a scan error, a failed audio test
inline constexpr int exit_usage = 2;    // not a command
inline constexpr int exit_not_running = 3;

// Where the runner writes: results to `out`, the three failure texts to `err`.
struct Console {
    std::function<void(std::string_view)> out;
    std::function<void(std::string_view)> err;
};

// Makes the platform object of the local commands; tests hand in a fake one.
using PlatformFactory = std::function<std::shared_ptr<const media::Platform>()>;

struct Context {
    PlatformFactory make_platform;
    Console console;
};

// The process's standard output and standard error, writing bytes as given.
Console standard_console();

// Attaches the process to the console of the process that started it (nothing on Linux), takes
// the JSON switch from every argument and runs the positional ones on the standard streams.
int attach_console(const StartupArgs& args, PlatformFactory make_platform);

// Prints the help text on standard output (attached to the parent's console first) and returns
// 0, whether or not a recorder runs.
int print_help();

// Runs one command: the first of `positional` (which must not be empty) with the rest as its
// arguments. Returns the exit code, 0 to 3.
int run(std::span<const std::string> positional, bool json, const Context& context);

// Sends `request` to the running instance and prints its answer as pretty JSON: 1 for an error
// answer, 3 when the instance does not answer, else 0.
int print_response(const ipc::Request& request, const Context& context);

// The not-running line (with its line feed) for the client's error text.
std::string not_running_line(std::string_view error);

}  // namespace nurvo::service::cli
