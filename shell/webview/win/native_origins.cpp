/*
 * Returns the origin set that windows_origins() gives, for this platform.
 */
#include "shell/webview/origins.h"

namespace nurvo::webview {

Origins native_origins() {
    return windows_origins();
}

}  // namespace nurvo::webview
