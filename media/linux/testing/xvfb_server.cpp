#include "media/linux/testing/xvfb_server.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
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

// Openbox announces itself (_NET_SUPPORTING_WM_CHECK) before it handles map requests, and a
// window mapped in between can stay unmanaged. Ready means a probe window has been managed: it
// shows in _NET_CLIENT_LIST. The probe is mapped again now and then in case its request was lost.
bool wait_for_window_manager(x11::Connection& connection,
                             std::chrono::steady_clock::time_point deadline) {
    xcb_connection_t* c = connection.get();
    const xcb_atom_t client_list = connection.atom("_NET_CLIENT_LIST");
    const xcb_window_t probe = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, connection.root(), 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    auto next_map = std::chrono::steady_clock::now();
    bool managed = false;
    while (!managed && std::chrono::steady_clock::now() < deadline && !connection.has_error()) {
        if (std::chrono::steady_clock::now() >= next_map) {
            xcb_unmap_window(c, probe);
            xcb_map_window(c, probe);
            xcb_flush(c);
            next_map += std::chrono::milliseconds(500);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const x11::Property listed =
            x11::take_property(c, x11::request_property(c, connection.root(), client_list));
        for (const std::uint32_t window : listed.items()) {
            managed = managed || window == probe;
        }
    }
    xcb_destroy_window(c, probe);
    xcb_flush(c);
    return managed;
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
    Result<ChildProcess> process = ChildProcess::spawn(arguments, spawn);
    if (!process) {
        return fail(process.error());
    }
    std::unique_ptr<x11::Connection> connection = x11::Connection::open(display.c_str());
    if (!connection) {
        return fail("cannot connect to " + display);
    }
    const auto deadline = std::chrono::steady_clock::now() + start_limit;
    if (!wait_for_window_manager(*connection, deadline)) {
        return fail("openbox did not start within 20 s");
    }
    return std::unique_ptr<OpenboxSession>(new OpenboxSession(std::move(*process)));
}

}  // namespace nurvo::testing
