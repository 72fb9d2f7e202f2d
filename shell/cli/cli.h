#pragma once
// The command-line runner: the program answers commands given on its command line. Most send
// one request to the running instance over the per-user pipe and print the answer; the local
// commands (monitors, audio-devices, audio-test and the export worker) run without one, in the
// process itself or, on Linux, in the sibling program that links what they need.

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/support/startup_args.h"
#include "ipc/wire/request.h"

namespace nurvo::cli {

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

// Runs a local command (is_local_command): the positional arguments, the JSON switch, the
// console to write to; returns the exit code.
using LocalCommands =
    std::function<int(std::span<const std::string> positional, bool json, const Console& console)>;

struct Context {
    LocalCommands local;
    Console console;
};

// Whether `command` runs without the running instance: monitors, audio-devices, audio-test,
// export.
bool is_local_command(std::string_view command) noexcept;

// The process's standard output and standard error, writing bytes as given.
Console standard_console();

// Attaches the process to the console of the process that started it (nothing on Linux), takes
// the JSON switch from every argument and runs the positional ones on the standard streams.
int attach_console(const StartupArgs& args, LocalCommands local);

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

}  // namespace nurvo::cli
