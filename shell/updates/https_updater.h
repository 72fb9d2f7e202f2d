#pragma once
// The program's self-updater: the signed manifest and its ".sig" over HTTPS, the installer
// downloaded with progress (at most 256 MiB, held once), both checked with the update key, and
// the platform's install.

#include <string>

#include "media/desktop/https_stream.h"
#include "shell/updates/installer.h"
#include "shell/updates/self_updater.h"

namespace nurvo::updates {

using HttpsFetch = desktop::HttpsStream;

struct HttpsUpdaterConfig {
    std::string public_key;  // base64 of a minisign public-key file
    // The transfers' options (the limits are set per request); tests add their CA here.
    desktop::StreamOptions stream;
    InstallPlace place;
    HttpsFetch fetch = desktop::https_stream;
};

class HttpsUpdater final : public SelfUpdater {
  public:
    explicit HttpsUpdater(HttpsUpdaterConfig config) : config_(std::move(config)) {}

    UpdaterResult<std::optional<Release>> check(const std::string& endpoint) override;
    UpdaterResult<std::vector<std::uint8_t>> download(const Release& release,
                                                      const Progress& progress) override;
    UpdaterResult<void> verify(const Release& release,
                               std::span<const std::uint8_t> bytes) override;
    UpdaterResult<void> install(const Release& release, std::span<const std::uint8_t> bytes,
                                const BeforeExit& before_exit) override;

  private:
    // A whole small body; 404 is `missing`, whose kind the caller names.
    UpdaterResult<std::string> fetch_text(const std::string& url, std::size_t limit,
                                          UpdaterErrorKind missing, std::string_view what);

    HttpsUpdaterConfig config_;
};

// The updater's error for a failed transfer of `url`: no connection, TLS or time-out is
// `transport`, another status `network`, the rest `other` with their own texts.
UpdaterError transfer_error(const desktop::StreamError& error, std::string_view url);

}  // namespace nurvo::updates
