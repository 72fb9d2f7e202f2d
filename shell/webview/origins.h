#pragma once
// The web origins of the window's content. Linux serves through custom schemes of our own;
// WebView2 reaches custom content only through http host names, which the host intercepts.

#include <optional>
#include <string>

namespace nurvo::webview {

struct Origins {
    std::string pages;   // the embedded pages; navigation stays below "{pages}/"
    std::string invoke;  // page calls are POSTed to "{invoke}/{name}"
    std::string media;   // clips and thumbnails
    // Linux only: the loopback listener that serves clips to <video> (WebKitGTK plays no media
    // from a custom scheme), known once it listens. None while it does not run.
    std::optional<std::string> media_loopback;
};

// app://localhost, ipc://localhost, nurvo://localhost.
Origins linux_origins();
// http://app.localhost, http://ipc.localhost, http://nurvo.localhost.
Origins windows_origins();
// The origins of this system's host.
Origins native_origins();

}  // namespace nurvo::webview
