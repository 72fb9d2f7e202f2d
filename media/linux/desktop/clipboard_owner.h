#pragma once
// The X11 clipboard owner behind a file copy: one "nurvo-clipboard" thread with an X connection
// of its own and an unmapped window that owns CLIPBOARD and answers each paste with the files
// as text/uri-list, x-special/gnome-copied-files or UTF8_STRING. The thread ends when another
// client takes the clipboard. XCB reports errors per request, so no X error can end the process
// or reach another component's handler.

#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "core/support/result.h"

namespace nurvo::x11 {

inline constexpr const char* clipboard_thread_name = "nurvo-clipboard";

class ClipboardOwner {
  public:
    ClipboardOwner() = default;
    ClipboardOwner(const ClipboardOwner&) = delete;
    ClipboardOwner& operator=(const ClipboardOwner&) = delete;
    // Gives the clipboard up and waits for the thread.
    ~ClipboardOwner();

    // Puts `files` on the clipboard: the thread of an earlier copy ends first, and a new one
    // owns the clipboard once this returns. Errors: "clipboard: {}".
    Result<void> publish(const std::vector<std::filesystem::path>& files);

  private:
    void stop_locked();

    std::mutex mutex_;
    std::thread thread_;
    int wake_fd_ = -1;  // an eventfd: a write asks the thread to end
};

}  // namespace nurvo::x11
