#pragma once
// Our ICoreWebView2EnvironmentOptions: the web view runtime's extra arguments (the main window's
// browser arguments), everything else at the runtime's defaults.

#include <string>

#include "shell/webview/win/com.h"

namespace nurvo::webview::win {

// The runtime version this program's interfaces need at least; newer interfaces are used only
// when a runtime offers them.
inline constexpr wchar_t minimum_runtime_version[] = L"86.0.616.0";

ComPtr<abi::EnvironmentOptions> make_environment_options(std::wstring browser_arguments);

}  // namespace nurvo::webview::win
