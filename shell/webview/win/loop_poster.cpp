#include "shell/webview/win/loop_poster.h"

#include <utility>

namespace nurvo::webview::win {
namespace {

constexpr UINT run_message = WM_APP + 1;    // closures are queued
constexpr UINT close_message = WM_APP + 2;  // the poster went on another thread

}  // namespace

LoopPoster::LoopPoster() : thread_(::GetCurrentThreadId()) {
    WNDCLASSEXW type{};
    type.cbSize = sizeof(type);
    type.lpfnWndProc = &procedure;
    type.hInstance = ::GetModuleHandleW(nullptr);
    type.lpszClassName = L"Nurvo.WebViewHost";
    ::RegisterClassExW(&type);  // already registered by an earlier host is fine
    window_ = ::CreateWindowExW(0, type.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                type.hInstance, nullptr);
    if (window_ != nullptr) {
        ::SetWindowLongPtrW(window_, GWLP_USERDATA,
                            reinterpret_cast<LONG_PTR>(new std::shared_ptr<Mailbox>(mailbox_)));
    }
}

LoopPoster::~LoopPoster() {
    if (window_ == nullptr) {
        return;
    }
    if (on_loop_thread()) {
        ::DestroyWindow(window_);  // frees the window's reference to the mailbox
        const std::lock_guard lock(mailbox_->mutex);
        mailbox_->queue.clear();  // never run: the poster's owner is gone
        return;
    }
    // The window belongs to the loop's thread: it closes itself there, with what is queued.
    {
        const std::lock_guard lock(mailbox_->mutex);
        mailbox_->closing = true;
    }
    ::PostMessageW(window_, close_message, 0, 0);
}

bool LoopPoster::post(std::function<void()> work) const {
    if (window_ == nullptr) {
        return false;
    }
    std::uint64_t id = 0;
    {
        const std::lock_guard lock(mailbox_->mutex);
        if (mailbox_->closing) {
            return false;
        }
        id = mailbox_->next++;
        mailbox_->queue.emplace_back(id, std::move(work));
    }
    if (::PostMessageW(window_, run_message, 0, 0) == FALSE) {
        // Not run after all: taken out again, wherever later posts put theirs.
        const std::lock_guard lock(mailbox_->mutex);
        std::erase_if(mailbox_->queue, [id](const auto& queued) { return queued.first == id; });
        return false;
    }
    return true;
}

void LoopPoster::retire(std::function<void()> last) {
    if (on_loop_thread() || window_ == nullptr) {
        last();
        return;
    }
    post(std::move(last));
}

void LoopPoster::run_queued(Mailbox& mailbox) {
    for (;;) {
        std::function<void()> work;
        {
            const std::lock_guard lock(mailbox.mutex);
            if (mailbox.queue.empty()) {
                return;
            }
            work = std::move(mailbox.queue.front().second);
            mailbox.queue.pop_front();
        }
        work();
    }
}

LRESULT CALLBACK LoopPoster::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* held =
        reinterpret_cast<std::shared_ptr<Mailbox>*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
        case run_message:
            if (held != nullptr) {
                run_queued(**held);
            }
            return 0;
        case close_message:
            if (held != nullptr) {
                run_queued(**held);  // the retired closure among them
            }
            ::DestroyWindow(window);
            return 0;
        case WM_NCDESTROY:
            ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            delete held;  // the last reference: closures still queued are destroyed here
            return ::DefWindowProcW(window, message, wparam, lparam);
        default:
            return ::DefWindowProcW(window, message, wparam, lparam);
    }
}

}  // namespace nurvo::webview::win
