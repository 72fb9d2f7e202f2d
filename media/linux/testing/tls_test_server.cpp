#include "media/linux/testing/tls_test_server.h"

#include <cstdlib>

#include <fmt/format.h>

#include "core/testing/temp_dir.h"

namespace nurvo::testing {

namespace {

const std::string script = std::string(NURVO_SOURCE_DIR) + "/media/linux/tests/tls_server.py";

}  // namespace

bool make_test_certificates(const std::filesystem::path& dir) {
    write_file(dir / "make.sh", R"(set -e
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1"; }
ca() { key "$1.key"; openssl req -x509 -new -key "$1.key" -out "$1.pem" -days 2 -subj "/CN=$1"; }
leaf() { key "$1.key"; openssl req -new -key "$1.key" -out "$1.csr" -subj "/CN=$2"
  printf 'subjectAltName=DNS:%s\n' "$2" > "$1.ext"
  openssl x509 -req -in "$1.csr" -CA "$3.pem" -CAkey "$3.key" -CAcreateserial -days 2 \
    -extfile "$1.ext" -out "$1.pem"; }
ca trusted
ca stranger
leaf localhost localhost trusted
leaf elsewhere elsewhere.test trusted
leaf foreign localhost stranger
)");
    const std::string command = fmt::format("cd '{}' && bash make.sh >/dev/null 2>&1", dir.string());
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
    port_ = line && line->starts_with("port ") ? std::stoi(line->substr(5)) : 0;
}

std::optional<std::string> TlsTestServer::next_request(std::chrono::milliseconds wait) {
    return process_ ? process_->read_line(wait) : std::nullopt;
}

}  // namespace nurvo::testing
