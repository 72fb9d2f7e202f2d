#include "media/win/http_get.h"

#include <windows.h>
#include <winhttp.h>

#include <fmt/format.h>

#include "core/os/win/wide.h"
#include "media/desktop/https_rules.h"
#include "media/win/hresult_text.h"

namespace nurvo::win {
namespace {

// A WinHTTP handle closed when it goes out of scope; declared in opening order, so the request,
// the connection and the session close in that order.
class InternetHandle {
  public:
    explicit InternetHandle(HINTERNET handle) noexcept : handle_(handle) {}
    ~InternetHandle() {
        if (handle_ != nullptr) {
            ::WinHttpCloseHandle(handle_);
        }
    }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    HINTERNET get() const noexcept { return handle_; }

  private:
    HINTERNET handle_;
};

}  // namespace

Result<std::vector<std::uint8_t>> http_get(std::string_view url, std::size_t max_body_bytes) {
    Result<desktop::HttpsTarget> target = desktop::split_https_url(url);
    if (!target) {
        return fail(target.error());
    }
    const std::wstring agent = os::win::widen(desktop::user_agent());
    const InternetHandle session(::WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                               WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (session.get() == nullptr) {
        return fail("WinHttpOpen failed");
    }
    (void)::WinHttpSetTimeouts(session.get(), 5'000, 5'000, 10'000, 10'000);
    const std::wstring host = os::win::widen(target->host);
    const InternetHandle connection(
        ::WinHttpConnect(session.get(), host.c_str(), INTERNET_DEFAULT_HTTPS_PORT, 0));
    if (connection.get() == nullptr) {
        return fail(fmt::format("cannot connect to {}", target->host));
    }
    const std::wstring path = os::win::widen(target->path);
    const InternetHandle request(::WinHttpOpenRequest(
        connection.get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
        WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
    if (request.get() == nullptr) {
        return fail("WinHttpOpenRequest failed");
    }
    if (!::WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                              WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
        return fail(last_error_text("HTTP send"));
    }
    if (!::WinHttpReceiveResponse(request.get(), nullptr)) {
        return fail(last_error_text("HTTP response"));
    }
    DWORD status = 0;
    DWORD status_size = sizeof status;
    if (!::WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size,
                               WINHTTP_NO_HEADER_INDEX)) {
        return fail(last_error_text("HTTP status"));
    }
    if (status != 200) {
        return fail(desktop::status_error(status, url));
    }
    desktop::BodyCollector body(max_body_bytes);
    std::vector<std::uint8_t> chunk(65'536);
    while (true) {
        DWORD read = 0;
        if (!::WinHttpReadData(request.get(), chunk.data(), static_cast<DWORD>(chunk.size()),
                               &read)) {
            return fail(last_error_text("HTTP read"));
        }
        if (read == 0) {
            break;
        }
        if (!body.append({chunk.data(), read})) {
            return fail(std::string(desktop::response_too_large));
        }
    }
    return std::move(body).take();
}

}  // namespace nurvo::win
