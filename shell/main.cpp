// The program's entry. With a positional argument it is the command-line client (or a local
// command); without one it would be the recorder, which this build cannot start yet.
#include <string_view>

#include "core/os/arguments.h"
#include "core/support/build_flavour.h"
#include "core/support/startup_args.h"
#include "media/native_platform.h"
#include "service/cli/cli.h"

int main(int argc, char** argv) {
    using namespace nurvo;
    // The channel compiled in decides the flavour: only "production" talks to the production
    // instance and uses its data folder.
    set_build_flavour(std::string_view(NURVO_CHANNEL) == "production" ? BuildFlavour::production
                                                                      : BuildFlavour::dev);
    const StartupArgs args = StartupArgs::parse(os::program_arguments(argc, argv));
    if (!args.positional.empty()) {
        return service::cli::attach_console(args, [] { return media::make_native_platform(); });
    }
    service::cli::standard_console().err("the recorder does not start from this build yet\n");
    return 1;
}
