// The self-updater's download and verification of a 64 MiB installer over loopback HTTPS, in
// one run beside its plainest peers: `curl -so /dev/null` of the same URL for the transfer and
// `minisign -V` of the same file for the check. Prints the best of five of each, the ratios and
// the growth of the peak resident size during the first download. Goals: the download at most
// 1.2 times curl's time, the verification at most 1.5 times minisign's, the peak growth at most
// the installer's size + 32 MiB.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "core/testing/temp_dir.h"
#include "media/linux/testing/tls_test_server.h"
#include "shell/updates/https_updater.h"
#include "shell/updates/tests/signing.h"

namespace {

using Clock = std::chrono::steady_clock;
using nurvo::updates::testing::SigningKey;

// The installer is 64 MiB, so a download counts only if it returns exactly this many bytes, and
// the printed peak goal is 64 + 32 = 96 MiB.
constexpr std::size_t installer_size = std::size_t{64} << 20;
constexpr int runs = 5;

// A field of /proc/self/status in KiB ("VmHWM", "VmRSS").
long status_kib(const std::string& field) {
    // Each line looks like "VmRSS:   12345 kB". std::stol skips the spaces after the colon and
    // stops at " kB". A field that isn't found gives -1.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field + ":")) {
            return std::stol(line.substr(field.size() + 1));
        }
    }
    return -1;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

template <class Body>
double best_of(Body&& body) {
    // Starting from 1e9 lets the first run's time replace it.
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        // One failed run makes the whole measurement -1, and main checks for that before printing.
        if (!body()) {
            return -1;
        }
        best = std::min(best, seconds_since(start));
    }
    return best;
}

}  // namespace

int main() {
    using namespace nurvo;
    testing::TempDir dir;
    if (!testing::make_test_certificates(dir.path()) || !updates::testing::run("minisign -v")) {
        std::fprintf(stderr, "openssl or minisign is missing\n");
        return 1;
    }
    const auto root = dir / "root";
    std::filesystem::create_directories(root);
    std::string bytes(installer_size, '\0');
    // Each byte is the bits 24 to 31 of its index times a constant, so the content changes along
    // the file without needing a random generator. For example, i = 0 gives 0.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>((i * 2654435761U) >> 24);
    }
    testing::write_file(root / "installer", bytes);
    // This frees the 64 MiB source buffer so the resident size read before the first download no
    // longer counts it.
    bytes.clear();
    bytes.shrink_to_fit();
    SigningKey key(dir.path(), "bench");
    const std::string signature = key.sign(root / "installer", "version:1.2.0");
    testing::TlsTestServer server(dir.path(), "localhost", root);
    // The server is built even when the key or signature failed. All three are checked only here,
    // before any timing.
    if (!key.made() || signature.empty() || server.port() == 0) {
        std::fprintf(stderr, "the key or the server could not be made\n");
        return 1;
    }
    const std::string url = fmt::format("https://localhost:{}/files/installer", server.port());
    const std::string ca = (dir / "trusted.pem").string();

    updates::HttpsUpdaterConfig config;
    config.public_key = key.public_key_text();
    config.stream.ca_file = ca;
    updates::HttpsUpdater updater(config);
    const updates::Release release{"1.2.0", std::nullopt, url, signature};

    // This holds the bytes of the most recent download. The verify timing later reads it, so that
    // timing must run after the download timings.
    std::vector<std::uint8_t> held;
    const auto download = [&] {
        auto got = updater.download(release, [](std::size_t, std::optional<std::uint64_t>) {});
        if (!got) {
            std::fprintf(stderr, "download: %s\n", got.error().text.c_str());
            return false;
        }
        // The result is moved into held rather than dropped. This keeps it resident while VmHWM is
        // read.
        held = std::move(*got);
        return held.size() == installer_size;
    };
    // The first download alone measures the peak growth.
    const long rss_before = status_kib("VmRSS");
    if (!download()) {
        return 1;
    }
    // This is the high-water mark minus the resident size just before the download, in KiB. It is
    // converted to MiB when printed.
    const long peak_growth_kib = status_kib("VmHWM") - rss_before;
    // The buffer is released between the first download and the timed ones, so each timed run
    // starts with an empty buffer.
    held.clear();
    held.shrink_to_fit();

    const double ours_download = best_of(download);
    const double ours_verify = best_of([&] {
        // This runs on whatever the fifth timed download left in held.
        auto verified = updater.verify(release, held);
        if (!verified) {
            std::fprintf(stderr, "verify: %s\n", verified.error().text.c_str());
        }
        return static_cast<bool>(verified);
    });
    const std::string curl = fmt::format("curl -so /dev/null --cacert '{}' '{}'", ca, url);
    const double curl_time = best_of([&] { return std::system(curl.c_str()) == 0; });
    // The signature is base64 text. Decoding it into root/installer.minisig puts it where minisign
    // -V looks by default for the file given with -m, since the command passes no -x.
    testing::write_file(dir / "installer.minisig.b64", signature);
    const std::string decode =
        fmt::format("base64 -d '{0}/installer.minisig.b64' > '{0}/root/installer.minisig'",
                    dir.path().string());
    if (std::system(decode.c_str()) != 0) {
        return 1;
    }
    const std::string minisign =
        fmt::format("minisign -V -H -q -p '{}' -m '{}'", key.public_key_path().string(),
                    (root / "installer").string());
    const double minisign_time = best_of([&] { return std::system(minisign.c_str()) == 0; });
    // A -1 here means one of the four measurements failed, so the run ends without printing
    // partial ratios.
    if (ours_download < 0 || ours_verify < 0 || curl_time < 0 || minisign_time < 0) {
        return 1;
    }
    const double growth_mib = static_cast<double>(peak_growth_kib) / 1024.0;
    std::printf("64 MiB installer over loopback HTTPS, best of %d\n", runs);
    std::printf("  download: ours %.3f s, curl %.3f s, ratio %.2f (goal <= 1.20)\n", ours_download,
                curl_time, ours_download / curl_time);
    std::printf("  verify:   ours %.3f s, minisign -V %.3f s, ratio %.2f (goal <= 1.50)\n",
                ours_verify, minisign_time, ours_verify / minisign_time);
    std::printf("  both:     ours %.3f s, curl + minisign %.3f s, ratio %.2f\n",
                ours_download + ours_verify, curl_time + minisign_time,
                (ours_download + ours_verify) / (curl_time + minisign_time));
    std::printf("  peak RSS growth during the first download: %.1f MiB (goal <= %.0f MiB)\n",
                growth_mib, static_cast<double>(installer_size >> 20) + 32.0);
    return 0;
}
