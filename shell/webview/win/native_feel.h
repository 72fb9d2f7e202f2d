#pragma once
// The web view's desktop-program settings and its memory-usage target, over its WebView2
// controller. On the loop's thread.

#include "shell/webview/win/webview2_abi.h"

namespace nurvo::webview::win {

// No status bar, zoom keys or developer tools; then, as far as the runtime offers them, no
// browser keys, autofill, password saving, pinch zoom or swipe navigation; then the info line.
// Without a web view or its settings: a warning and nothing else.
void apply_native_feel(abi::Controller& controller);

// Low or normal memory use, on runtimes that offer ICoreWebView2_19 (a debug line says which);
// on older ones nothing is set or logged.
void set_memory_target(abi::Controller& controller, bool low);

}  // namespace nurvo::webview::win
