#pragma once
// Test support: a local HTTPS server (media/linux/tests/tls_server.py) with throw-away
// certificates, for downloads that must really go through TLS.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "media/linux/testing/child_process.h"

namespace nurvo::testing {

// Makes in `dir` a CA "trusted" (trusted.pem), a "localhost" certificate it signs, one for
// another name ("elsewhere"), and one from a CA nobody trusts ("foreign"), with
// media/linux/tests/make_test_certificates.sh. False when openssl could not make them.
bool make_test_certificates(const std::filesystem::path& dir);

class TlsTestServer {
  public:
    // Serves with the certificate `name` of `dir`; files under /games/ come from `games_root`
    // when given.
    TlsTestServer(const std::filesystem::path& dir, const std::string& name,
                  const std::optional<std::filesystem::path>& games_root = std::nullopt);
    // 0 when the server did not start.
    int port() const { return port_; }
    // The next logged request ("path<TAB>agent"), or none within a moment.
    std::optional<std::string> next_request(
        std::chrono::milliseconds wait = std::chrono::seconds(2));

  private:
    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
};

}  // namespace nurvo::testing
