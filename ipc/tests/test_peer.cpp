// A separate process for the Linux transport's tests:
//   ipc_test_peer serve FOLDER BASE   serves BASE in FOLDER with the example handler, writes
//                                     "ready" and a line feed, and runs until killed.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "ipc/posix/socket_place.h"
#include "ipc/posix/unix_socket.h"
#include "ipc/posix/user_id.h"
#include "ipc/server.h"
#include "ipc/testing/example_handler.h"

int main(int argc, char** argv) {
    using namespace nurvo::ipc;
    if (argc != 4 || std::string(argv[1]) != "serve") {
        std::fprintf(stderr, "usage: ipc_test_peer serve FOLDER BASE\n");
        return 2;
    }
    auto place = posix::socket_place(argv[2], argv[3], *posix::user_id_text());
    if (!place) {
        std::fprintf(stderr, "%s\n", place.error().message.c_str());
        return 1;
    }
    auto endpoint = posix::listen_at(*place);
    if (!endpoint) {
        std::fprintf(stderr, "%s\n", endpoint.error().message.c_str());
        return 1;
    }
    auto server = serve_endpoint(argv[3], std::move(*endpoint), testing::example_handler());
    if (!server) {
        std::fprintf(stderr, "%s\n", server.error().message.c_str());
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        ::pause();
    }
}
