// The games-database update over real HTTPS: a local TLS server serves the list and its
// signature, libcurl fetches them with its certificate checks, and the next start takes the
// stored copy.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "core/games/game_db.h"
#include "core/testing/temp_dir.h"
#include "media/linux/https_client.h"
#include "media/linux/testing/tls_test_server.h"
#include "service/games/gamedb.h"
#include "service/games/gamedb_update.h"
#include "service/tests/daemon_test_support.h"

namespace nurvo::service::games {
namespace {

using nurvo::testing::TempDir;
namespace fs = std::filesystem;

// Reads a file from the source tree's games-database test data.
std::string fixture(std::string_view name) {
    return nurvo::testing::read_file(nurvo::testing::source_dir() / "testdata/gamedb" / name);
}

class GamesDatabaseDownload : public ::testing::Test {
  protected:
    // Making certificates can fail; each test checks this flag and stops before starting a server.
    GamesDatabaseDownload() {
        certificates_ok_ = nurvo::testing::make_test_certificates(certificates_.path());
    }

    // A platform whose downloads go to the local server as if it were localhost:443.
    std::shared_ptr<media::testing::FakePlatform> platform(int port) {
        media::testing::PlatformScript script;
        https::ClientOptions options;
        options.ca_file = (certificates_ / "trusted.pem").string();
        options.localhost_443_goes_to = fmt::format("127.0.0.1:{}", port);
        // The lambda holds its own copy of the options, so the platform keeps working after this
        // function returns. Every download goes through the real HTTPS client, which checks
        // certificates against trusted.pem.
        script.http_get = [options](std::string_view url, std::size_t limit) {
            return https::get(url, limit, options);
        };
        return service::testing::fake_platform(data_, std::move(script));
    }

    // The signing setup's origin is localhost, which the client options above redirect to the test
    // server's port.
    static ServiceOptions options() {
        ServiceOptions options;
        options.game_db_signing =
            GameDbSigning{"production", fixture("key.pub.b64"), "https://localhost"};
        return options;
    }

    TempDir certificates_;
    TempDir served_;
    TempDir data_;
    bool certificates_ok_ = false;
};

TEST_F(GamesDatabaseDownload, ANewerSignedListIsStoredAndTakenAtTheNextStart) {
    ASSERT_TRUE(certificates_ok_) << "openssl could not make the certificates";
    nurvo::testing::write_file(served_ / "games.json", fixture("db-v5.json"));
    nurvo::testing::write_file(served_ / "games.json.sig", fixture("v5.sig.b64"));
    nurvo::testing::TlsTestServer server(certificates_.path(), "localhost", served_.path());
    ASSERT_NE(server.port(), 0) << "the TLS server did not start";

    auto daemon = service::testing::make_daemon(platform(server.port()), {}, options());
    const UpdateOutcome result = run_update(daemon->gamedb_update_inputs());
    ASSERT_TRUE(std::holds_alternative<outcome::Updated>(result))
        << (std::holds_alternative<outcome::Skipped>(result)
                ? std::get<outcome::Skipped>(result).reason
                : "up to date");
    // The server records each request as its path followed by a tab. The list is fetched before
    // its signature, both below /games/.
    EXPECT_EQ(server.next_request().value_or("").substr(0, 18), "/games/games.json\t");
    EXPECT_EQ(server.next_request().value_or("").substr(0, 22), "/games/games.json.sig\t");
    EXPECT_EQ(nurvo::testing::read_file(data_ / "games.json"), fixture("db-v5.json"));

    // load_saved gets the v3 list as its fallback, and the stored, verified v5 must win over it.
    const nurvo::games::GameDbFile next_start = load_saved(
        data_.path(), options().game_db_signing, *nurvo::games::parse_db(fixture("db-v3.json")));
    EXPECT_EQ(next_start.version, 5U);
}

TEST_F(GamesDatabaseDownload, AListOverFourMebibytesIsRefused) {
    ASSERT_TRUE(certificates_ok_) << "openssl could not make the certificates";
    {
        std::ofstream big(served_ / "games.json", std::ios::binary);
        // One byte beyond max_db_bytes is enough for the download to be refused with the reason
        // below.
        big << std::string(max_db_bytes + 1, ' ');
    }
    nurvo::testing::TlsTestServer server(certificates_.path(), "localhost", served_.path());
    ASSERT_NE(server.port(), 0) << "the TLS server did not start";
    auto daemon = service::testing::make_daemon(platform(server.port()), {}, options());
    const UpdateOutcome result = run_update(daemon->gamedb_update_inputs());
    ASSERT_TRUE(std::holds_alternative<outcome::Skipped>(result));
    EXPECT_EQ(std::get<outcome::Skipped>(result).reason, "response too large");
    // A refused download stores nothing in the data folder.
    EXPECT_FALSE(fs::exists(data_ / "games.json"));
}

}  // namespace
}  // namespace nurvo::service::games
