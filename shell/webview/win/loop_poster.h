#pragma once
// Runs closures on the loop's thread: queued here and run by a message-only window of the thread
// that made the poster, in the order they were posted. Nothing queued is ever leaked: a poster
// that goes on the loop's thread destroys its queue unrun; one that goes on another thread hands
// its window and its queue to the loop's thread, which runs what was queued (the retired closure
// last) and then destroys the window.

#include <windows.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace nurvo::webview::win {

class LoopPoster {
  public:
    // On the loop's thread.
    LoopPoster();
    LoopPoster(const LoopPoster&) = delete;
    LoopPoster& operator=(const LoopPoster&) = delete;
    // On any thread: the queued closures and the window go on the loop's thread (at once when
    // this is it, else at its next messages).
    ~LoopPoster();

    // From any thread; false when it cannot reach the loop.
    bool post(std::function<void()> work) const;

    // From any thread, once, before the poster goes: `last` runs on the loop's thread after the
    // closures queued before it (or is destroyed unrun with them when the loop never runs
    // again). For what must be released on the loop's thread.
    void retire(std::function<void()> last);

    bool on_loop_thread() const noexcept { return ::GetCurrentThreadId() == thread_; }

  private:
    struct Mailbox {
        std::mutex mutex;
        std::deque<std::pair<std::uint64_t, std::function<void()>>> queue;
        std::uint64_t next = 0;
        bool closing = false;
    };

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    static void run_queued(Mailbox& mailbox);

    DWORD thread_ = 0;
    HWND window_ = nullptr;
    std::shared_ptr<Mailbox> mailbox_ = std::make_shared<Mailbox>();
};

}  // namespace nurvo::webview::win
