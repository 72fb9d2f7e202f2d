#pragma once
// When the program looks for a newer release of itself, downloads and verifies it, and installs
// it; every step is recorded in `Updates` and announced with the "nurvo://update" event.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/support/result.h"
#include "shell/updates/updates.h"

namespace nurvo::updates {

inline constexpr std::string_view log_target = "Nurvo::updates";
inline constexpr std::string_view update_event = "nurvo://update";
inline constexpr std::string_view relaunch_marker = "update-relaunch";
inline constexpr std::string_view export_running_text =
    "an export is still running; the update can be installed when it finishes";
inline constexpr std::string_view nothing_downloaded_text = "no update has been downloaded yet";
inline constexpr std::string_view invalid_signature_text =
    "the update's signature is not valid, so it was not installed";

// What the update logic asks of the program around it.
class UpdateHost {
  public:
    virtual ~UpdateHost() = default;

    virtual bool automatic() = 0;  // the settings' updates.auto
    virtual std::string state_word() = 0;
    virtual std::uint64_t exports_running() = 0;
    virtual bool stopping() = 0;
    virtual bool window_shown() = 0;
    // Emits "nurvo://update" with `payload`; failures are ignored.
    virtual void emit(const std::string& payload) = 0;
    virtual std::optional<std::filesystem::path> data_dir() = 0;
    // Runs `body` on the blocking-work pool and waits for it; the pool's own failure as a text.
    virtual Result<void> run_blocking(std::function<Result<void>()> body) = 0;
};

class Clock {
  public:
    virtual ~Clock() = default;
    virtual std::chrono::steady_clock::time_point now() = 0;
    virtual std::int64_t utc_ms() = 0;  // 0 before 1970
    // Sleeps, waking early once `stop` says so.
    virtual void sleep(std::chrono::seconds duration, const std::function<bool()>& stop) = 0;
};

// The stored status with `auto` taken from the current settings.
UpdateStatus status(const Updates& updates, UpdateHost& host);
void emit_status(UpdateHost& host, const UpdateStatus& status);

std::string error_text(std::string_view base, const UpdaterError& error);

// "{base}/{channel}/latest.json".
std::string endpoint_url(std::string_view base, std::string_view channel);

UpdateStatus run_check(UpdateHost& host, Updates& updates, Clock& clock);
void check_and_download(UpdateHost& host, Updates& updates, Clock& clock,
                        const std::string& channel);
// `show`: "restart now" from the page (true) or "silent, idle" from the background (false).
Result<void> install(UpdateHost& host, Updates& updates, bool show);

// The background task: returns once the stop flag is seen, or at once without an update key.
void background_loop(UpdateHost& host, Updates& updates, Clock& clock);

// The wait after a background check: 21600 s after a success, else
// min(1200 s × 2^min(failures − 1, 16), 21600 s).
std::chrono::seconds check_delay(std::uint32_t failures) noexcept;

}  // namespace nurvo::updates
