#include "media/win/http_get.h"

#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "core/os/win/wide.h"
#include "media/desktop/https_get.h"
#include "media/desktop/https_rules.h"
#include "media/desktop/https_stream.h"
#include "media/win/hresult_text.h"
#include "media/win/winhttp_session.h"

namespace nurvo {
namespace {

using desktop::StreamError;
using desktop::StreamFailure;
using win::InternetHandle;

tl::unexpected<StreamError> failed(StreamFailure failure, std::string text,
                                   std::uint32_t status = 0) {
    // A status of 0 means no HTTP status was read; the length stays empty.
    return tl::unexpected(StreamError{failure, status, std::move(text), std::nullopt});
}

tl::unexpected<StreamError> too_large(std::uint32_t status, std::uint64_t length) {
    return tl::unexpected(StreamError{StreamFailure::too_large, status,
                                      std::string(desktop::response_too_large), length});
}

// "cannot connect to {}" with the host as the URL writes it.
std::string cannot_connect(std::string_view url) {
    // When the URL cannot be split, the whole URL stands in for the host.
    const Result<desktop::HttpsTarget> target = desktop::split_https_url(url);
    return fmt::format("cannot connect to {}", target ? target->host : std::string(url));
}

// A failed send or receive: no connection, a refused redirect, or a broken transfer.
tl::unexpected<StreamError> step_failed(std::string_view step) {
    // Read first, since building the text makes further system calls that may change the thread's
    // last error.
    const DWORD code = ::GetLastError();
    const std::string text = win::win32_error_text(step, code);
    switch (code) {
        case ERROR_WINHTTP_CANNOT_CONNECT:
        case ERROR_WINHTTP_NAME_NOT_RESOLVED:
            return failed(StreamFailure::connect, text);
        case ERROR_WINHTTP_REDIRECT_FAILED:
            return failed(StreamFailure::refused, text);
        default:
            return failed(StreamFailure::transfer, text);
    }
}

// Whether the server's certificate is exactly `pinned` (DER).
bool certificate_is(HINTERNET request, const std::vector<std::uint8_t>& pinned) {
    PCCERT_CONTEXT context = nullptr;
    DWORD size = sizeof context;
    if (!::WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &context, &size) ||
        context == nullptr) {
        return false;
    }
    // The size is compared first, so std::equal never reads past the server's encoded bytes.
    const bool same = context->cbCertEncoded == pinned.size() &&
                      std::equal(pinned.begin(), pinned.end(), context->pbCertEncoded);
    ::CertFreeCertificateContext(context);
    return same;
}

// The declared Content-Length as a 64-bit number; none when absent or unreadable.
std::optional<std::uint64_t> declared_length(HINTERNET request) {
    wchar_t text[32] = {};
    DWORD size = sizeof text;
    // `size` goes in as the buffer's bytes and comes back as the value's bytes without the
    // terminator; a header too long for 32 wide characters fails here.
    if (!::WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX,
                               text, &size, WINHTTP_NO_HEADER_INDEX)) {
        return std::nullopt;
    }
    std::string narrow;
    for (std::size_t i = 0; i < size / sizeof(wchar_t); ++i) {
        // Any sign, space or other character rejects the header, so "1048576" gives 1048576 while
        // " 12" or "-1" give none.
        if (text[i] < L'0' || text[i] > L'9') {
            return std::nullopt;
        }
        narrow += static_cast<char>(text[i]);
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), value);
    // A value above 64 bits is out of range, and an empty header gives no digits; both read as
    // absent.
    if (error != std::errc() || end != narrow.data() + narrow.size() || narrow.empty()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

namespace desktop {

tl::expected<void, StreamError> https_stream(std::string_view url, const StreamOptions& options,
                                             const ChunkSink& sink) {
    if (!url.starts_with("https://")) {
        return failed(StreamFailure::refused, "only https:// URLs are fetched");
    }
    const std::wstring wide_url = os::win::widen(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    // Lengths of -1 ask WinHttpCrackUrl for pointers into wide_url instead of copies; the host and
    // path are copied out below while wide_url still lives.
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!::WinHttpCrackUrl(wide_url.c_str(), static_cast<DWORD>(wide_url.size()), 0, &parts) ||
        parts.nScheme != INTERNET_SCHEME_HTTPS || parts.dwHostNameLength == 0) {
        // The host cannot be reached as written (a port out of range, no host at all).
        return failed(StreamFailure::connect, cannot_connect(url));
    }
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) {
        path = L"/";
    }

    const InternetHandle session = win::open_session(
        std::chrono::duration_cast<std::chrono::milliseconds>(options.stall_limit));
    if (session.get() == nullptr) {
        return failed(StreamFailure::transfer, "WinHttpOpen failed");
    }
    // Never from https to http, and only so many hops.
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
    (void)::WinHttpSetOption(session.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
    // A negative limit becomes 0 hops. The results of these option calls are not checked, so a
    // refused option leaves WinHTTP's default.
    DWORD hops = static_cast<DWORD>(std::max<long>(options.max_redirects, 0));
    (void)::WinHttpSetOption(session.get(), WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &hops,
                             sizeof hops);
    // nPort is the URL's port, or 443 when none is written.
    const InternetHandle connection(::WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
    if (connection.get() == nullptr) {
        return failed(StreamFailure::connect, cannot_connect(url));
    }
    const InternetHandle request(
        ::WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                             WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
    if (request.get() == nullptr) {
        return failed(StreamFailure::transfer, "WinHttpOpenRequest failed");
    }
    if (options.pinned_certificate) {
        // The authority may be unknown; the certificate itself is compared below, before any
        // of the body is read.
        DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
        (void)::WinHttpSetOption(request.get(), WINHTTP_OPTION_SECURITY_FLAGS, &flags,
                                 sizeof flags);
    }
    if (!::WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                              WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
        return step_failed("HTTP send");
    }
    if (!::WinHttpReceiveResponse(request.get(), nullptr)) {
        return step_failed("HTTP response");
    }
    if (options.pinned_certificate && !certificate_is(request.get(), *options.pinned_certificate)) {
        return failed(StreamFailure::transfer, "the server's certificate is not the pinned one");
    }
    DWORD status = 0;
    DWORD status_size = sizeof status;
    // FLAG_NUMBER returns the status as a DWORD instead of text.
    if (!::WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size,
                               WINHTTP_NO_HEADER_INDEX)) {
        return failed(StreamFailure::transfer, win::last_error_text("HTTP status"));
    }
    // Only 200 counts as success; other 2xx answers such as 204 also fail, with their status.
    if (status != 200) {
        return failed(StreamFailure::status, status_error(status, url), status);
    }
    const std::optional<std::uint64_t> total = declared_length(request.get());
    // A too-large declared length is refused before any read; a server that sends more than it
    // declared is caught by the running count below.
    if (total && *total > options.max_body_bytes) {
        return too_large(status, *total);
    }
    // Reused for every read; each read asks for no more than what is available and no more than
    // the buffer holds.
    std::vector<std::uint8_t> chunk(std::size_t{1} << 20);
    std::uint64_t received = 0;
    while (true) {
        DWORD available = 0;
        if (!::WinHttpQueryDataAvailable(request.get(), &available)) {
            return failed(StreamFailure::transfer, win::last_error_text("HTTP read"), status);
        }
        // No more data means the body is complete, so an empty body also succeeds.
        if (available == 0) {
            return {};
        }
        DWORD read = 0;
        const DWORD wanted = std::min<DWORD>(available, static_cast<DWORD>(chunk.size()));
        if (!::WinHttpReadData(request.get(), chunk.data(), wanted, &read)) {
            return failed(StreamFailure::transfer, win::last_error_text("HTTP read"), status);
        }
        if (read == 0) {
            return {};
        }
        // Subtracting keeps the sum from overflowing, and received never exceeds the limit; with a
        // limit of 10, 8 received and 3 read, 3 > 2 gives too_large with 11.
        if (read > options.max_body_bytes - received) {
            return too_large(status, received + read);
        }
        received += read;
        // The sink sees each piece with the declared total, if any; returning false ends the
        // transfer as stopped.
        if (!sink({chunk.data(), read}, total)) {
            return failed(StreamFailure::stopped, "stopped", status);
        }
    }
}

}  // namespace desktop

namespace win {

Result<std::vector<std::uint8_t>> http_get(std::string_view url, std::size_t max_body_bytes) {
    desktop::StreamOptions options;
    options.stall_limit = std::chrono::seconds(10);
    // WinHTTP's texts name their step already ("HTTP send: …") and keep the system's reason.
    constexpr desktop::TransportWording winhttp_wording{.connect_names_host = false,
                                                        .step_before_text = false};
    return desktop::https_get(url, max_body_bytes, std::move(options), winhttp_wording,
                              desktop::https_stream);
}

}  // namespace win
}  // namespace nurvo
