/*
 * Moves WebKitGTK custom-scheme requests into the shell's Request and sends a Response back.
 * read_request copies the method, URI and headers and reads the body stream up to a limit. finish
 * wraps the response body in a memory stream, sets the status and headers, and completes the
 * request with it.
 */
#include "shell/webview/gtk/scheme_io.h"

#include <memory>

namespace nurvo::webview::gtk {

Request read_request(WebKitURISchemeRequest* request, std::size_t body_limit) {
    Request out;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    // A request that reports no method is treated as GET.
    out.method = method != nullptr ? method : "GET";
    out.uri = webkit_uri_scheme_request_get_uri(request);
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        SoupMessageHeadersIter iter;
        soup_message_headers_iter_init(&iter, headers);
        const char* name = nullptr;
        const char* value = nullptr;
        while (soup_message_headers_iter_next(&iter, &name, &value) != FALSE) {
            out.headers.emplace_back(name, value);
        }
    }
    const std::unique_ptr<GInputStream, decltype(&g_object_unref)> body(
        webkit_uri_scheme_request_get_http_body(request), g_object_unref);
    if (body) {
        // Each call holds one 64 KiB buffer on the stack.
        std::uint8_t chunk[65536];
        // The check comes before each read, so the last read can run past the limit by up to one
        // chunk. With a limit of 100 and a 200 KiB body, the first read appends up to 65536 bytes,
        // the size is then over 100, and the loop stops. The caller sees a body longer than the
        // limit.
        while (out.body.size() <= body_limit) {
            const gssize got =
                g_input_stream_read(body.get(), chunk, sizeof chunk, nullptr, nullptr);
            // 0 is the end of the stream and a negative value an error, whose details are
            // discarded. Either way the body keeps what was read so far.
            if (got <= 0) {
                break;
            }
            out.body.insert(out.body.end(), chunk, chunk + got);
        }
    }
    return out;
}

void finish(WebKitURISchemeRequest* request, const Response& response) {
    // The body bytes are copied into GBytes. The stream keeps its own reference, so the local ones
    // are dropped right away.
    GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* answer =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
    g_object_unref(stream);
    // The status is set with no reason phrase.
    webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
        // The name is compared without regard to case, so both "Content-Type" and "content-type"
        // also set WebKit's content type. Every matching header sets it in turn.
        if (g_ascii_strcasecmp(name.c_str(), "content-type") == 0) {
            webkit_uri_scheme_response_set_content_type(answer, value.c_str());
        }
    }
    webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, answer);
    g_object_unref(answer);
}

}  // namespace nurvo::webview::gtk
