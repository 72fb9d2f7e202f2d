// nurvo on Linux: the program the user starts, which loads only what the command line needs
// (the recorder links GTK, WebKitGTK and the media libraries, about 250 shared objects, whose
// loading alone takes a quarter of a second). It answers the command line's pipe commands
// itself and hands a start to a running instance; for everything else it becomes, in the same
// process (its id, its streams, its exit status), the program beside it that has what is
// needed: nurvo-recorder for a primary start and the local commands monitors, audio-devices and
// audio-test, nurvo-export for the export worker.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/os/arguments.h"
#include "core/os/replace_process.h"
#include "core/os/std_error.h"
#include "core/support/build_flavour.h"
#include "core/support/program_files.h"
#include "core/support/startup_args.h"
#include "ipc/pipe_name.h"
#include "shell/cli/cli.h"
#include "shell/flavour.h"
#include "shell/handoff_pipe.h"

namespace {

using namespace nurvo;

// Becomes `program` beside this one with `arguments`; returns 1 after saying why it could not.
int become(std::string_view program, std::span<const std::string> arguments) {
    const std::optional<std::filesystem::path> path = os::program_beside(program);
    const Error error =
        path ? os::replace_process(*path, arguments)
             : Error{fmt::format("cannot start {}: this program's folder is unknown", program)};
    os::write_standard_error(error.message + "\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    set_build_flavour(startup::flavour_of_channel(NURVO_CHANNEL));
    // The whole command line, handed on as it came (the recorder reads its own flags).
    const std::vector<std::string> command_line(argv, argv + argc);
    const StartupArgs args = StartupArgs::parse(os::program_arguments(argc, argv));
    if (args.help) {
        return cli::print_help();
    }

    // After an update the relaunch marker is read (and deleted) before the command line is
    // looked at, by the program that knows the data folder: the recorder, in this process.
    if (args.after_update && !args.background) {
        return become(program_files::recorder, command_line);
    }
    if (args.runs_command_line()) {
        return cli::attach_console(
            args, [&](std::span<const std::string> positional, bool, const cli::Console&) {
                if (positional.front() == "export") {
                    const std::vector<std::string> worker{
                        std::string(program_files::export_worker), "export",
                        positional.size() > 1 ? positional[1] : std::string()};
                    return become(program_files::export_worker, worker);
                }
                return become(program_files::recorder, command_line);
            });
    }
    // A second start hands over at once without loading the recorder.
    startup::HandoffSeams seams = startup::pipe_handoff_seams();
    seams.allow_foreground = [] {};  // a Windows permission; nothing to give here
    if (!args.after_update &&
        startup::hand_over_if_answering(startup::handoff_request(args, ipc::pipe_name()), seams)) {
        return 0;
    }
    return become(program_files::recorder, command_line);
}
