/*
 * Implements the self-updater over a streaming HTTPS fetch. check downloads the manifest and its
 * detached signature, verifies the signature before parsing, and offers a release only when the
 * signed version is newer than the running one. download collects the installer in memory with
 * progress reports, while verify and install hand off to the signature checker and the platform
 * installer. Stream failures are mapped to updater error kinds so callers can tell missing
 * releases, bad signatures, transport trouble and other failures apart.
 */
#include "shell/updates/https_updater.h"

#include <fmt/format.h>

#include "core/signing/signed_text.h"
#include "core/support/white_space.h"
#include "shell/updates/signed_release.h"
#include "shell/updates/status.h"
#include "shell/updates/version.h"

namespace nurvo::updates {
namespace {

constexpr std::string_view manifest_subject = "update manifest";

UpdaterError error_of(UpdaterErrorKind kind, std::string text) {
    return UpdaterError{kind, std::move(text)};
}

}  // namespace

UpdaterError transfer_error(const desktop::StreamError& error, std::string_view url) {
    using desktop::StreamFailure;
    // Connect and transfer failures share the transport kind; an HTTP status becomes network with
    // its code and URL, e.g. "HTTP 503 for" the URL.
    switch (error.failure) {
        case StreamFailure::connect:
        case StreamFailure::transfer:
            return error_of(UpdaterErrorKind::transport, error.text);
        case StreamFailure::status:
            return error_of(UpdaterErrorKind::network,
                            fmt::format("HTTP {} for {}", error.status, url));
        case StreamFailure::refused:
            return error_of(UpdaterErrorKind::other,
                            fmt::format("the update server's answer was refused: {}", error.text));
        case StreamFailure::too_large:
            return error_of(UpdaterErrorKind::other,
                            fmt::format("the answer for {} is too large", url));
        // stopped leaves the switch, so it and any value not listed reach the final return.
        case StreamFailure::stopped:
            break;
    }
    return error_of(UpdaterErrorKind::other, fmt::format("the transfer of {} was stopped", url));
}

UpdaterResult<std::string> HttpsUpdater::fetch_text(const std::string& url, std::size_t limit,
                                                    UpdaterErrorKind missing,
                                                    std::string_view what) {
    // The options are copied so the per-request limit never changes config_ for later transfers.
    desktop::StreamOptions options = config_.stream;
    options.max_body_bytes = limit;
    std::string body;
    const auto done = config_.fetch(
        url, options, [&body](std::span<const std::uint8_t> chunk, std::optional<std::uint64_t>) {
            body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
            return true;
        });
    if (done) {
        return body;
    }
    // A 404 takes the caller's kind. A missing manifest is no_release, but a missing .sig is
    // signature_decode, so a manifest published without its signature counts as a signature
    // failure.
    if (done.error().failure == desktop::StreamFailure::status && done.error().status == 404) {
        return tl::unexpected(error_of(missing, fmt::format("no {} at {}", what, url)));
    }
    // too_large names the byte limit rather than the URL.
    if (done.error().failure == desktop::StreamFailure::too_large) {
        return tl::unexpected(error_of(UpdaterErrorKind::other,
                                       fmt::format("the {} is larger than {} bytes", what, limit)));
    }
    return tl::unexpected(transfer_error(done.error(), url));
}

UpdaterResult<std::optional<Release>> HttpsUpdater::check(const std::string& endpoint) {
    auto manifest_text =
        fetch_text(endpoint, max_manifest_bytes, UpdaterErrorKind::no_release, "release manifest");
    if (!manifest_text) {
        return tl::unexpected(manifest_text.error());
    }
    auto signature = fetch_text(endpoint + ".sig", max_signature_bytes,
                                UpdaterErrorKind::signature_decode, "manifest signature");
    if (!signature) {
        return tl::unexpected(signature.error());
    }
    // The signature first: nothing of an unsigned manifest is read, and the version it names
    // must be the one signed.
    auto signed_version = signing::verify_signed_version(
        config_.public_key, unicode::trim(*signature), *manifest_text, manifest_subject);
    if (!signed_version) {
        // invalid_data from verification becomes signature_invalid; any other verification failure
        // becomes signature_decode.
        const bool verified_badly = signed_version.error().kind == ErrorKind::invalid_data;
        return tl::unexpected(error_of(verified_badly ? UpdaterErrorKind::signature_invalid
                                                      : UpdaterErrorKind::signature_decode,
                                       std::move(signed_version.error().message)));
    }
    auto manifest = read_manifest(*manifest_text, this_platform());
    if (!manifest) {
        return tl::unexpected(error_of(
            UpdaterErrorKind::other,
            fmt::format("the release manifest cannot be read: {}", manifest.error().message)));
    }
    // A manifest whose signature is valid but names another version is refused, so the signature
    // binds the exact version the manifest declares.
    if (manifest->version != *signed_version) {
        return tl::unexpected(
            error_of(UpdaterErrorKind::signature_invalid,
                     fmt::format("{} signature is for version {}, not {}", manifest_subject,
                                 *signed_version, manifest->version)));
    }
    const auto offered = parse_version(manifest->version);
    const auto running = parse_version(current_version);
    // No release is offered, without an error, when either version fails to parse, the offer is
    // not strictly newer (equal versions give none), or the manifest carries no release.
    if (!offered || !running || !(*offered > *running) || !manifest->release) {
        return std::optional<Release>();
    }
    return std::move(manifest->release);
}

UpdaterResult<std::vector<std::uint8_t>> HttpsUpdater::download(const Release& release,
                                                                const Progress& progress) {
    desktop::StreamOptions options = config_.stream;
    options.max_body_bytes = max_installer_bytes;
    std::vector<std::uint8_t> bytes;
    std::optional<std::uint64_t> declared;
    const auto done = config_.fetch(
        release.url, options,
        [&](std::span<const std::uint8_t> chunk, std::optional<std::uint64_t> total) {
            // Reserves only on the first chunk and only when the declared total is within
            // max_installer_bytes, so a larger claimed total is never allocated up front.
            if (bytes.empty() && total && *total <= max_installer_bytes) {
                bytes.reserve(static_cast<std::size_t>(*total));  // held once, not regrown
            }
            declared = total;
            bytes.insert(bytes.end(), chunk.begin(), chunk.end());
            progress(chunk.size(), total);
            return true;
        });
    if (done) {
        return bytes;
    }
    if (done.error().failure == desktop::StreamFailure::too_large) {
        // The reported size takes the stream's own length first, then the last declared total,
        // then the bytes received so far.
        const std::uint64_t size = done.error().length.value_or(declared.value_or(bytes.size()));
        return tl::unexpected(error_of(UpdaterErrorKind::other,
                                       fmt::format("the update is too large ({} bytes)", size)));
    }
    return tl::unexpected(transfer_error(done.error(), release.url));
}

UpdaterResult<void> HttpsUpdater::verify(const Release& release,
                                         std::span<const std::uint8_t> bytes) {
    // The installer bytes are checked against the release's signature and version with the same
    // key that checked the manifest.
    return verify_release_signature(config_.public_key, release.signature, bytes, release.version);
}

UpdaterResult<void> HttpsUpdater::install(const Release& release,
                                          std::span<const std::uint8_t> bytes,
                                          const BeforeExit& before_exit) {
    return install_release(release, bytes, before_exit, config_.place);
}

}  // namespace nurvo::updates
