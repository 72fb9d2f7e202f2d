/*
 * Registers system-wide hotkeys for the calling thread and waits for their presses on that
 * thread's message queue. The factory hands out open_grabber, which binds each grabber to the
 * thread that calls it. grab, next_press and the destructor work on that thread's queue and
 * hotkeys, and only the waker's closure is meant to run from elsewhere: it posts WM_QUIT to end
 * next_press.
 */
#include "media/win/hotkeys/win_key_grabber.h"

#include <windows.h>

#include <cstdint>
#include <vector>

#include "media/hresult_format.h"
#include "media/win/hresult_text.h"

namespace nurvo::hotkeys {

namespace {

class WinKeyGrabber final : public KeyGrabber {
  public:
    explicit WinKeyGrabber(DWORD thread_id) : thread_id_(thread_id) {}
    WinKeyGrabber(const WinKeyGrabber&) = delete;
    WinKeyGrabber& operator=(const WinKeyGrabber&) = delete;

    // Hotkeys registered without a window are tied to the registering thread, so this is expected
    // to run on it.
    ~WinKeyGrabber() override {
        for (const int id : ids_) {
            ::UnregisterHotKey(nullptr, id);  // failures change nothing at the thread's end
        }
    }

    Result<void> grab(int id, const config::Shortcut& shortcut) override {
        const config::VirtualKey key = shortcut.to_virtual_key();
        if (::RegisterHotKey(nullptr, id, key.modifier_flags, key.key_code) == 0) {
            const std::uint32_t hresult = win::hresult_from_win32(::GetLastError());
            const std::optional<std::string> message = win::system_message(hresult);
            return fail(win::hresult_description(hresult, message));
        }
        // Ids are kept only once registered, so the destructor never unregisters an id it does not
        // hold.
        ids_.push_back(id);
        return {};
    }

    std::optional<int> next_press() override {
        MSG message{};
        // 0 is WM_QUIT from the waker, -1 a failure: both end the thread.
        while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
            if (message.message == WM_HOTKEY) {
                // wParam holds the id given to grab; the cast through 32 bits gives back the same
                // int.
                return static_cast<std::int32_t>(static_cast<std::uint32_t>(message.wParam));
            }
        }
        return std::nullopt;
    }

    std::function<void()> waker() override {
        return [thread_id = thread_id_] {
            ::PostThreadMessageW(thread_id, WM_QUIT, 0, 0);  // a thread already gone needs none
        };
    }

  private:
    DWORD thread_id_;
    std::vector<int> ids_;
};

std::unique_ptr<KeyGrabber> open_grabber() {
    MSG message{};
    ::PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    return std::make_unique<WinKeyGrabber>(::GetCurrentThreadId());
}

}  // namespace

KeyGrabberFactory win_key_grabber_factory() {
    return open_grabber;
}

}  // namespace nurvo::hotkeys
