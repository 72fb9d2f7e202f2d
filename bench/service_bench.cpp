// The games database's signature check and game detection.
//
// Signature: our verify_signature of a 4 MiB database (files read from disk, base64 decoded,
// BLAKE2b-512 and two Ed25519 checks) beside `minisign -V -H` checking the same files in the
// same run (a process per check: that is the CLI's honest cost). Goal: at most minisign's time.
// Detection: games::detect over the carried table and 100 windows, none of them a game (the
// most work: every window looked up). Goal: under 2 ms per pass; beside it the floor of
// computing the 100 executables' keys alone.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "core/games/carried_list.h"
#include "core/games/exe_name.h"
#include "core/os/file.h"
#include "service/games/detection.h"
#include "service/games/gamedb.h"

namespace {

using namespace nurvo;
namespace fs = std::filesystem;

struct SignedFiles {
    fs::path folder;
    bool ready = false;
};

// Removes the folder, with the throw-away secret key, when the run ends.
struct RemovedAtExit {
    fs::path folder;
    ~RemovedAtExit() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

// A 4 MiB database signed with a throw-away key, made once per run with the minisign CLI.
const SignedFiles& signed_files() {
    static const SignedFiles files = [] {
        SignedFiles made;
        made.folder = fs::temp_directory_path() /
                      ("nurvo-bench-gamedb-" + std::to_string(std::random_device{}()));
        fs::create_directories(made.folder);
        std::string db = R"({"version": 4, "games": [)";
        for (int i = 0; db.size() < 4 * 1024 * 1024 - 64; ++i) {
            db += (i == 0 ? "" : ",") + std::string(R"({"name": "Game )") + std::to_string(i) +
                  R"(", "exe": ["game)" + std::to_string(i) + R"(.exe"]})";
        }
        db += "]}";
        (void)os::write_file_durably(made.folder / "games.json", db);
        const std::string dir = made.folder.string();
        const std::string make =
            "cd '" + dir +
            "' && minisign -G -W -p key.pub -s key.sec >/dev/null 2>&1 && "
            "minisign -S -s key.sec -m games.json -x games.json.minisig -t "
            "\"$(printf 'timestamp:1\\tversion:4')\" >/dev/null 2>&1 && "
            "base64 -w0 key.pub > key.b64 && base64 -w0 games.json.minisig > games.json.sig";
        made.ready = std::system(make.c_str()) == 0;
        return made;
    }();
    static const RemovedAtExit removal{files.folder};
    return files;
}

void BM_VerifySignatureOurs(benchmark::State& state) {
    const SignedFiles& files = signed_files();
    if (!files.ready) {
        state.SkipWithError("minisign is not available");
        return;
    }
    const std::string key = os::read_file(files.folder / "key.b64").value();
    for (auto _ : state) {
        const auto db = os::read_file(files.folder / "games.json");
        const auto signature = os::read_file(files.folder / "games.json.sig");
        auto verified = service::games::verify_signature(key, *signature, *db, 4);
        if (!verified) {
            state.SkipWithError(verified.error().message.c_str());
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * 4 * 1024 * 1024);
}
BENCHMARK(BM_VerifySignatureOurs)->Unit(benchmark::kMillisecond);

void BM_VerifySignatureMinisignCli(benchmark::State& state) {
    const SignedFiles& files = signed_files();
    if (!files.ready) {
        state.SkipWithError("minisign is not available");
        return;
    }
    const std::string dir = files.folder.string();
    const std::string command = "minisign -V -H -q -p '" + dir + "/key.pub' -m '" + dir +
                                "/games.json' -x '" + dir + "/games.json.minisig'";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("minisign refused the signature");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * 4 * 1024 * 1024);
}
BENCHMARK(BM_VerifySignatureMinisignCli)->Unit(benchmark::kMillisecond);

desktop::WindowSnapshot hundred_windows() {
    desktop::WindowSnapshot snapshot;
    for (std::uint64_t i = 0; i < 100; ++i) {
        snapshot.windows.push_back(
            desktop::TopWindow{"C:\\Program Files\\Vendor " + std::to_string(i) + "\\Application" +
                                   std::to_string(i) + ".exe",
                               "Window " + std::to_string(i), "\\\\.\\DISPLAY1",
                               media::WindowHandle{i + 1}, false, false});
    }
    snapshot.foreground = media::WindowHandle{1};
    return snapshot;
}

void BM_DetectCarriedTable100Windows(benchmark::State& state) {
    const games::GameTable table = games::build_table(games::carried_db(), {}, {});
    const desktop::WindowSnapshot snapshot = hundred_windows();
    for (auto _ : state) {
        benchmark::DoNotOptimize(service::games::detect(table, snapshot, true));
    }
}
BENCHMARK(BM_DetectCarriedTable100Windows)->Unit(benchmark::kMicrosecond);

// Floor: the keys of the 100 executables, which any matching must compute.
void BM_ExeKeys100Windows(benchmark::State& state) {
    const desktop::WindowSnapshot snapshot = hundred_windows();
    for (auto _ : state) {
        for (const auto& window : snapshot.windows) {
            benchmark::DoNotOptimize(games::exe_key(window.exe));
        }
    }
}
BENCHMARK(BM_ExeKeys100Windows)->Unit(benchmark::kMicrosecond);

}  // namespace
