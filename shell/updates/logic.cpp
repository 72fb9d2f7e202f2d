/*
 * Drives the self-update cycle: checking a channel's latest.json, downloading and verifying a
 * newer release, and installing it. Each step changes the shared status in `Updates` through
 * `set`, which also emits it, so the page sees checking, downloading with a percentage, ready,
 * idle, installing or error. run_check brackets check_and_download with begin_check and end_check.
 * install takes the pending download and gives it back on failure. background_loop polls, spaces
 * checks with check_delay, and installs only after the program has stayed idle and hidden for a
 * while.
 */
#include "shell/updates/logic.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "core/log/log.h"
#include "core/os/file.h"

namespace nurvo::updates {

namespace {

using std::chrono::seconds;

constexpr seconds poll_interval{30};
constexpr seconds first_check_after{90};
constexpr seconds install_idle_wait{120};
// 21600 s is six hours: the wait after a successful check and the cap on the failure backoff.
constexpr seconds success_delay{21600};

// The origin and path of an https URL: a host of letters, digits, dots, dashes (or an IPv6
// literal) with an optional port, then a path without spaces or control characters.
Result<void> check_url(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    if (!url.starts_with(scheme)) {
        return fail(fmt::format("the update address is not an https URL: {}", url));
    }
    const std::string_view rest = url.substr(scheme.size());
    const std::string_view authority = rest.substr(0, rest.find('/'));
    std::string_view host = authority;
    // An authority containing ']' is taken whole as the host, so a bracketed IPv6 literal's colons
    // are not read as a port separator.
    if (const std::size_t colon = authority.rfind(':');
        colon != std::string_view::npos && authority.find(']') == std::string_view::npos) {
        const std::string_view port = authority.substr(colon + 1);
        if (port.empty() || port.size() > 5 ||
            !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return fail(fmt::format("the update address has an invalid port: {}", url));
        }
        host = authority.substr(0, colon);
    }
    if (host.empty()) {
        return fail(fmt::format("the update address has no host: {}", url));
    }
    // Checked over the whole URL: any control byte, space, DEL or backslash rejects it.
    const bool bad_char = std::any_of(url.begin(), url.end(), [](char c) {
        return static_cast<unsigned char>(c) <= ' ' || c == 0x7f || c == '\\';
    });
    if (bad_char) {
        return fail(fmt::format("the update address holds invalid characters: {}", url));
    }
    return {};
}

// Changes the status, then emits the result with `auto` from the settings.
template <class Change>
void set(UpdateHost& host, Updates& updates, Change&& change) {
    updates.change_status(std::forward<Change>(change));
    // status() takes `automatic` from the host at emit time, so each event carries the current
    // setting.
    emit_status(host, status(updates, host));
}

std::int64_t now_ms(Clock& clock) {
    // Clock readings before 1970 are clamped to 0, so checked_at is never negative.
    return std::max<std::int64_t>(clock.utc_ms(), 0);
}

std::string channel_of(std::string_view flavour_key) {
    // Any flavour other than "dev", including an empty one, checks the stable channel.
    return flavour_key == "dev" ? "dev" : "stable";
}

}  // namespace

UpdateStatus status(const Updates& updates, UpdateHost& host) {
    UpdateStatus copy = updates.stored_status();
    copy.automatic = host.automatic();
    return copy;
}

void emit_status(UpdateHost& host, const UpdateStatus& status) {
    host.emit(to_json(status));
}

std::string error_text(std::string_view base, const UpdaterError& error) {
    // Transport and network errors name the server, and both signature kinds get one fixed text;
    // no_release and other fall through to the updater's own text.
    switch (error.kind) {
        case UpdaterErrorKind::transport:
        case UpdaterErrorKind::network:
            return fmt::format("cannot reach {} ({})", base, error.text);
        case UpdaterErrorKind::signature_invalid:
        case UpdaterErrorKind::signature_decode:
            return std::string(invalid_signature_text);
        case UpdaterErrorKind::no_release:
        case UpdaterErrorKind::other:
            break;
    }
    return error.text;
}

std::string endpoint_url(std::string_view base, std::string_view channel) {
    return fmt::format("{}/{}/latest.json", base, channel);
}

std::chrono::seconds check_delay(std::uint32_t failures) noexcept {
    if (failures == 0) {
        return success_delay;
    }
    // Failures double the wait from 1200 s: 1 → 1200, 2 → 2400, 3 → 4800, 4 → 9600, 5 → 19200, and
    // 6 or more are capped at 21600. Limiting doublings to 16 keeps the shift small for any count.
    const std::uint32_t doublings = std::min<std::uint32_t>(failures - 1, 16);
    const std::int64_t delay = std::int64_t{1200} << doublings;
    return seconds(std::min<std::int64_t>(delay, success_delay.count()));
}

UpdateStatus run_check(UpdateHost& host, Updates& updates, Clock& clock) {
    if (!updates.stored_status().enabled) {
        return status(updates, host);
    }
    UpdateStatus current;
    // When begin_check refuses, no check runs, and `current` is returned as begin_check left it,
    // with `automatic` from the host.
    if (!updates.begin_check(current)) {
        current.automatic = host.automatic();
        return current;
    }
    check_and_download(host, updates, clock, channel_of(updates.flavour_key()));
    // Reached after every return of check_and_download, which reports its failures through the
    // status rather than returning them.
    updates.end_check();
    return status(updates, host);
}

void check_and_download(UpdateHost& host, Updates& updates, Clock& clock,
                        const std::string& channel) {
    set(host, updates, [](UpdateStatus& s) {
        s.state = "checking";
        s.error.reset();
    });
    const std::string endpoint = endpoint_url(updates.base(), channel);
    SelfUpdater* updater = updates.updater();
    // A malformed endpoint or an absent updater ends in the error state without any request; the
    // URL error takes precedence in the text.
    if (auto valid = check_url(endpoint); !valid || updater == nullptr) {
        const std::string text = valid ? std::string("this build has no update server")
                                       : std::move(valid.error().message);
        NURVO_LOG_WARN(log_target, "updates: {}", text);
        set(host, updates, [&](UpdateStatus& s) {
            s.state = "error";
            s.error = text;
        });
        return;
    }
    auto checked = updater->check(endpoint);
    // A successful check yields an optional release; an empty one means the channel has nothing
    // newer.
    if (checked && !*checked) {
        NURVO_LOG_INFO(log_target, "updates: {} channel has nothing newer", channel);
        set(host, updates, [&](UpdateStatus& s) {
            s.state = "idle";
            s.latest.reset();
            s.notes.reset();
            s.no_release = false;
            s.checked_at = now_ms(clock);
        });
        return;
    }
    // no_release is not shown as an error: the state goes idle with no_release set for the page.
    if (!checked && checked.error().kind == UpdaterErrorKind::no_release) {
        NURVO_LOG_INFO(log_target, "updates: no release published on the {} channel yet", channel);
        set(host, updates, [&](UpdateStatus& s) {
            s.state = "idle";
            s.latest.reset();
            s.no_release = true;
            s.checked_at = now_ms(clock);
        });
        return;
    }
    if (!checked) {
        const std::string text = error_text(updates.base(), checked.error());
        NURVO_LOG_WARN(log_target, "updates: check failed: {}", text);
        set(host, updates, [&](UpdateStatus& s) {
            s.state = "error";
            s.error = text;
            s.checked_at = now_ms(clock);
        });
        return;
    }
    Release release = std::move(**checked);
    std::optional<std::string> notes;
    if (release.notes) {
        notes = shorten_notes(*release.notes);
    }
    // If this version is already downloaded and pending, the download is skipped and ready is
    // reported again.
    if (updates.pending_version_is(release.version)) {
        set(host, updates, [&](UpdateStatus& s) {
            s.state = "ready";
            s.checked_at = now_ms(clock);
        });
        return;
    }
    NURVO_LOG_INFO(log_target, "updates: {} available on {}; downloading", release.version,
                   channel);
    set(host, updates, [&](UpdateStatus& s) {
        s.state = "downloading";
        s.latest = release.version;
        s.notes = notes;
        s.no_release = false;
        s.pct = 0;
    });
    std::uint64_t received = 0;
    std::uint8_t last_pct = 0;
    auto bytes =
        updater->download(release, [&](std::size_t chunk, std::optional<std::uint64_t> total) {
            received += chunk;
            // Without a known total, bytes are still counted but no percentage is emitted.
            if (!total || *total == 0) {
                return;
            }
            // received × 100 cannot overflow below 2^57 bytes, far above any accepted size.
            const auto pct =
                static_cast<std::uint8_t>(std::min<std::uint64_t>(received * 100 / *total, 100));
            // Emitting only on change limits progress events to at most 100 per download.
            if (pct != last_pct) {
                last_pct = pct;
                set(host, updates, [&](UpdateStatus& s) { s.pct = pct; });
            }
        });
    UpdaterResult<void> verified =
        bytes ? updater->verify(release, *bytes) : UpdaterResult<void>(tl::unexpect, bytes.error());
    if (!verified) {
        const std::string text = error_text(updates.base(), verified.error());
        NURVO_LOG_WARN(log_target, "updates: download of {} failed: {}", release.version, text);
        set(host, updates, [&](UpdateStatus& s) {
            s.state = "error";
            s.error = text;
            s.checked_at = now_ms(clock);
        });
        return;
    }
    const std::size_t size = bytes->size();
    const std::string version = release.version;
    updates.put_pending(PendingUpdate{std::move(release), std::move(*bytes)});
    NURVO_LOG_INFO(log_target, "updates: {} downloaded and verified ({} bytes)", version, size);
    set(host, updates, [&](UpdateStatus& s) {
        s.state = "ready";
        s.pct = 100;
        s.checked_at = now_ms(clock);
    });
}

Result<void> install(UpdateHost& host, Updates& updates, bool show) {
    // Checked before take_pending, so a refused install leaves the download pending.
    if (host.exports_running() != 0) {
        return fail(std::string(export_running_text));
    }
    // take_pending empties the slot; the failure path below puts it back.
    auto pending = updates.take_pending();
    if (!pending) {
        return fail(std::string(nothing_downloaded_text));
    }
    const auto data_dir = host.data_dir();
    if (data_dir) {
        std::error_code ignored;
        std::filesystem::create_directories(*data_dir, ignored);
        // A missing marker only means the window's choice after the update is not kept.
        std::ignore =
            os::write_file_durably(*data_dir / relaunch_marker, show ? "show" : "background");
    }
    NURVO_LOG_INFO(log_target, "updates: installing {} ({})", pending->release.version,
                   show ? "restart now" : "silent, idle");
    set(host, updates, [](UpdateStatus& s) { s.state = "installing"; });
    SelfUpdater* updater = updates.updater();
    // The signature is checked again on the bytes held in memory, just before they are handed to
    // install.
    UpdaterResult<void> done =
        updater == nullptr
            ? UpdaterResult<void>(tl::unexpect,
                                  UpdaterError{UpdaterErrorKind::other, "this build cannot update"})
            : updater->verify(pending->release, pending->bytes);
    if (done) {
        // The updater writes the bytes to its file; they stay here for a failed install.
        done = updater->install(pending->release, pending->bytes, updates.before_exit());
    }
    if (done) {
        return {};
    }
    const std::string text = error_text(updates.base(), done.error());
    NURVO_LOG_WARN(log_target, "updates: install failed: {}", text);
    // The marker is removed so it does not outlive this failed install.
    if (data_dir) {
        std::ignore = os::remove_file(*data_dir / relaunch_marker);  // it may be gone already
    }
    // The download is kept, so the next attempt needs no new download.
    updates.put_pending(std::move(*pending));
    set(host, updates, [&](UpdateStatus& s) {
        s.state = "error";
        s.error = text;
    });
    return fail(text);
}

void background_loop(UpdateHost& host, Updates& updates, Clock& clock) {
    if (!updates.stored_status().enabled) {
        NURVO_LOG_INFO(log_target,
                       "updates: this build has no update key; automatic updates are off");
        return;
    }
    // The first check waits 90 s after the loop starts.
    auto next_check = clock.now() + first_check_after;
    // When the install gate began to hold; meaningful only while `gate_held`.
    bool gate_held = false;
    std::chrono::steady_clock::time_point idle_since{};
    std::uint32_t failures = 0;
    const auto stop = [&host] { return host.stopping(); };
    while (true) {
        clock.sleep(poll_interval, stop);
        if (host.stopping()) {
            return;
        }
        const bool automatic = host.automatic();
        const std::string word = host.state_word();
        // Checks run only while automatic updates are on, the program is idle or paused, and a
        // check is due; otherwise a due check waits for a later poll.
        if (automatic && (word == "idle" || word == "paused") && clock.now() >= next_check) {
            const UpdateStatus result = run_check(host, updates, clock);
            if (result.state == "error") {
                if (failures != std::numeric_limits<std::uint32_t>::max()) {
                    ++failures;
                }
            } else {
                failures = 0;
            }
            // Scheduled from when the check ended: after the second failure in a row, the next
            // check comes 2400 s later.
            next_check = clock.now() + check_delay(failures);
        }
        // Installing needs more than checking: the state exactly idle (not paused), the window
        // hidden, and no export running.
        const bool install_gate = updates.has_pending() && automatic && word == "idle" &&
                                  !host.window_shown() && host.exports_running() == 0;
        if (!install_gate) {
            // Any poll where the gate fails restarts the 120 s wait from zero.
            gate_held = false;
            continue;
        }
        if (!gate_held) {
            gate_held = true;
            idle_since = clock.now();
        }
        // The gate must hold for 120 s across polls 30 s apart; e.g. if it is first held at t, the
        // install runs at the first poll at or after t + 120 s.
        if (clock.now() - idle_since < install_idle_wait) {
            continue;
        }
        // The result is in the status already; the next attempt waits for the gate again.
        std::ignore = host.run_blocking([&] { return install(host, updates, false); });
        // After any attempt, whether it succeeded or not, the 120 s wait starts over.
        gate_held = false;
    }
}

}  // namespace nurvo::updates
