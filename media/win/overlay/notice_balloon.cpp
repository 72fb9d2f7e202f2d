/*
 * Shows a notice as a notification-area balloon. A hidden tool window owns a temporary icon, and
 * the icon is added with the balloon's title, body and tip. After six seconds the icon is removed
 * and the window destroyed. The calling thread is blocked for the whole time.
 */
#include "media/win/overlay/notice_balloon.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>

#include "core/support/build_flavour.h"
#include "media/overlay/balloon_text.h"
#include "media/win/overlay/notice_window_class.h"

namespace nurvo::overlay {
namespace {

static_assert(sizeof(NOTIFYICONDATAW) == 976, "the full structure, as the shell expects it");

constexpr UINT balloon_id = 0x4E56;  // any fixed number: the icon is ours alone

// Text longer than the field is cut to N - 1 characters and null-terminated: a 128-character field
// keeps 127.
template <std::size_t N>
void put_text(wchar_t (&field)[N], const std::u16string& text) {
    const std::size_t length = std::min(text.size(), N - 1);
    std::copy_n(text.data(), length, field);
    field[length] = L'\0';
}

HICON balloon_icon() {
    HMODULE module = ::GetModuleHandleW(nullptr);
    // The module's own icon resources are tried first, then the system's generic application icon.
    if (HICON icon = ::LoadIconW(module, MAKEINTRESOURCEW(32512))) {
        return icon;
    }
    if (HICON icon = ::LoadIconW(module, MAKEINTRESOURCEW(1))) {
        return icon;
    }
    return ::LoadIconW(nullptr, IDI_APPLICATION);
}

}  // namespace

void show_balloon(const OverlayNotice& notice) {
    register_notice_class();
    HWND owner = ::CreateWindowExW(WS_EX_TOOLWINDOW, notice_class_name, L"Nurvo", WS_POPUP, 0, 0, 0,
                                   0, nullptr, nullptr, nullptr, nullptr);
    if (owner == nullptr) {
        return;
    }
    // The shell identifies the icon by owner window and uID, so the NIM_DELETE below needs the
    // same data.
    const BalloonTexts texts = balloon_texts(notice, product_name());
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = owner;
    data.uID = balloon_id;
    data.uFlags = NIF_ICON | NIF_TIP | NIF_INFO;
    data.hIcon = balloon_icon();
    put_text(data.szTip, texts.tip);
    put_text(data.szInfoTitle, texts.title);
    put_text(data.szInfo, texts.body);
    data.uTimeout = 0;
    data.dwInfoFlags = NIIF_INFO | NIIF_NOSOUND;
    // When adding fails, no icon is shown and the thread does not wait; the owner window is
    // destroyed either way.
    if (::Shell_NotifyIconW(NIM_ADD, &data)) {
        ::Sleep(6000);
        ::Shell_NotifyIconW(NIM_DELETE, &data);
    }
    ::DestroyWindow(owner);
}

}  // namespace nurvo::overlay
