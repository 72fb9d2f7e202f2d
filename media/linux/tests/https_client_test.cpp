// The libcurl download against a local TLS server with a throwaway CA.
#include "media/linux/https_client.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/testing/temp_dir.h"
#include "media/linux/testing/tls_test_server.h"

namespace nurvo::https {
namespace {

using namespace std::chrono_literals;

using Server = testing::TlsTestServer;

// Binds a socket to port 0 on loopback so the kernel picks a free port, reads that port back and
// closes the socket, leaving a port where connections are refused.
int unused_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);  // nothing listens there now
    return ntohs(address.sin_port);
}

// One TLS server and one certificate folder serve the whole suite; since the server is shared,
// each test reads off every request it caused with next_request so none is left for the next test.
class HttpsDownload : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        suite_dir = new testing::TempDir();
        ASSERT_TRUE(testing::make_test_certificates(suite_dir->path()))
            << "openssl could not make the certificates";
        suite_server = new Server(suite_dir->path(), "localhost");
        ASSERT_NE(suite_server->port(), 0) << "the TLS server did not start";
    }
    static void TearDownTestSuite() {
        delete suite_server;
        delete suite_dir;
    }

    static ClientOptions options_for(int port) {
        ClientOptions options;
        options.ca_file = (suite_dir->path() / "trusted.pem").string();
        options.localhost_443_goes_to = fmt::format("127.0.0.1:{}", port);
        return options;
    }
    static Result<std::vector<std::uint8_t>> get_local(std::string_view path, std::size_t limit) {
        return get(fmt::format("https://localhost{}", path), limit,
                   options_for(suite_server->port()));
    }
    // "(success)" stands in for a message so a comparison with an expected error still prints
    // something readable.
    static std::string error_of(const Result<std::vector<std::uint8_t>>& result) {
        return result ? std::string("(success)") : result.error().message;
    }

    static testing::TempDir* suite_dir;
    static Server* suite_server;
};

testing::TempDir* HttpsDownload::suite_dir = nullptr;
Server* HttpsDownload::suite_server = nullptr;

// Byte i is (i*7) % 251, so byte 36 is 252 % 251 = 1; /body?n=... on the test server is expected
// to send these same bytes.
std::vector<std::uint8_t> expected_body(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<std::uint8_t>((i * 7) % 251);
    }
    return bytes;
}

TEST_F(HttpsDownload, FetchesABinaryBodyAndTellsTheServerWhoAsks) {
    // n=1048576 is 1 MiB, under the 4 MiB limit of 4<<20.
    const auto body = get_local("/body?n=1048576&x=a%20b", 4 << 20);
    ASSERT_TRUE(body) << error_of(body);
    EXPECT_EQ(*body, expected_body(1 << 20));
    // The server reports the path with its query still percent-encoded, a tab, then the User-Agent
    // that was sent.
    EXPECT_EQ(suite_server->next_request(), "/body?n=1048576&x=a%20b\tNurvo/1.1.0");
}

TEST_F(HttpsDownload, StatusOtherThan200) {
    EXPECT_EQ(error_of(get_local("/missing", 4096)), "HTTP 404 for https://localhost/missing");
    (void)suite_server->next_request();
}

TEST_F(HttpsDownload, BodyLimitWithAndWithoutContentLength) {
    // chunked=0 and 1 check the limit both with and without a declared length.
    for (const char* chunked : {"0", "1"}) {
        // A body exactly at the limit of 4096 passes; 4097 is refused.
        const auto exact = get_local(fmt::format("/body?n=4096&chunked={}", chunked), 4096);
        ASSERT_TRUE(exact) << chunked << ": " << error_of(exact);
        EXPECT_EQ(exact->size(), 4096u);
        EXPECT_EQ(error_of(get_local(fmt::format("/body?n=4097&chunked={}", chunked), 4096)),
                  "response too large")
            << chunked;
        (void)suite_server->next_request();
        (void)suite_server->next_request();
    }
}

TEST_F(HttpsDownload, HttpsOnlyRedirectsIncluded) {
    EXPECT_EQ(error_of(get(fmt::format("http://localhost:{}/body?n=5", suite_server->port()), 100)),
              "only https:// URLs are fetched");
    EXPECT_EQ(suite_server->next_request(300ms), std::nullopt)
        << "no connection for an http:// URL";

    // /to-https redirects to /body?n=5 over https, which is followed; both requests reach the
    // server.
    const auto followed = get_local("/to-https", 100);
    ASSERT_TRUE(followed) << error_of(followed);
    EXPECT_EQ(*followed, expected_body(5));
    EXPECT_EQ(suite_server->next_request(), "/to-https\tNurvo/1.1.0");
    EXPECT_EQ(suite_server->next_request(), "/body?n=5\tNurvo/1.1.0");

    const std::string refused =
        error_of(get_local(fmt::format("/to-http?port={}", suite_server->port()), 100));
    EXPECT_TRUE(refused.starts_with("HTTP response: ")) << refused;
    EXPECT_EQ(suite_server->next_request(),
              fmt::format("/to-http?port={}\tNurvo/1.1.0", suite_server->port()));
    EXPECT_EQ(suite_server->next_request(300ms), std::nullopt) << "the http:// target is not asked";
}

TEST_F(HttpsDownload, RefusesCertificatesItCannotTrust) {
    for (const char* name : {"foreign", "elsewhere"}) {
        // Another server from the same certificate folder under a different name; get must refuse
        // it at send.
        Server other(suite_dir->path(), name);
        ASSERT_NE(other.port(), 0) << "the TLS server did not start";
        const std::string error =
            error_of(get("https://localhost/body?n=5", 100, options_for(other.port())));
        EXPECT_TRUE(error.starts_with("HTTP send: ")) << name << ": " << error;
    }
}

TEST_F(HttpsDownload, ConnectionFailuresAndStalls) {
    EXPECT_EQ(error_of(get("https://localhost/x", 100, options_for(unused_port()))),
              "cannot connect to localhost");
    // The 443 mapping does not apply to an explicit port or to user info, so both fail to connect.
    EXPECT_EQ(error_of(get("https://localhost:8443/x", 100, options_for(suite_server->port()))),
              "cannot connect to localhost:8443");
    EXPECT_EQ(error_of(get("https://user@localhost/x", 100, options_for(suite_server->port()))),
              "cannot connect to user@localhost");

    ClientOptions quick = options_for(suite_server->port());
    // /stall stops sending; with a 1 s limit the read must fail with "HTTP read: ".
    quick.stall_limit = 1s;
    const auto start = std::chrono::steady_clock::now();
    const std::string stalled = error_of(get("https://localhost/stall", 1000, quick));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(stalled.starts_with("HTTP read: ")) << stalled;
    // curl judges the speed over its last five seconds, so the ten bytes sent before the stall
    // count for up to five more seconds.
    EXPECT_GE(took, 1s);
    EXPECT_LT(took, 12s);
}

}  // namespace
}  // namespace nurvo::https
