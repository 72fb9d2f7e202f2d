/*
 * Starts the Python HTTPS test server as a child process and learns its port from the first line
 * it prints; certificates come from a bash script run beforehand. When the spawn fails, the
 * constructor leaves port_ at 0 and process_ empty, so next_request then yields none.
 */
#include "media/linux/testing/tls_test_server.h"

#include <cstdlib>

#include <fmt/format.h>

namespace nurvo::testing {

namespace {

const std::string script = std::string(NURVO_SOURCE_DIR) + "/media/linux/tests/tls_server.py";
const std::string certificates_script =
    std::string(NURVO_SOURCE_DIR) + "/media/linux/tests/make_test_certificates.sh";

}  // namespace

bool make_test_certificates(const std::filesystem::path& dir) {
    const std::string command =
        fmt::format("bash '{}' '{}' >/dev/null 2>&1", certificates_script, dir.string());
    // The script's output is discarded; only a zero exit status counts as success.
    return std::system(command.c_str()) == 0;
}

TlsTestServer::TlsTestServer(const std::filesystem::path& dir, const std::string& name,
                             const std::optional<std::filesystem::path>& games_root) {
    SpawnOptions spawn;
    spawn.pipe_stdout = true;
    std::vector<std::string> arguments = {"python3", script, (dir / (name + ".pem")).string(),
                                          (dir / (name + ".key")).string()};
    if (games_root) {
        arguments.push_back(games_root->string());
    }
    auto child = ChildProcess::spawn(arguments, spawn);
    if (!child) {
        return;
    }
    process_ = std::make_unique<ChildProcess>(std::move(*child));
    // Python starts slowly on a busy machine.
    const std::optional<std::string> line = process_->read_line(std::chrono::seconds(30));
    // The server's first stdout line must read "port N", so "port 8443" gives 8443. No line within
    // 30 s, or any other text, leaves the port at 0.
    port_ = line && line->starts_with("port ") ? std::stoi(line->substr(5)) : 0;
}

std::optional<std::string> TlsTestServer::next_request(std::chrono::milliseconds wait) {
    return process_ ? process_->read_line(wait) : std::nullopt;
}

}  // namespace nurvo::testing
