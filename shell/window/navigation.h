#pragma once
// The window's filters: top-level navigation stays on the pages' own origin, and no page opens
// another window. Refusals are logged in a short form that leaves out everything personal.

#include <string>
#include <string_view>

namespace nurvo::window {

// "{scheme}://{host}/…" when the URL has a host, else "{scheme}:…": no user, port, path,
// query or fragment.
std::string redact_url(std::string_view url);

// Allows exactly the URLs that begin with `pages_origin` followed by "/"; logs a refusal as
// "webview: navigation to {} blocked".
bool on_navigation(std::string_view url, std::string_view pages_origin);

// Always refuses; logs "webview: new window for {} blocked".
bool on_new_window(std::string_view url);

}  // namespace nurvo::window
