// A test instance of the recorder: the real request dispatcher over a Daemon on a scripted
// platform, served on this user's pipe (the name from NURVO_IPC_NAME) until a quit request.
// Argument: the data folder. The runner's tests start it and run the real program against it.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

#include "ipc/pipe_name.h"
#include "ipc/request_server.h"
#include "service/requests.h"
#include "service/tests/daemon_test_support.h"

int main(int argc, char** argv) {
    using namespace nurvo;
    if (argc < 2) {
        std::fputs("usage: nurvo_test_instance DATA_FOLDER\n", stderr);
        return 2;
    }
    media::testing::PlatformScript script;
    script.name = "linux";
    script.data_dir = std::filesystem::path(argv[1]);
    script.default_clips_dir = script.data_dir / "Videos";
    script.monitors = {{"screen", 1280, 720, 0, 0, true, 60}};
    script.audio_devices = {{"mic", "Headset microphone", true, true}};
    auto platform = std::make_shared<media::testing::FakePlatform>(std::move(script));
    const std::shared_ptr<service::Daemon> daemon = service::testing::make_daemon(platform);
    auto handler = std::make_shared<const ipc::RequestHandler>(
        [daemon](ipc::Request request) { return service::handle_request(*daemon, request); });
    auto server = ipc::serve(ipc::pipe_name(), handler);
    if (!server) {
        std::fprintf(stderr, "%s\n", server.error().message.c_str());
        return 1;
    }
    while (!daemon->stopping()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    server->stop();
    // The quit request's answer is still being written on its connection's thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return 0;
}
