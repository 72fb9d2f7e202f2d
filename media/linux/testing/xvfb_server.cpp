#include "media/linux/testing/xvfb_server.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>

namespace nurvo::testing {
namespace {

constexpr int display_report_fd = 100;
// Both start in well under a second; a machine busy with parallel builds can stretch that a lot.
constexpr std::chrono::seconds start_limit{20};

bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find(':'), rest.size());
        const std::string candidate = std::string(rest.substr(0, end)) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return false;
}

// A word of a command line as GLib's shell parser (openbox's --startup) reads it: quoted.
std::string quoted(const std::string& word) {
    std::string text = "'";
    for (const char c : word) {
        text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return text + "'";
}

// Openbox announces itself (_NET_SUPPORTING_WM_CHECK) before its start-up has read the waiting X
// events into a queue that its loop does not look at until new X traffic comes: a window mapped
// in between can stay unmanaged. It runs its --startup command after those reads, just before
// its loop, so the file that command makes means ready. (A probe window would leave its X ids
// free for the next client while openbox may still act on them.)
bool wait_for_file(const std::filesystem::path& file, ChildProcess& openbox,
                   std::chrono::steady_clock::time_point deadline) {
    std::error_code error;
    while (!std::filesystem::exists(file, error)) {
        if (!openbox.running() || std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace

Result<std::unique_ptr<XvfbServer>> XvfbServer::start(const XvfbOptions& options) {
    if (!on_path("Xvfb")) {
        return fail("Xvfb is not installed: run scripts/setup");
    }
    std::vector<std::string> arguments = {"Xvfb"};
    if (options.display) {
        arguments.push_back(fmt::format(":{}", *options.display));
    }
    for (const std::string& argument :
         {std::string("-displayfd"), std::to_string(display_report_fd), std::string("-nolisten"),
          std::string("tcp"), std::string("-noreset"), std::string("-screen"), std::string("0"),
          fmt::format("{}x{}x{}", options.width, options.height, options.depth)}) {
        arguments.push_back(argument);
    }
    for (const std::string& extension : options.extensions) {
        arguments.push_back("-extension");
        arguments.push_back(extension);
    }
    SpawnOptions spawn;
    spawn.report_fd = display_report_fd;
    Result<ChildProcess> process = ChildProcess::spawn(arguments, spawn);
    if (!process) {
        return fail(process.error());
    }
    const std::optional<std::string> line = process->read_report_line(start_limit);
    if (!line || line->empty()) {
        return fail("Xvfb did not report a display within 20 s");
    }
    return std::unique_ptr<XvfbServer>(new XvfbServer(std::move(*process), std::stoi(*line)));
}

Result<std::unique_ptr<OpenboxSession>> OpenboxSession::start(const std::string& display,
                                                              const std::string& home,
                                                              bool without_key_bindings) {
    if (!on_path("openbox")) {
        return fail("openbox is not installed: run scripts/setup");
    }
    SpawnOptions spawn;
    spawn.environment = {{"DISPLAY", display},
                         {"HOME", home},
                         {"XDG_CONFIG_HOME", home + "/.config"},
                         {"XDG_CACHE_HOME", home + "/.cache"},
                         {"XDG_DATA_HOME", home + "/.local/share"},
                         {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}};
    std::vector<std::string> arguments = {"openbox", "--sm-disable"};
    if (without_key_bindings) {
        const std::string rc_file = home + "/openbox-no-keys.xml";
        std::ofstream rc(rc_file);
        rc << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
              "  <keyboard></keyboard>\n"
              "</openbox_config>\n";
        if (!rc.flush()) {
            return fail("cannot write " + rc_file);
        }
        arguments.insert(arguments.end(), {"--config-file", rc_file});
    }
    const std::filesystem::path ready = std::filesystem::path(home) / "openbox-ready";
    std::error_code error;
    std::filesystem::remove(ready, error);
    arguments.insert(arguments.end(), {"--startup", "touch " + quoted(ready.string())});
    Result<ChildProcess> process = ChildProcess::spawn(arguments, spawn);
    if (!process) {
        return fail(process.error());
    }
    if (!wait_for_file(ready, *process, std::chrono::steady_clock::now() + start_limit)) {
        return fail(process->running() ? "openbox did not start within 20 s"
                                       : "openbox ended while it started");
    }
    return std::unique_ptr<OpenboxSession>(new OpenboxSession(std::move(*process)));
}

}  // namespace nurvo::testing
