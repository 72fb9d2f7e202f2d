#pragma once
// The host object every page of the window gets at document start, window.__NURVO_HOST__:
//   mediaBase, thumbBase: a clip's and a thumbnail's address are these followed by the clip id
//         or key, percent-encoded (null when the window cannot show them)
//   invoke(name, args | bytes, headers) -> Promise   (a POST to "{invoke origin}/{name}"; with a
//         message key, JSON calls go instead as the message [key, name, JSON text, headers] to
//         the script message handler "invoke", answered [resolved?, JSON text])
//   listen(event, callback) -> Promise<unlisten>, unlisten(event, id)
//   window.close(), minimize(), toggleMaximize(), internalToggleMaximize(), isMaximized(),
//         setFullscreen(on), startDragging()
// Events arrive through __deliver(name, jsonText): the payload is parsed in the page, so no
// payload is ever run as script.

#include <string>
#include <string_view>

namespace nurvo::webview {

struct MediaBases {
    std::string clip;   // empty: none
    std::string thumb;  // empty: none
};

// `message_key`: empty, every call is a request; else the window's key its JSON calls carry.
std::string host_script(std::string_view invoke_origin, const MediaBases& media = {},
                        std::string_view message_key = {});

// The script that hands one event to the page's listeners: both texts are JSON string literals.
std::string deliver_script(std::string_view event, std::string_view payload_json);

}  // namespace nurvo::webview
