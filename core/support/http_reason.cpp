/*
 * Maps the status codes this program answers with to their standard reason phrases. Any other
 * code, including an unlisted one inside 200 to 599, yields an empty view, which callers must
 * handle.
 */
#include "core/support/http_reason.h"

namespace nurvo {

std::string_view http_reason_phrase(int status) noexcept {
    switch (status) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 206:
            return "Partial Content";
        case 304:
            return "Not Modified";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 413:
            return "Payload Too Large";
        case 416:
            return "Range Not Satisfiable";
        case 421:
            return "Misdirected Request";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        // HTTP allows an empty reason phrase, so a caller can still write a well-formed status
        // line for an unlisted code.
        default:
            return "";
    }
}

}  // namespace nurvo
