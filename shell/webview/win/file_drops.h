#pragma once
// Files dropped onto the window. WebView2 gives a page the files the user dropped; the host's
// drop script hands them to the host as a web message whose additional objects are the files
// (chrome.webview.postMessageWithAdditionalObjects), and the host reads their paths. Only files
// the user dropped can travel this way: a page cannot make such objects for other paths.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "shell/webview/win/webview2_abi.h"

namespace nurvo::webview::win {

// The message the drop script posts, as WebView2 hands it over in JSON.
inline constexpr std::string_view drop_message_json = "\"nurvo:drop\"";

// Document script: a drop that carries files posts them to the host (top frame only).
std::string_view drop_script() noexcept;

// The dropped files' paths, in order, when `message` is the drop script's message from the
// pages' own origin; none for any other message.
std::optional<std::vector<std::filesystem::path>> dropped_paths(
    abi::WebMessageReceivedArgs& message, std::string_view pages_origin);

}  // namespace nurvo::webview::win
