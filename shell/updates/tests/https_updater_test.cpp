// The self-updater against a loopback HTTPS server (a test CA made by openssl, keys and
// signatures by minisign, all made here): one table of releases as the update logic sees them,
// and the Linux install with real processes replacing a stand-in executable.
#include "shell/updates/https_updater.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/testing/temp_dir.h"
#include "media/linux/testing/tls_test_server.h"
#include "shell/updates/logic.h"
#include "shell/updates/tests/fakes.h"
#include "shell/updates/tests/signing.h"

namespace nurvo::updates {
namespace {

using namespace std::chrono_literals;
using nurvo::testing::TempDir;
using nurvo::testing::TlsTestServer;
using testing::FakeHost;
using testing::SigningKey;
using testing::VirtualClock;

// Binding a loopback socket to port zero makes the kernel pick a free port, and getsockname reads
// back which one. The socket is then closed, so the "closed port" case below connects to a port
// with no listener.
int unused_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);  // nothing listens there now
    // ntohs turns the port from network byte order into the host's order so it can be formatted
    // into a URL.
    return ntohs(address.sin_port);
}

std::string file_text(const std::filesystem::path& path) {
    return nurvo::testing::read_file(path);
}

// Copies each char into a byte so served text can be compared directly with the pending update's
// byte vector.
std::vector<std::uint8_t> bytes_of(const std::string& text) {
    return {text.begin(), text.end()};
}

// A Linux release: a tar archive, made by tar, of the four programs with these contents.
std::string release_archive(const std::map<std::string, std::string>& programs) {
    // The programs are written into a fresh temporary folder so that tar, run from inside it,
    // stores each member under its bare name with no folder prefix.
    TempDir folder;
    std::string names;
    for (const auto& [name, content] : programs) {
        nurvo::testing::write_file(folder / name, content);
        // The names are single-quoted and appended in map order, which is sorted by name, so the
        // member order in the archive is fixed.
        names += " '" + name + "'";
    }
    // --format=ustar fixes the header layout. The archive is written beside the programs, but only
    // the names listed here go into it.
    const std::string command = fmt::format("cd '{0}' && tar --format=ustar -cf release.tar{1}",
                                            folder.path().string(), names);
    // EXPECT rather than ASSERT because the function returns a value. A failing tar still prints
    // the exact command that was run.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return file_text(folder / "release.tar");
}

// This is an independent check with the minisign tool itself. The signature arrives as base64 of a
// whole .minisig file, so it is written beside the file, decoded into a .check.minisig, and then
// verified against the public key.
bool minisign_accepts(const std::filesystem::path& public_key, const std::filesystem::path& file,
                      const std::string& signature_base64) {
    nurvo::testing::write_file(file.string() + ".b64", signature_base64);
    const std::string decode =
        fmt::format("base64 -d '{0}.b64' > '{0}.check.minisig'", file.string());
    // A signature that is not valid base64 counts as a rejection, not a test error.
    if (std::system(decode.c_str()) != 0) {
        return false;
    }
    // The file counts as accepted only when testing::run reports success for the minisign
    // verification.
    return testing::run(fmt::format("minisign -V -H -q -p '{}' -m '{}' -x '{}.check.minisig'",
                                    public_key.string(), file.string(), file.string()));
}

// Everything the server offers lives under `root`, one folder per release case.
class Releases : public ::testing::Test {
  protected:
    // Runs once for every test in the suite. If minisign is missing it returns early and leaves
    // dir null, and SetUp then skips each test. The certificates come first because both servers
    // and updater() rely on them. The two servers share one served root.
    static void SetUpTestSuite() {
        if (!testing::run("minisign -v")) {
            return;
        }
        // Heap objects held in static pointers outlive each per-test fixture. TearDownTestSuite
        // deletes them.
        dir = new TempDir();
        ASSERT_TRUE(nurvo::testing::make_test_certificates(dir->path()));
        std::filesystem::create_directories(dir->path() / "root");
        key = new SigningKey(dir->path(), "update");
        // other_key only ever signs manifests that the updater must reject, since updater() trusts
        // key alone.
        other_key = new SigningKey(dir->path(), "other");
        ASSERT_TRUE(key->made() && other_key->made());
        server = new TlsTestServer(dir->path(), "localhost", dir->path() / "root");
        // A port of zero is taken to mean the server did not start.
        ASSERT_NE(server->port(), 0);
        // This server is created with the name "elsewhere" but reached through origin(), which
        // always says localhost, so the suite expects its connections to fail.
        wrong_name = new TlsTestServer(dir->path(), "elsewhere", dir->path() / "root");
        ASSERT_NE(wrong_name->port(), 0);
    }
    // Deletes in reverse order of creation. When SetUpTestSuite returned early the pointers are
    // null, and deleting null does nothing.
    static void TearDownTestSuite() {
        delete wrong_name;
        delete server;
        delete other_key;
        delete key;
        delete dir;
    }
    void SetUp() override {
        // dir is null only when SetUpTestSuite returned early because minisign was not available.
        if (dir == nullptr) {
            GTEST_SKIP() << "minisign is not available here";
        }
    }

    // Always localhost, the name `server` is created with, so only wrong_name's connections are
    // expected to fail.
    static std::string origin(int port) { return fmt::format("https://localhost:{}", port); }
    // The one folder both servers serve; every published release lives under it.
    static std::filesystem::path root() { return dir->path() / "root"; }

    // A release folder "root/{name}/stable" with its installer, manifest and signature.
    struct Publish {
        // The folder under root, and the last segment of the base URL that publish returns.
        std::string name;
        // The version the manifest announces. The cases below end idle for 1.1.0 and 1.0.9 and
        // ready for 1.2.0, so the running version behaves as 1.1.0.
        std::string version = "1.2.0";
        std::string installer = "installer of 1.2.0 \x01\x02";
        // Passed to sign as "version:" plus this text. A value that differs from version must make
        // the check fail.
        std::string signed_version = "1.2.0";  // the manifest signature's version
        std::string installer_signed_version = "1.2.0";
        std::optional<std::string> url{};  // default: the installer's file URL
        // The change is made after signing, so the signature still covers the original bytes.
        bool flip_installer = false;       // one byte changed after signing
        bool flip_manifest = false;        // one byte of the notes changed after signing
        // Passed to sign for the manifest only. The table expects such a signature to be refused.
        bool legacy = false;
        bool other_key = false;
        // nullopt writes the real signature, an empty string writes no .sig file at all, and any
        // other text is written in its place.
        std::optional<std::string> sig_text{};  // served instead of the real .sig ("" none)
    };
    // The installer is signed before the manifest is written because the manifest embeds the
    // installer's signature. Every corruption is applied after its signature is made. The returned
    // base has no "/stable/latest.json"; the updater appends that itself.
    static std::string publish(const Publish& p) {
        const auto folder = root() / p.name / "stable";
        std::filesystem::create_directories(folder);
        const auto installer = folder / "nurvo-installer";
        nurvo::testing::write_file(installer, p.installer);
        const std::string installer_signature =
            key->sign(installer, "version:" + p.installer_signed_version);
        if (p.flip_installer) {
            std::string flipped = p.installer;
            // Changes one bit of the first byte, so the length stays the same but the bytes no
            // longer match the signature.
            flipped[0] ^= 0x01;
            nurvo::testing::write_file(installer, flipped);
        }
        const std::string url = p.url.value_or(
            fmt::format("{}/files/{}/stable/nurvo-installer", origin(server->port()), p.name));
        // The manifest has one platform entry, linux-x86_64, and carries the installer's signature
        // text. The notes are always "Faster saves".
        const std::string manifest = fmt::format(
            R"({{"version":"{}","notes":"Faster saves","platforms":{{"linux-x86_64":{{"url":"{}","signature":"{}"}}}}}})",
            p.version, url, installer_signature);
        const auto manifest_path = folder / "latest.json";
        nurvo::testing::write_file(manifest_path, manifest);
        // other_key affects only the manifest signature; the installer is always signed with key.
        const SigningKey& signer = p.other_key ? *other_key : *key;
        const std::string signature =
            signer.sign(manifest_path, "version:" + p.signed_version, p.legacy);
        if (p.flip_manifest) {
            std::string flipped = manifest;
            // Turns 'F' into 'f' inside the notes, so the JSON stays valid and only the signature
            // check can notice the change.
            flipped[flipped.find("Faster")] = 'f';
            nurvo::testing::write_file(manifest_path, flipped);
        }
        if (!p.sig_text) {
            nurvo::testing::write_file(folder / "latest.json.sig", signature);
        } else if (!p.sig_text->empty()) {
            nurvo::testing::write_file(folder / "latest.json.sig", *p.sig_text);
        }
        // This is the base URL handed to Updates. Only `server`'s port is used here, so the
        // wrong_name case builds its own base.
        return fmt::format("{}/files/{}", origin(server->port()), p.name);
    }

    // The updater trusts only key's public key and the test CA in trusted.pem. The 2 s stall limit
    // keeps the stalled-server case short. An empty place is enough for tests that never install.
    static std::shared_ptr<HttpsUpdater> updater(InstallPlace place = {}) {
        HttpsUpdaterConfig config;
        config.public_key = key->public_key_text();
        config.stream.ca_file = (dir->path() / "trusted.pem").string();
        config.stream.stall_limit = 2s;
        config.place = std::move(place);
        return std::make_shared<HttpsUpdater>(std::move(config));
    }

    // Shared by every test in the suite. Published folders pile up under root, so every Publish
    // needs a distinct name.
    static TempDir* dir;
    static SigningKey* key;
    static SigningKey* other_key;
    static TlsTestServer* server;
    static TlsTestServer* wrong_name;
};

TempDir* Releases::dir = nullptr;
SigningKey* Releases::key = nullptr;
SigningKey* Releases::other_key = nullptr;
TlsTestServer* Releases::server = nullptr;
TlsTestServer* Releases::wrong_name = nullptr;

TEST_F(Releases, EachReleaseEndsInItsStateAndText) {
    // One fixed text that every kind of signature failure below must produce.
    const std::string invalid(invalid_signature_text);
    const std::string port = std::to_string(server->port());
    // Obtained before the table is built, so the "closed port" base and the "redirect to http" URL
    // both use the same port with no listener.
    const int closed = unused_port();
    struct Case {
        std::string name;
        std::string base;
        std::string state;
        std::string error;  // the start of the error text; "" none
        // True only for the case whose base has no manifest at all.
        bool no_release = false;
    };
    // The cases use the server's special paths (status-500, to-http, declared, stall). The
    // oversized case quotes 268435457 bytes, which is 2^28 + 1. "http url" must be refused for its
    // scheme before anything is fetched.
    const Case cases[] = {
        {"no manifest", fmt::format("{}/files/nothing-here", origin(server->port())), "idle", "",
         true},
        {"closed port", origin(closed), "error", fmt::format("cannot reach {} (", origin(closed))},
        {"500", fmt::format("{}/files/status-500", origin(server->port())), "error",
         fmt::format("cannot reach {0}/files/status-500 (HTTP 500 for "
                     "{0}/files/status-500/stable/latest.json)",
                     origin(server->port()))},
        {"same version",
         publish({.name = "same",
                  .version = "1.1.0",
                  .signed_version = "1.1.0",
                  .installer_signed_version = "1.1.0"}),
         "idle", ""},
        {"older version",
         publish({.name = "older",
                  .version = "1.0.9",
                  .signed_version = "1.0.9",
                  .installer_signed_version = "1.0.9"}),
         "idle", ""},
        {"flipped installer byte", publish({.name = "flipped-installer", .flip_installer = true}),
         "error", invalid},
        {"flipped manifest byte", publish({.name = "flipped-manifest", .flip_manifest = true}),
         "error", invalid},
        {"missing .sig", publish({.name = "no-sig", .sig_text = ""}), "error", invalid},
        {"not base64", publish({.name = "not-base64", .sig_text = "%%% not base64 %%%"}), "error",
         invalid},
        {"another key", publish({.name = "other-key", .other_key = true}), "error", invalid},
        {"legacy signature", publish({.name = "legacy", .legacy = true}), "error", invalid},
        {"manifest signed as 1.1.9", publish({.name = "old-comment", .signed_version = "1.1.9"}),
         "error", invalid},
        {"installer signed as 1.1.9",
         publish({.name = "old-installer", .installer_signed_version = "1.1.9"}), "error", invalid},
        {"redirect to http",
         publish({.name = "to-http",
                  .url = fmt::format("{}/to-http?port={}", origin(server->port()), closed)}),
         "error", "the update server's answer was refused: "},
        {"http url", publish({.name = "http-url", .url = "http://localhost/nurvo"}), "error",
         "the release manifest cannot be read: the update's address is not https: "
         "http://localhost/nurvo"},
        {"oversized installer",
         publish({.name = "oversized",
                  .url = fmt::format("{}/declared?n=268435457", origin(server->port()))}),
         "error", "the update is too large (268435457 bytes)"},
        {"stalled server",
         publish({.name = "stalled", .url = fmt::format("{}/stall", origin(server->port()))}),
         "error", "cannot reach "},
        {"certificate for another name", fmt::format("{}/files/same", origin(wrong_name->port())),
         "error", fmt::format("cannot reach {}/files/same (", origin(wrong_name->port()))},
    };
    // Each case gets a fresh Updates, host and clock, so no state carries over from one case to
    // the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The config holds the before-exit action (here a no-op), the updater, the base URL,
        // whether a key is present, and the text "production", in that order.
        Updates updates(UpdatesConfig{[] {}, updater(), c.base, true, "production"});
        FakeHost host;
        VirtualClock clock;
        // run_check drives the whole check and, for a newer release, the download.
        const UpdateStatus status = run_check(host, updates, clock);
        EXPECT_EQ(status.state, c.state) << status.error.value_or("");
        EXPECT_EQ(status.no_release, c.no_release);
        if (c.error.empty()) {
            EXPECT_EQ(status.error, std::nullopt);
        } else {
            // Only the start of each message is fixed, because the rest carries transport detail
            // that varies.
            EXPECT_TRUE(status.error.value_or("").starts_with(c.error))
                << status.error.value_or("(none)");
        }
        // No case may leave a pending update, not even the ones that end idle.
        EXPECT_FALSE(updates.has_pending());
    }
    // minisign agrees with what was accepted.
    const auto same = root() / "same" / "stable";
    // The "same" release passed signature verification yet ended idle. Checking its manifest
    // signature with minisign confirms that the signatures made here are ones the tool accepts.
    EXPECT_TRUE(minisign_accepts(key->public_key_path(), same / "latest.json",
                                 file_text(same / "latest.json.sig")));
}

TEST_F(Releases, ANewerReleaseIsDownloadedWithProgressAndHeldExactly) {
    // Runs twice: once with a declared length, so progress can be reported as a percentage, and
    // once without one.
    for (const bool declared : {true, false}) {
        SCOPED_TRACE(declared ? "with Content-Length" : "without Content-Length");
        // 3 << 20 is 3145728 bytes. Because 131 is odd, (i * 131) % 256 steps through all 256 byte
        // values before repeating, so a misplaced or dropped chunk would change the content.
        std::string installer(3 << 20, '\0');
        for (std::size_t i = 0; i < installer.size(); ++i) {
            installer[i] = static_cast<char>((i * 131) % 256);
        }
        const std::string name = declared ? "newer" : "newer-no-length";
        // The "?nolength=1" query is used for the case traced as "without Content-Length".
        const std::string url =
            fmt::format("{}/files/{}/stable/nurvo-installer{}", origin(server->port()), name,
                        declared ? "" : "?nolength=1");
        const std::string base = publish({.name = name, .installer = installer, .url = url});
        Updates updates(UpdatesConfig{[] {}, updater(), base, true, "production"});
        FakeHost host;
        VirtualClock clock;
        const UpdateStatus status = run_check(host, updates, clock);
        // ASSERT because every check below assumes a ready download.
        ASSERT_EQ(status.state, "ready") << status.error.value_or("");
        EXPECT_EQ(status.pct, 100);
        EXPECT_EQ(status.latest, "1.2.0");
        EXPECT_EQ(status.notes, "Faster saves");
        const auto states = host.states();
        // At least checking, one downloading step, and ready.
        ASSERT_GE(states.size(), 3U);
        EXPECT_EQ(states.front(), "checking");
        EXPECT_EQ(states.back(), "ready");
        std::vector<std::string> percents;
        for (const auto& payload : host.events()) {
            if (FakeHost::field(payload, "state") == "downloading") {
                percents.push_back(FakeHost::field(payload, "pct"));
            }
        }
        // With a total there are several downloading events ending at 100. Without one, only the
        // opening 0 appears, because there is nothing to divide by.
        if (declared) {
            EXPECT_EQ(percents.back(), "100");
            EXPECT_GT(percents.size(), 2U);
        } else {
            EXPECT_EQ(percents, std::vector<std::string>{"0"});  // no total: 0 until "ready"
        }
        const auto pending = updates.take_pending();
        ASSERT_TRUE(pending);
        // The whole 3 MiB is compared, not just its size.
        EXPECT_TRUE(pending->bytes == bytes_of(installer)) << "the served bytes, exactly";
        const auto folder = root() / name / "stable";
        // The pending release keeps the installer signature from the manifest, and minisign must
        // accept it for the served installer file.
        EXPECT_TRUE(minisign_accepts(key->public_key_path(), folder / "nurvo-installer",
                                     pending->release.signature));
    }
}

// The Linux install: stand-ins of the four programs in a temporary "app" folder are replaced by
// the served ones as a set, and the recorder is started with --after-update and records its
// arguments.
TEST_F(Releases, TheLinuxInstallReplacesTheProgramsAndStartsTheNewRecorder) {
    TempDir app;
    TempDir data;
    // The recorder's path is the executable given to InstallPlace, and its folder is where the
    // programs are replaced.
    const auto recorder = app / "nurvo-recorder";
    const std::vector<std::string> names{"nurvo", "nurvo-export", "nurvo-reencode",
                                         "nurvo-recorder"};
    std::map<std::string, std::string> served;
    for (const std::string& name : names) {
        nurvo::testing::write_file(app / name, "#!/bin/sh\nexit 0\n");
        std::filesystem::permissions(app / name, std::filesystem::perms(0755));
        served[name] = "#!/bin/sh\n# " + name + " 1.2.0\nexit 0\n";
    }
    // The served recorder writes its arguments to a temporary file and then renames it, so the
    // polling loop below never reads a half-written file.
    served["nurvo-recorder"] =
        "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/arguments.tmp\"\n"
        "mv \"$(dirname \"$0\")/arguments.tmp\" \"$(dirname \"$0\")/arguments\"\n";
    const std::string base = publish({.name = "install", .installer = release_archive(served)});
    std::vector<int> exits;
    int stops = 0;
    // The before-exit action counts stops. The exit callback records each code instead of ending
    // the test process.
    Updates updates(UpdatesConfig{
        [&stops] { ++stops; },
        updater(InstallPlace{data.path(), recorder, [&exits](int code) { exits.push_back(code); }}),
        base, true, "production"});
    FakeHost host;
    host.folder = data.path();
    VirtualClock clock;
    ASSERT_EQ(run_check(host, updates, clock).state, "ready");
    // The false argument selects the background mode, whose marker text is checked below.
    ASSERT_TRUE(install(host, updates, false));
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(exits, std::vector<int>{0});
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(file_text(app / name), served[name]);
        struct stat facts {};
        ASSERT_EQ(::stat((app / name).c_str(), &facts), 0);
        // Masking with 07777 keeps the permission bits together with the setuid, setgid and sticky
        // bits, so any of them being set would fail the test.
        EXPECT_EQ(facts.st_mode & 07777, 0755U);
    }
    EXPECT_EQ(file_text(data / "update-relaunch"), "background");
    // The new recorder runs as a separate process. The test polls for its output every 50 ms, for
    // at most 20 s.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!std::filesystem::exists(app / "arguments") &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    // echo "$@" prints the arguments separated by spaces and ends with a newline.
    EXPECT_EQ(file_text(app / "arguments"), "--after-update\n");
    // Nothing else was left beside them.
    std::vector<std::string> left;
    // The folder listing must show no leftovers from the install beside the four programs and the
    // arguments file.
    for (const auto& entry : std::filesystem::directory_iterator(app.path())) {
        left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"arguments", "nurvo", "nurvo-export",
                                              "nurvo-recorder", "nurvo-reencode"}));
}

// A self-updater whose second verification fails, as a changed installer would.
class FailingSecondCheck final : public SelfUpdater {
  public:
    // Every call is passed on to the real updater except verify.
    explicit FailingSecondCheck(std::shared_ptr<SelfUpdater> real) : real_(std::move(real)) {}
    UpdaterResult<std::optional<Release>> check(const std::string& endpoint) override {
        return real_->check(endpoint);
    }
    UpdaterResult<std::vector<std::uint8_t>> download(const Release& release,
                                                      const Progress& progress) override {
        return real_->download(release, progress);
    }
    // The first verify, made during the download, sees the real bytes. Every later call flips the
    // low bit of the first byte in a copy, so the held bytes stay intact while verification fails.
    UpdaterResult<void> verify(const Release& release,
                               std::span<const std::uint8_t> bytes) override {
        if (++verifies_ == 1) {
            return real_->verify(release, bytes);
        }
        std::vector<std::uint8_t> changed(bytes.begin(), bytes.end());
        changed[0] ^= 0x01;
        return real_->verify(release, changed);
    }
    UpdaterResult<void> install(const Release& release, std::span<const std::uint8_t> bytes,
                                const BeforeExit& before_exit) override {
        return real_->install(release, bytes, before_exit);
    }

  private:
    std::shared_ptr<SelfUpdater> real_;
    // Counts verify calls on this wrapper only.
    int verifies_ = 0;
};

TEST_F(Releases, AnInstallThatCannotStartFailsBeforeTheServiceStops) {
    TempDir app;
    TempDir data;
    // A plain file, so no program can be written beneath it when the recorder path below uses it
    // as a folder.
    nurvo::testing::write_file(app / "not-a-folder", "");
    const std::string base = publish({.name = "install-failures",
                                      .installer = release_archive({{"nurvo", "1"},
                                                                    {"nurvo-recorder", "2"},
                                                                    {"nurvo-export", "3"},
                                                                    {"nurvo-reencode", "4"}})});
    // The default installer is plain text. It is signed and downloads fine, but it is not a tar
    // archive.
    const std::string not_an_archive = publish({.name = "install-not-an-archive"});
    struct Case {
        std::string name;
        std::string base;
        std::filesystem::path executable;
        bool second_check_fails = false;
        std::string error;
    } cases[] = {
        {"a folder that cannot be written", base, app / "not-a-folder" / "nurvo-recorder", false,
         fmt::format("cannot write the update next to {}: ",
                     (app / "not-a-folder" / "nurvo").string())},
        {"a failed second verification", base, app / "nurvo-recorder", true,
         std::string(invalid_signature_text)},
        {"a signed release that is no archive", not_an_archive, app / "nurvo-recorder", false,
         "the update's archive cannot be read: "},
    };
    // app and data are shared by all cases, so the absence checks at the end also show that
    // earlier cases wrote nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> exits;
        int stops = 0;
        std::shared_ptr<SelfUpdater> real = updater(
            InstallPlace{data.path(), c.executable, [&exits](int code) { exits.push_back(code); }});
        std::shared_ptr<SelfUpdater> used =
            c.second_check_fails ? std::make_shared<FailingSecondCheck>(real) : real;
        Updates updates(UpdatesConfig{[&stops] { ++stops; }, used, c.base, true, "production"});
        FakeHost host;
        host.folder = data.path();
        VirtualClock clock;
        ASSERT_EQ(run_check(host, updates, clock).state, "ready");
        // The true argument is the show mode. The failure is expected before anything is stopped,
        // so the mode never reaches a marker.
        const auto installed = install(host, updates, true);
        ASSERT_FALSE(installed);
        EXPECT_TRUE(installed.error().message.starts_with(c.error)) << installed.error().message;
        const UpdateStatus after = updates.stored_status();
        EXPECT_EQ(after.state, "error");
        EXPECT_EQ(after.error, installed.error().message);
        // A failure before the service stops must not run the before-exit action or the exit
        // callback.
        EXPECT_EQ(stops, 0) << "the service is untouched";
        EXPECT_TRUE(exits.empty());
        EXPECT_FALSE(std::filesystem::exists(data / "update-relaunch"));
        // The downloaded update stays pending so a later install can try again.
        EXPECT_TRUE(updates.has_pending());
        EXPECT_FALSE(std::filesystem::exists(app / "nurvo"));
        EXPECT_FALSE(std::filesystem::exists(app / "nurvo-recorder"));
    }
}

}  // namespace
}  // namespace nurvo::updates
