/*
 * Converts between WebView2's COM request and response objects and the host's Request and Response
 * values. read_request reads the method, address, headers and a bounded body from the runtime's
 * request, and read_headers walks the header iterator for it. make_response turns a Response into
 * header text and an in-memory stream, then asks the environment to build the runtime's response.
 * Runtime strings arrive as TaskString and become UTF-8, and StreamReference releases each IStream
 * when the function returns.
 */
#include "shell/webview/win/resource_io.h"

#include <shlwapi.h>

#include <array>

#include "core/os/win/wide.h"
#include "core/support/http_reason.h"

namespace nurvo::webview::win {
namespace {

// Releases an IStream the runtime or SHCreateMemStream handed over.
struct StreamReference {
    // Holds one reference; copying is deleted so that the reference is released exactly once.
    IStream* stream = nullptr;
    StreamReference() = default;
    StreamReference(const StreamReference&) = delete;
    StreamReference& operator=(const StreamReference&) = delete;
    ~StreamReference() {
        if (stream != nullptr) {
            stream->Release();
        }
    }
};

// A failed get_headers or get_iterator yields an empty list. A header that cannot be read is
// skipped and the walk goes on. The walk stops when has_current or move_next fails or reports no
// more.
Headers read_headers(abi::WebResourceRequest& request) {
    Headers headers;
    ComPtr<abi::HttpRequestHeaders> all;
    if (FAILED(request.vtbl->get_headers(&request, all.put())) || !all) {
        return headers;
    }
    ComPtr<abi::HttpHeadersIterator> at;
    if (FAILED(all->vtbl->get_iterator(all.get(), at.put())) || !at) {
        return headers;
    }
    BOOL current = FALSE;
    while (SUCCEEDED(at->vtbl->get_has_current_header(at.get(), &current)) && current != FALSE) {
        TaskString name;
        TaskString value;
        if (SUCCEEDED(at->vtbl->get_current_header(at.get(), name.put(), value.put()))) {
            headers.emplace_back(name.utf8(), value.utf8());
        }
        BOOL more = FALSE;
        if (FAILED(at->vtbl->move_next(at.get(), &more)) || more == FALSE) {
            break;
        }
    }
    return headers;
}

}  // namespace

Request read_request(abi::WebResourceRequest& request, std::size_t body_limit) {
    Request out;
    TaskString method;
    // A method that cannot be read, or that reads empty, becomes GET.
    out.method = SUCCEEDED(request.vtbl->get_method(&request, method.put())) ? method.utf8() : "";
    if (out.method.empty()) {
        out.method = "GET";
    }
    TaskString uri;
    if (SUCCEEDED(request.vtbl->get_uri(&request, uri.put()))) {
        out.uri = uri.utf8();
    }
    out.headers = read_headers(request);
    StreamReference body;
    if (SUCCEEDED(request.vtbl->get_content(&request, &body.stream)) && body.stream != nullptr) {
        std::array<std::uint8_t, 65536> chunk{};
        // The limit is checked before each read, so the body can end up to one chunk past
        // body_limit. With a limit of 100000, the first read leaves 65536 bytes, the second up to
        // 131072, and then the loop stops.
        while (out.body.size() <= body_limit) {
            ULONG got = 0;
            const HRESULT result =
                body.stream->Read(chunk.data(), static_cast<ULONG>(chunk.size()), &got);
            if (FAILED(result) || got == 0) {
                break;
            }
            out.body.insert(out.body.end(), chunk.begin(), chunk.begin() + got);
        }
    }
    return out;
}

Result<ComPtr<abi::WebResourceResponse>> make_response(abi::Environment& environment,
                                                       const Response& response) {
    // Each header becomes one "Name: value" line ended by CRLF, joined into the single string the
    // runtime takes.
    std::string header_lines;
    for (const auto& [name, value] : response.headers) {
        header_lines += name;
        header_lines += ": ";
        header_lines += value;
        header_lines += "\r\n";
    }
    StreamReference content;
    content.stream =
        ::SHCreateMemStream(response.body.data(), static_cast<UINT>(response.body.size()));
    // A null stream is the only failure sign SHCreateMemStream gives.
    if (content.stream == nullptr) {
        return fail("the answer's body does not fit in memory");
    }
    ComPtr<abi::WebResourceResponse> made;
    const HRESULT result = environment.vtbl->create_web_resource_response(
        &environment, content.stream, response.status,
        os::win::widen(http_reason_phrase(response.status)).c_str(),
        os::win::widen(header_lines).c_str(), made.put());
    if (FAILED(result) || !made) {
        return fail("the web view refused the answer (" + hresult_text(result) + ")");
    }
    return made;
}

}  // namespace nurvo::webview::win
