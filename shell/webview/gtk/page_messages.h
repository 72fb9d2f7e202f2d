#pragma once
// The pages' JSON calls as WebKit script messages with reply: the message the host script posts,
// [key, name, JSON text of the arguments, {header: value}], read into a PageMessage, and the
// answer [resolved?, JSON text] it gets back.

#include <webkit2/webkit2.h>

#include <string_view>

#include "shell/webview/invoke.h"

namespace nurvo::webview::gtk {

// The name of the script message handler the host script posts to.
inline constexpr const char* page_message_handler = "invoke";

// The message's fields; any that is missing or of another type is left empty (an empty key is
// never a window's, so such a message is refused).
PageMessage read_page_message(JSCValue* value);

// Answers the message in the context its value came from. On the loop thread.
void answer_page_message(WebKitScriptMessageReply* reply, JSCContext* context, bool ok,
                         std::string_view json);

}  // namespace nurvo::webview::gtk
