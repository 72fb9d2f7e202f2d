#pragma once
// The tray icon on Windows: a notification-area icon (NOTIFYICON_VERSION_4) owned by a hidden
// window of its own, with a popup menu. Exposed for the tests that drive it under Wine.

#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "shell/tray/icon.h"

namespace nurvo::tray {

class NotifyIcon final : public TrayIcon {
  public:
    // The message the icon sends its window.
    static constexpr UINT callback_message = WM_APP + 1;
    static constexpr UINT icon_id = 1;

    static Result<std::unique_ptr<NotifyIcon>> build(IconSpec spec);
    NotifyIcon(const NotifyIcon&) = delete;
    NotifyIcon& operator=(const NotifyIcon&) = delete;
    ~NotifyIcon() override;

    Result<void> set_item_text(std::string_view id, const std::string& text) override;
    Result<void> set_tooltip(const std::string& text) override;

    HWND window() const noexcept { return window_; }
    HMENU menu() const noexcept { return menu_; }
    // The menu command of an item id; 0 when there is none.
    UINT command_of(std::string_view id) const noexcept;

  private:
    explicit NotifyIcon(IconSpec spec) : spec_(std::move(spec)) {}
    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM w, LPARAM l);
    LRESULT handle(UINT message, WPARAM w, LPARAM l);
    NOTIFYICONDATAW icon_data(UINT flags) const;
    Result<void> add();
    void show_menu(int x, int y);

    IconSpec spec_;
    HWND window_ = nullptr;
    HMENU menu_ = nullptr;
    HICON image_ = nullptr;
    std::wstring tooltip_;
    UINT taskbar_created_ = 0;
    std::vector<std::string> command_ids_;  // command n is command_ids_[n - 1]
};

}  // namespace nurvo::tray
