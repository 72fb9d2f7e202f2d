#include "media/linux/testing/xvfb_server.h"

#include <unistd.h>

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "media/linux/x11/connection.h"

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
                                                              const std::string& home) {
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
    Result<ChildProcess> process = ChildProcess::spawn({"openbox", "--sm-disable"}, spawn);
    if (!process) {
        return fail(process.error());
    }
    std::unique_ptr<x11::Connection> connection = x11::Connection::open(display.c_str());
    if (!connection) {
        return fail("cannot connect to " + display);
    }
    const xcb_atom_t check = connection->atom("_NET_SUPPORTING_WM_CHECK");
    const auto deadline = std::chrono::steady_clock::now() + start_limit;
    while (std::chrono::steady_clock::now() < deadline) {
        const x11::Property property = x11::take_property(
            connection->get(), x11::request_property(connection->get(), connection->root(), check));
        if (property.first_item().value_or(0) != 0) {
            return std::unique_ptr<OpenboxSession>(new OpenboxSession(std::move(*process)));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return fail("openbox did not start within 20 s");
}

}  // namespace nurvo::testing
