#pragma once
// The release manifest at {base}/{channel}/latest.json:
//   {"version":"X.Y.Z","notes":text|null,
//    "platforms":{"windows-x86_64":{"url":"https://…","signature":"…"},"linux-x86_64":{…}}}
// Unknown keys are ignored, a repeated key is refused, installer URLs are https only. The
// signature is the base64 text of a minisign signature of the installer whose trusted comment
// names the same version.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/support/result.h"

namespace nurvo::updates {

inline constexpr std::size_t max_manifest_bytes = std::size_t{1} << 20;
inline constexpr std::size_t max_signature_bytes = 4096;
inline constexpr std::size_t max_installer_bytes = std::size_t{256} << 20;

// "windows-x86_64" or "linux-x86_64": the platform this program was built for.
std::string_view this_platform() noexcept;

// One release for one platform.
struct Release {
    std::string version;
    std::optional<std::string> notes;
    std::string url;
    std::string signature;

    bool operator==(const Release&) const = default;
};

struct Manifest {
    std::string version;
    std::optional<std::string> notes;
    // The entry for the asked platform, when the manifest has one.
    std::optional<Release> release;
};

// Reads a manifest's text and picks `platform`'s entry. Errors are the JSON reader's texts, or
// "the update manifest's version is not X.Y.Z: {}", "the update's address is not https: {}".
Result<Manifest> read_manifest(std::string_view text, std::string_view platform);

}  // namespace nurvo::updates
