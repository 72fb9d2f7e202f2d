/*
 * Test doubles for the update logic. FakeUpdater answers each SelfUpdater call from public fields
 * and counts the calls. FakeHost answers host queries from public fields and records every emitted
 * payload under a lock. VirtualClock turns each sleep into an instant advance of its elapsed time,
 * then runs the test's script. Tests set the fields before running and read the counters and
 * events afterwards.
 */
#pragma once
// A scripted self-updater, a host that records its events, and a virtual clock whose sleeps
// advance time at once.

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/testing/temp_dir.h"
#include "shell/updates/logic.h"

namespace nurvo::updates::testing {

// A release whose url and signature are fixed test values; only the version and notes vary.
inline Release release_of(std::string version, std::optional<std::string> notes = std::nullopt) {
    return Release{std::move(version), std::move(notes), "https://updates.test/nurvo", "sig"};
}

class FakeUpdater : public SelfUpdater {
  public:
    // By default a check finds no newer release.
    std::function<UpdaterResult<std::optional<Release>>(const std::string&)> on_check =
        [](const std::string&) -> UpdaterResult<std::optional<Release>> { return std::nullopt; };
    // One chunk of 3 bytes by default, so a download yields {7, 7, 7}.
    std::vector<std::size_t> chunks{3};
    std::optional<std::uint64_t> declared_total;
    std::optional<UpdaterError> download_error;
    std::optional<UpdaterError> verify_error;
    std::optional<UpdaterError> install_error;
    std::atomic<int> checks{0};
    std::atomic<int> downloads{0};
    std::atomic<int> verifies{0};
    std::atomic<int> installs{0};
    std::vector<std::uint8_t> installed_bytes;

    UpdaterResult<std::optional<Release>> check(const std::string& endpoint) override {
        ++checks;
        return on_check(endpoint);
    }
    UpdaterResult<std::vector<std::uint8_t>> download(const Release&,
                                                      const Progress& progress) override {
        ++downloads;
        std::vector<std::uint8_t> bytes;
        // Progress is reported for every chunk before download_error is looked at, so a failed
        // download still reports its chunks.
        for (std::size_t chunk : chunks) {
            bytes.insert(bytes.end(), chunk, std::uint8_t{7});
            progress(chunk, declared_total);
        }
        if (download_error) {
            return tl::unexpected(*download_error);
        }
        return bytes;
    }
    UpdaterResult<void> verify(const Release&, std::span<const std::uint8_t>) override {
        ++verifies;
        if (verify_error) {
            return tl::unexpected(*verify_error);
        }
        return {};
    }
    UpdaterResult<void> install(const Release&, std::span<const std::uint8_t> bytes,
                                const BeforeExit& before_exit) override {
        ++installs;
        // A set install_error returns before before_exit runs and before bytes are kept, as the
        // interface's install describes.
        if (install_error) {
            return tl::unexpected(*install_error);
        }
        installed_bytes.assign(bytes.begin(), bytes.end());
        before_exit();
        return {};
    }
};

class FakeHost : public UpdateHost {
  public:
    std::atomic<bool> automatic_on{true};
    std::string word = "idle";
    std::uint64_t exports = 0;
    std::atomic<bool> stop{false};
    bool shown = false;
    std::optional<std::filesystem::path> folder;
    std::function<void()> on_emit;

    // Returns a copy taken under the lock, because emit may run on the task's thread.
    std::vector<std::string> events() const {
        const std::lock_guard lock(mutex_);
        return events_;
    }
    // The "state" of each event, in order.
    std::vector<std::string> states() const {
        std::vector<std::string> words;
        for (const auto& payload : events()) {
            words.push_back(field(payload, "state"));
        }
        return words;
    }
    // A string or number field of a payload, as written.
    static std::string field(const std::string& payload, std::string_view key) {
        const std::string name = "\"" + std::string(key) + "\":";
        const std::size_t at = payload.find(name);
        if (at == std::string::npos) {
            return {};
        }
        std::size_t begin = at + name.size();
        std::size_t end = payload.find_first_of(",}", begin);
        if (payload[begin] == '"') {
            ++begin;
            end = payload.find('"', begin);
        }
        return payload.substr(begin, end - begin);
    }

    bool automatic() override { return automatic_on; }
    std::string state_word() override { return word; }
    std::uint64_t exports_running() override { return exports; }
    bool stopping() override { return stop; }
    bool window_shown() override { return shown; }
    void emit(const std::string& payload) override {
        {
            const std::lock_guard lock(mutex_);
            events_.push_back(payload);
        }
        if (on_emit) {
            on_emit();
        }
    }
    std::optional<std::filesystem::path> data_dir() override { return folder; }
    // Runs the body on the calling thread, with no pool.
    Result<void> run_blocking(std::function<Result<void>()> body) override { return body(); }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

class VirtualClock : public Clock {
  public:
    std::chrono::steady_clock::time_point start{};
    std::chrono::seconds elapsed{0};
    // utc_ms adds elapsed seconds × 1000 to this base: after 90 s it is utc + 90000.
    std::int64_t utc = 1'700'000'000'000;
    // Called after each sleep with the elapsed time: the test's script.
    std::function<void(std::chrono::seconds)> after_sleep;

    std::chrono::steady_clock::time_point now() override { return start + elapsed; }
    std::int64_t utc_ms() override { return utc + elapsed.count() * 1000; }
    // The stop predicate is ignored. Stops reach the loop only through after_sleep setting the
    // host's stop flag.
    void sleep(std::chrono::seconds duration, const std::function<bool()>&) override {
        elapsed += duration;
        if (after_sleep) {
            after_sleep(elapsed);
        }
    }
};

}  // namespace nurvo::updates::testing
