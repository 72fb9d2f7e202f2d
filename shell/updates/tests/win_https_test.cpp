// The WinHTTP client and the Windows install under Wine. The HTTPS server runs outside Wine
// (win_https_driver.py starts it and hands its port and its certificate's DER file over in the
// environment); the certificate is trusted only as that exact pinned certificate.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/os/win/wide.h"
#include "core/testing/temp_dir.h"
#include "ipc/win/user_sid.h"
#include "shell/updates/https_updater.h"
#include "shell/updates/logic.h"
#include "shell/updates/tests/fakes.h"
#include "shell/updates/win/private_folder.h"

namespace nurvo::updates {
namespace {

using namespace std::chrono_literals;

// Runs the WinHTTP-based updater and the Windows install path under Wine. SetUp skips the network
// tests unless the environment gives the outside server's port and certificate, and pinned_config
// trusts only that certificate. The check test drives a whole update check through Updates and
// run_check and then reads the resulting status. The download tests fetch generated bodies, once
// with the right pin and once with a wrong one. The install tests read Windows access lists to
// check the private folder rule and the folder that install_release creates, then wait for the
// started installer to record its arguments.
std::vector<std::uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file gives an empty vector, not an error.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

HttpsUpdaterConfig pinned_config() {
    HttpsUpdaterConfig config;
    // Without the variable the path is empty, the read gives no bytes and the pin is an empty
    // vector; SetUp skips the network tests in that case.
    config.stream.pinned_certificate = file_bytes(environment("NURVO_TEST_CERT_DER").value_or(""));
    config.stream.stall_limit = 5s;
    return config;
}

class WinHttp : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!environment("NURVO_TEST_HTTPS_PORT") || !environment("NURVO_TEST_CERT_DER")) {
            GTEST_SKIP() << "no test server (run through win_https_driver.py)";
        }
        // A port that is not a number makes std::stoi throw, which fails the test instead of
        // skipping it.
        port_ = std::stoi(*environment("NURVO_TEST_HTTPS_PORT"));
    }
    std::string origin() const { return fmt::format("https://localhost:{}", port_); }
    int port_ = 0;
};

TEST_F(WinHttp, ChecksEndAsTheirAnswersSay) {
    // Without NURVO_TEST_CLOSED_PORT the closed-port case uses port 1.
    const std::string closed = fmt::format(
        "https://localhost:{}", std::stoi(environment("NURVO_TEST_CLOSED_PORT").value_or("1")));
    struct Case {
        std::string name;
        std::string base;
        std::string state;
        bool no_release = false;
        std::string error_start;
    } cases[] = {
        {"404", origin() + "/files/nothing", "idle", true, ""},
        {"closed port", closed, "error", false, fmt::format("cannot reach {} (", closed)},
        {"500", origin() + "/files/status-500", "error", false,
         fmt::format("cannot reach {0}/files/status-500 (HTTP 500 for "
                     "{0}/files/status-500/stable/latest.json)",
                     origin())},
    };
    // A 404 for the manifest ends idle with no_release set and no error, while a refused
    // connection or a 500 ends in the error state. The 500 message shows the manifest is fetched
    // from <base>/stable/latest.json.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds its own Updates, so no status carries over from an earlier case.
        Updates updates(UpdatesConfig{[] {}, std::make_shared<HttpsUpdater>(pinned_config()),
                                      c.base, true, "production"});
        testing::FakeHost host;
        testing::VirtualClock clock;
        const UpdateStatus status = run_check(host, updates, clock);
        EXPECT_EQ(status.state, c.state) << status.error.value_or("");
        EXPECT_EQ(status.no_release, c.no_release);
        EXPECT_TRUE(status.error.value_or("").starts_with(c.error_start))
            << status.error.value_or("(none)");
    }
}

TEST_F(WinHttp, AWholeDownloadArrivesWithItsDeclaredLength) {
    constexpr std::size_t size = 3'000'000;
    HttpsUpdater updater(pinned_config());
    std::uint64_t received = 0;
    std::optional<std::uint64_t> total;
    const Release release{"1.2.0", std::nullopt, fmt::format("{}/body?n={}", origin(), size), ""};
    // The callback adds up chunk sizes, so received equals size only if each byte is reported
    // once; total keeps the last declared length.
    const auto bytes =
        updater.download(release, [&](std::size_t chunk, std::optional<std::uint64_t> declared) {
            received += chunk;
            total = declared;
        });
    ASSERT_TRUE(bytes) << bytes.error().text;
    ASSERT_EQ(bytes->size(), size);
    EXPECT_EQ(received, size);
    EXPECT_EQ(total, size);
    // The body's byte i is (i * 7) % 251; for i = 9973 that is 69811 % 251 = 33. Checking every
    // 9973rd byte covers order and content without comparing all three million.
    for (std::size_t i = 0; i < size; i += 9973) {
        ASSERT_EQ((*bytes)[i], static_cast<std::uint8_t>((i * 7) % 251)) << i;
    }
}

TEST_F(WinHttp, AnotherCertificateThanThePinnedOneIsRefused) {
    HttpsUpdaterConfig config = pinned_config();
    // Flipping the last bit of the pinned certificate means it no longer matches the server's
    // certificate, and the download must fail as a transport error.
    config.stream.pinned_certificate->back() ^= 0x01;
    HttpsUpdater updater(config);
    const Release release{"1.2.0", std::nullopt, origin() + "/body?n=10", ""};
    const auto bytes = updater.download(release, [](std::size_t, std::optional<std::uint64_t>) {});
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().kind, UpdaterErrorKind::transport) << bytes.error().text;
}

// The entries of a folder's access list, as SID texts.
std::vector<std::string> access_entries(const std::filesystem::path& folder) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // A failed lookup or a missing access list gives one marker entry, which is neither the user's
    // SID nor S-1-5-18 and so fails the install test.
    if (::GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS ||
        dacl == nullptr) {
        return {"(no access list)"};
    }
    std::vector<std::string> sids;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!::GetAce(dacl, i, &ace)) {
            continue;
        }
        // Each entry is read as an allowed entry; a denied entry keeps its SID at the same
        // SidStart offset, so denied entries are listed too.
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        wchar_t* text = nullptr;
        if (::ConvertSidToStringSidW(reinterpret_cast<PSID>(&allowed->SidStart), &text)) {
            sids.push_back(os::win::narrow(text));
            ::LocalFree(text);
        }
    }
    ::LocalFree(descriptor);
    return sids;
}

TEST(WinInstall, ThePrivateFolderRuleHasOneInheritedEntryForTheUser) {
    const auto sid = ipc::win::lookup_user_sid();
    ASSERT_TRUE(sid);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // The rule is built for the user's SID and parsed by Windows itself, so the checks apply to
    // the SDDL text as Windows reads it.
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
        private_folder_sddl(os::win::widen(*sid)).c_str(), SDDL_REVISION_1, &descriptor, nullptr));
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
    ASSERT_TRUE(present && dacl != nullptr);
    ASSERT_EQ(dacl->AceCount, 1);
    void* ace = nullptr;
    ASSERT_TRUE(::GetAce(dacl, 0, &ace));
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    // Both inherit flags must be set, so files and folders created inside receive the user's
    // entry.
    EXPECT_EQ(allowed->Header.AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE),
              OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
    wchar_t* text = nullptr;
    ASSERT_TRUE(::ConvertSidToStringSidW(reinterpret_cast<PSID>(&allowed->SidStart), &text));
    EXPECT_EQ(os::win::narrow(text), *sid);
    ::LocalFree(text);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(::GetSecurityDescriptorControl(descriptor, &control, &revision));
    EXPECT_NE(control & SE_DACL_PROTECTED, 0) << "nothing inherited from the data folder";
    ::LocalFree(descriptor);
}

TEST(WinInstall, TheInstallerStartsQuietFromAPrivateFolderAndExitZeroIsAsked) {
    nurvo::testing::TempDir data;
    const auto record = data / "installer-arguments.txt";
    // The started installer reads this variable to learn where to write its arguments.
    ASSERT_EQ(::_putenv_s("NURVO_TEST_INSTALLER_RECORD", record.string().c_str()), 0);
    const auto installer = file_bytes(NURVO_TEST_INSTALLER);
    ASSERT_FALSE(installer.empty());
    int stops = 0;
    std::vector<int> exits;
    // Both callbacks only record their calls, so the test process keeps running after the install
    // asks for an exit.
    const auto done = install_release(
        Release{"1.2.0", std::nullopt, "https://x.test/i", ""}, installer, [&stops] { ++stops; },
        InstallPlace{data.path(), std::nullopt, [&exits](int code) { exits.push_back(code); }});
    ASSERT_TRUE(done) << done.error().text;
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(exits, std::vector<int>{0});
    std::vector<std::filesystem::path> folders;
    for (const auto& entry : std::filesystem::directory_iterator(data / "updates")) {
        folders.push_back(entry.path());
    }
    // install_release leaves exactly one folder under data/updates, and it holds the installer
    // under a name built from the release version.
    ASSERT_EQ(folders.size(), 1U);
    EXPECT_TRUE(std::filesystem::exists(folders[0] / "Nurvo-1.2.0-setup.exe"));
    const auto sid = ipc::win::lookup_user_sid();
    ASSERT_TRUE(sid);
    // The user's entry is there. Wine builds a file's list from its Unix mode and adds
    // "Local System" (S-1-5-18) of its own; nobody else may appear.
    const auto entries = access_entries(folders[0]);
    EXPECT_NE(std::find(entries.begin(), entries.end(), *sid), entries.end());
    for (const auto& entry : entries) {
        EXPECT_TRUE(entry == *sid || entry == "S-1-5-18") << entry;
    }
    // The installer runs on its own, so the test polls for up to 30 seconds until its record file
    // appears.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!std::filesystem::exists(record) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(100ms);
    }
    std::this_thread::sleep_for(200ms);  // its one write
    const auto written = file_bytes(record.string());
    // The installer was started with the single argument /quiet.
    EXPECT_EQ(std::string(written.begin(), written.end()), "/quiet");
}

}  // namespace
}  // namespace nurvo::updates
