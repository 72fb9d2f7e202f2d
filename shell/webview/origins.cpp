/*
 * Fixed origins for each platform, each without a loopback media origin.
 */
#include "shell/webview/origins.h"

namespace nurvo::webview {

Origins linux_origins() {
    return Origins{"app://localhost", "ipc://localhost", "nurvo://localhost", std::nullopt};
}

Origins windows_origins() {
    return Origins{"http://app.localhost", "http://ipc.localhost", "http://nurvo.localhost",
                   std::nullopt};
}

}  // namespace nurvo::webview
