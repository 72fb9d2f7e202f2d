#pragma once
// The seam between the update logic and the component that talks to the update server: check
// for a release, download its installer with progress, verify it, install it.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/support/expected.h"
#include "shell/updates/manifest.h"

namespace nurvo::updates {

enum class UpdaterErrorKind {
    no_release,  // no release manifest could be fetched for the channel
    transport,   // the HTTP client could not reach the server (connection, DNS, TLS, time-out)
    network,     // the server answered, but not with what was asked ("HTTP 500 for …")
    signature_invalid,  // a signature that does not verify
    signature_decode,   // a signature that cannot be decoded
    other,
};

struct UpdaterError {
    UpdaterErrorKind kind = UpdaterErrorKind::other;
    std::string text;

    bool operator==(const UpdaterError&) const = default;
};

template <class T>
using UpdaterResult = tl::expected<T, UpdaterError>;

// Runs just before the process ends for an install: stops the recording service.
using BeforeExit = std::function<void()>;

// Each chunk's length, and the total when the server declared one.
using Progress = std::function<void(std::size_t chunk, std::optional<std::uint64_t> total)>;

class SelfUpdater {
  public:
    virtual ~SelfUpdater() = default;

    // The release the endpoint offers when it is newer than this program, or none.
    virtual UpdaterResult<std::optional<Release>> check(const std::string& endpoint) = 0;
    virtual UpdaterResult<std::vector<std::uint8_t>> download(const Release& release,
                                                              const Progress& progress) = 0;
    virtual UpdaterResult<void> verify(const Release& release,
                                       std::span<const std::uint8_t> bytes) = 0;
    // Writes and prepares the installer, runs `before_exit`, starts the installer and ends the
    // process; returns only when something before `before_exit` failed.
    virtual UpdaterResult<void> install(const Release& release, std::span<const std::uint8_t> bytes,
                                        const BeforeExit& before_exit) = 0;
};

}  // namespace nurvo::updates
