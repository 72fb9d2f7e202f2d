#pragma once
// The embedded pages (made from ui/ by scripts/embed-ui at build time) and their serving: each
// with its content type, nosniff, and for a page its content-security policy, which names the
// page's inline scripts and the host's injected scripts by hash.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/webview/http.h"
#include "shell/webview/origins.h"

namespace nurvo::webview {

// A page's style elements carry this text as their nonce; each answer replaces it with a fresh
// random value. The policy does not name it (style-src admits inline styles as they are).
inline constexpr std::string_view style_nonce_placeholder = "__NURVO_STYLE_NONCE__";

struct Asset {
    std::string_view path;  // relative to ui/, e.g. "library.html"
    std::string_view content_type;
    std::span<const std::uint8_t> bytes;
    std::span<const std::string_view> script_hashes;  // base64 SHA-256 of each inline script
};

// The program's pages.
std::span<const Asset> embedded_assets() noexcept;

class AssetServer {
  public:
    // `injected_hashes`: the hashes of the scripts the host puts into every page.
    AssetServer(std::span<const Asset> assets, Origins origins,
                std::vector<std::string> injected_hashes);

    // The answer for `path` below the pages' origin (with or without its leading "/"; the
    // query and fragment are ignored): 200 with the asset, 404 when there is none.
    Response respond(std::string_view path) const;
    // The policy of a page with these inline scripts.
    std::string policy_for(const Asset& asset) const;
    const Asset* find(std::string_view path) const noexcept;

  private:
    std::span<const Asset> assets_;
    Origins origins_;
    std::vector<std::string> injected_hashes_;
};

// A fresh random nonce: 22 base64 characters (132 random bits).
std::string fresh_nonce();

}  // namespace nurvo::webview
