/*
 * Serves the embedded pages. find maps a request path to an asset and respond builds the answer.
 * For HTML, respond adds the policy from policy_for and swaps every style nonce placeholder for a
 * single fresh_nonce value. The server only views the asset table, which must outlive it.
 */
#include "shell/webview/assets.h"

#include <array>
#include <random>

#include "shell/webview/policy.h"

namespace nurvo::webview {

extern const Asset program_assets[];
extern const std::size_t program_assets_size;

std::span<const Asset> embedded_assets() noexcept {
    return {program_assets, program_assets_size};
}

AssetServer::AssetServer(std::span<const Asset> assets, Origins origins,
                         std::vector<std::string> injected_hashes)
    : assets_(assets), origins_(std::move(origins)), injected_hashes_(std::move(injected_hashes)) {}

const Asset* AssetServer::find(std::string_view path) const noexcept {
    // "/library.html?x=1#top" becomes "library.html"; only one leading slash is removed, and "/"
    // becomes "", which matches only an asset with an empty path.
    path = path.substr(0, path.find_first_of("?#"));
    if (path.starts_with('/')) {
        path.remove_prefix(1);
    }
    // A linear scan: the first asset whose path is exactly equal wins.
    for (const Asset& asset : assets_) {
        if (asset.path == path) {
            return &asset;
        }
    }
    return nullptr;
}

std::string AssetServer::policy_for(const Asset& asset) const {
    std::vector<std::string> hashes(asset.script_hashes.begin(), asset.script_hashes.end());
    // The page's own hashes come first, then the injected ones.
    hashes.insert(hashes.end(), injected_hashes_.begin(), injected_hashes_.end());
    return content_security_policy(origins_, hashes);
}

Response AssetServer::respond(std::string_view path) const {
    const Asset* asset = find(path);
    if (asset == nullptr) {
        return text_response(404, "not found");
    }
    Response response;
    response.headers = {{"Content-Type", std::string(asset->content_type)},
                        {"X-Content-Type-Options", "nosniff"}};
    response.body.assign(asset->bytes.begin(), asset->bytes.end());
    // This is a prefix test, so "text/html; charset=utf-8" also counts as a page.
    if (asset->content_type.starts_with("text/html")) {
        response.headers.emplace_back("Content-Security-Policy", policy_for(*asset));
        // With no-store, a later load is not served a cached copy that carries an earlier nonce.
        response.headers.emplace_back("Cache-Control", "no-store");
        // Every placeholder of this answer gets the same fresh nonce.
        const std::string nonce = fresh_nonce();
        std::string text(response.body.begin(), response.body.end());
        for (std::size_t at = text.find(style_nonce_placeholder); at != std::string::npos;
             at = text.find(style_nonce_placeholder, at + nonce.size())) {
            text.replace(at, style_nonce_placeholder.size(), nonce);
        }
        response.body.assign(text.begin(), text.end());
    }
    return response;
}

std::string fresh_nonce() {
    static constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::random_device device;
    std::string nonce;
    // 22 characters of 6 random bits each: 132 bits.
    for (int i = 0; i < 22; ++i) {
        // % 64U keeps the low six bits of each draw, one alphabet character per draw.
        nonce += alphabet[device() % 64U];
    }
    return nonce;
}

}  // namespace nurvo::webview
