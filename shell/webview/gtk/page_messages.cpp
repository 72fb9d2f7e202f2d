/*
 * Converts between the values WebKit's script messages carry and the shell's own types.
 * read_page_message takes the four items of the posted array through item(), which owns each
 * fetched JSCValue, and turns them into text with string_of and headers_of; any value of the wrong
 * type becomes empty text. answer_page_message builds the two-item answer array from the outcome
 * and the JSON text, and hands it to the reply.
 */
#include "shell/webview/gtk/page_messages.h"

#include <memory>
#include <string>

namespace nurvo::webview::gtk {
namespace {

using ValuePtr = std::unique_ptr<JSCValue, decltype(&g_object_unref)>;

// Owns the item at `index`. Used as a temporary in read_page_message, it stays alive until the
// assignment it appears in is done, and is then released.
ValuePtr item(JSCValue* array, guint index) {
    return {jsc_value_object_get_property_at_index(array, index), g_object_unref};
}

ValuePtr property(JSCValue* object, const char* name) {
    return {jsc_value_object_get_property(object, name), g_object_unref};
}

// A string value whole, even with NUL characters in it (a C string would end at the first and
// stand for a shorter name); empty for any other value.
std::string string_of(JSCValue* value) {
    if (value == nullptr || jsc_value_is_string(value) == FALSE) {
        return {};
    }
    // Reading the text as bytes keeps its length, so "a\0b" gives a three-character string. Empty
    // data with size 0 gives an empty string.
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string text(data != nullptr ? data : "", size);
    g_bytes_unref(bytes);
    return text;
}

Headers headers_of(JSCValue* object) {
    Headers headers;
    // JavaScript arrays are objects too, so they are refused here by name. Otherwise an array
    // would give headers named after its indices.
    if (object == nullptr || jsc_value_is_object(object) == FALSE ||
        jsc_value_is_array(object) != FALSE) {
        return headers;
    }
    gchar** names = jsc_value_object_enumerate_properties(object);
    for (gchar** name = names; name != nullptr && *name != nullptr; ++name) {
        const ValuePtr value = property(object, *name);
        // A non-string value, such as a number or a nested object, is skipped rather than turned
        // into text. The headers keep the order in which the names are enumerated.
        if (jsc_value_is_string(value.get()) != FALSE) {
            headers.emplace_back(*name, string_of(value.get()));
        }
    }
    // Frees the name list and every name in it. The headers already hold their own copies.
    g_strfreev(names);
    return headers;
}

}  // namespace

PageMessage read_page_message(JSCValue* value) {
    PageMessage message;
    if (value == nullptr || jsc_value_is_array(value) == FALSE) {
        return message;
    }
    // A missing index reads as undefined, which is not a string, so the field is empty. For
    // example, a two-item array leaves both the body and the headers empty.
    message.key = string_of(item(value, 0).get());
    message.name = string_of(item(value, 1).get());
    message.body = string_of(item(value, 2).get());
    message.headers = headers_of(item(value, 3).get());
    return message;
}

void answer_page_message(WebKitScriptMessageReply* reply, JSCContext* context, bool ok,
                         std::string_view json) {
    // Copies the JSON text into GBytes, so the caller's string_view only has to live for this
    // call. The local references to the items, the array and the bytes are dropped once the reply
    // has the answer.
    GBytes* bytes = g_bytes_new(json.data(), json.size());
    GPtrArray* items = g_ptr_array_new_with_free_func(g_object_unref);
    g_ptr_array_add(items, jsc_value_new_boolean(context, ok ? TRUE : FALSE));
    g_ptr_array_add(items, jsc_value_new_string_from_bytes(context, bytes));
    JSCValue* answer = jsc_value_new_array_from_garray(context, items);
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    g_ptr_array_unref(items);
    g_bytes_unref(bytes);
}

}  // namespace nurvo::webview::gtk
