// nurvo-export: the recorder's "export" command as a program of its own, started by the
// recorder for each export that needs a worker. The recorder itself links the desktop libraries
// (GTK, WebKitGTK: about 250 shared objects), whose loading alone takes longer than an export
// may spend on starting its worker; this program loads only what an export uses.
//
// usage: nurvo-export export JOB
#include <cstdio>
#include <string_view>

#include "export/worker.h"

int main(int argc, char** argv) {
    if (argc != 3 || std::string_view(argv[1]) != "export") {
        std::fputs("usage: nurvo-export export JOB\n", stderr);
        return 2;
    }
    nurvo::exporter::end_worker(nurvo::exporter::worker_main(argv[2]));
}
