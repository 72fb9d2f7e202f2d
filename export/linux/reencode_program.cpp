// nurvo-reencode: the export worker with the re-encode (FFmpeg's decoders and scalers, libx264,
// the AAC encoder), to which nurvo-export hands compact jobs. The same line protocol and exit
// statuses as nurvo-export; the libraries' own lines go to the worker's log, not standard error.
//
// usage: nurvo-reencode export JOB
#include <cstdio>
#include <string_view>

#include "core/support/build_flavour.h"
#include "core/support/white_space.h"
#include "export/linux/worker_log.h"
#include "export/transcode.h"
#include "export/worker.h"

int main(int argc, char** argv) {
    if (argc != 3 || std::string_view(argv[1]) != "export") {
        std::fputs("usage: nurvo-reencode export JOB\n", stderr);
        return 2;
    }
    // The recorder's flavour, so that the log lands in the recorder's data folder.
    nurvo::set_build_flavour(nurvo::unicode::trim(NURVO_CHANNEL) == "dev"
                                 ? nurvo::BuildFlavour::dev
                                 : nurvo::BuildFlavour::production);
    nurvo::exporter::send_library_lines_to(nurvo::exporter::worker_log_file());
    nurvo::exporter::end_worker(nurvo::exporter::worker_main(argv[2], nurvo::exporter::transcode));
}
