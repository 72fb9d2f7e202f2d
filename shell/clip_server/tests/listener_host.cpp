// The loopback listener over a clips folder, for the tests and benchmarks that talk to it as
// outside peers: prints "{port} {token}", logs every request to standard error and stops when
// standard input ends.
//   media_listener_host CLIPS_FOLDER [HEAD_TIMEOUT_MS IDLE_TIMEOUT_MS]
#include <cstdio>
#include <iostream>
#include <string>

#include "core/library/clip_id.h"
#include "core/library/thumbs.h"
#include "core/log/log.h"
#include "shell/clip_server/loopback.h"
#include "shell/clip_server/serve.h"

namespace {

// Writes each record to standard error as its level name followed by its message on one line.
// Every level is enabled, so the driving test sees the whole request log.
class StderrLogger final : public nurvo::log::Logger {
  public:
    bool enabled(const nurvo::log::Metadata&) const noexcept override { return true; }
    void log(const nurvo::log::Record& record) noexcept override {
        std::fprintf(stderr, "%s %.*s\n",
                     std::string(nurvo::log::level_name(record.metadata.level)).c_str(),
                     static_cast<int>(record.message.size()), record.message.data());
    }
    void flush() noexcept override { std::fflush(stderr); }
};

}  // namespace

int main(int argc, char** argv) {
    using namespace nurvo;
    // Either the folder alone or the folder with both timeouts. Exit code 2 marks a usage error
    // and 1 a listener that did not start.
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: %s CLIPS_FOLDER [HEAD_TIMEOUT_MS IDLE_TIMEOUT_MS]\n", argv[0]);
        return 2;
    }
    std::ignore = log::set_logger(std::make_unique<StderrLogger>(), log::LevelFilter::debug);
    const std::filesystem::path folder = argv[1];
    media_serving::MediaLookup lookup;
    // Ids and keys resolve against the given folder directly, with no library service behind them.
    lookup.clip_path = [folder](std::string_view id) { return library::clip_path(folder, id); };
    lookup.thumb_path = [folder](std::string_view key) { return library::thumb_path(folder, key); };
    media_serving::ListenerOptions options;
    options.origin = "app://localhost";
    options.serve = [lookup](const media_serving::MediaRequest& request,
                             std::vector<std::uint8_t> storage) {
        return media_serving::serve_media(lookup, request, "app://localhost", std::move(storage));
    };
    if (argc == 4) {
        // std::stoll throws on text that is not a number, which ends the process here.
        options.head_timeout = std::chrono::milliseconds(std::stoll(argv[2]));
        options.idle_timeout = std::chrono::milliseconds(std::stoll(argv[3]));
    }
    auto listener = media_serving::LoopbackListener::start(std::move(options));
    if (!listener) {
        std::fprintf(stderr, "media listener: %s\n", listener.error().message.c_str());
        return 1;
    }
    // The port and token are printed first and stdout is flushed, so a reader waiting on that line
    // gets it before any request is made.
    std::printf("%u %s\n", static_cast<unsigned>((*listener)->port()),
                (*listener)->token().c_str());
    std::fflush(stdout);
    std::string line;
    // Blocks until standard input ends; the lines read are ignored.
    while (std::getline(std::cin, line)) {
    }
    // Releasing the listener is what stops it, and "stopped" is printed only after that.
    listener->reset();
    std::printf("stopped\n");
    return 0;
}
