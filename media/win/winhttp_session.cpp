/*
 * Opens the WinHTTP session a download uses, with the program's user agent, the system's automatic
 * proxy and a time-out for each step. Resolving and connecting use the fixed limits from the
 * header, while sending and receiving both use the caller's transfer time-out.
 */
#include "media/win/winhttp_session.h"

#include <algorithm>
#include <cstdint>

#include "core/os/win/wide.h"
#include "media/desktop/https_rules.h"

namespace nurvo::win {
namespace {

int milliseconds(std::chrono::milliseconds duration) {
    // Negative durations become 0 and large ones stop at INT32_MAX: 3,000,000,000 ms becomes
    // 2,147,483,647.
    return static_cast<int>(std::clamp<std::int64_t>(duration.count(), 0, INT32_MAX));
}

}  // namespace

InternetHandle open_session(std::chrono::milliseconds transfer_timeout) {
    const std::wstring agent = os::win::widen(desktop::user_agent());
    InternetHandle session(::WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                         WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (session.get() != nullptr) {
        (void)::WinHttpSetTimeouts(session.get(), milliseconds(resolve_timeout),
                                   milliseconds(connect_timeout), milliseconds(transfer_timeout),
                                   milliseconds(transfer_timeout));
    }
    return session;
}

}  // namespace nurvo::win
