/*
 * The Linux build takes the fixed custom-scheme origins of linux_origins.
 */
#include "shell/webview/origins.h"

namespace nurvo::webview {

Origins native_origins() {
    return linux_origins();
}

}  // namespace nurvo::webview
