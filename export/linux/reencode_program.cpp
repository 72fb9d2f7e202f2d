// nurvo-reencode: the export worker with the re-encode (FFmpeg's decoders and scalers, libx264,
// the AAC encoder), to which nurvo-export hands compact jobs. The same line protocol and exit
// statuses as nurvo-export.
//
// usage: nurvo-reencode export JOB
#include <cstdio>
#include <string_view>

#include "export/transcode.h"
#include "export/worker.h"

int main(int argc, char** argv) {
    if (argc != 3 || std::string_view(argv[1]) != "export") {
        std::fputs("usage: nurvo-reencode export JOB\n", stderr);
        return 2;
    }
    nurvo::exporter::end_worker(nurvo::exporter::worker_main(argv[2], nurvo::exporter::transcode));
}
