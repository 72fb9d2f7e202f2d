#pragma once
// The process that runs the window's page ended (it crashed, ran out of memory or was killed):
// the window loads its page again, so it does not stay a frozen picture whose buttons do
// nothing. A page that ends again within 10 s of the last end is not loaded a third time in a
// row: the window closes, and the next show builds a fresh one. On the event-loop thread.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace nurvo::window {

inline constexpr std::chrono::seconds page_crash_repeat{10};

enum class PageCrashStep : unsigned char {
    reload,  // load the page again in the same window
    close,   // close the window; the next show builds it anew
};

// A failed process of WebView2, by its COREWEBVIEW2_PROCESS_FAILED_KIND: the page's own
// (it ended or stopped answering), the browser process that holds the whole web view, or a
// helper the runtime starts again by itself (a frame's, the GPU's, a utility's).
enum class ProcessScope : unsigned char { page, browser, helper };
struct ProcessFailure {
    ProcessScope scope = ProcessScope::helper;
    std::string_view reason;
};
ProcessFailure webview2_process_failure(std::int32_t kind) noexcept;

class PageCrashes {
  public:
    // `reason` says in a few words why the process ended ("crashed"). Logs one WARN line and
    // gives what the window does.
    PageCrashStep ended(std::string_view reason, std::chrono::steady_clock::time_point now);
    // WebView2's report: a page failure as `ended`; the browser process's end closes the
    // window (its web view is gone); a helper's is logged and needs nothing (none).
    std::optional<PageCrashStep> failed(ProcessFailure failure,
                                        std::chrono::steady_clock::time_point now);

  private:
    std::optional<std::chrono::steady_clock::time_point> last_;
};

}  // namespace nurvo::window
