/*
 * NotifyIcon is the Windows tray icon. build registers the window class, reads the PNG into an
 * icon image and makes a popup menu from the spec's entries. Each non-separator entry gets the
 * command id equal to its 1-based place in command_ids_. build then creates a hidden window that
 * carries a pointer to the object and adds the icon to the notification area. window_proc sends
 * every later message to handle, which turns callback messages into menu display and IconEvents,
 * WM_COMMAND into on_menu with the entry's id, and "TaskbarCreated" into adding the icon again.
 * set_item_text and set_tooltip change items by id and the tooltip, and the destructor removes the
 * icon, then destroys the window, menu and image.
 */
#include "shell/tray/win/notify_icon.h"

#include <windowsx.h>

#include <optional>
#include <tuple>

#include "core/os/win/last_error.h"
#include "core/os/win/wide.h"
#include "shell/tray/platform_icon.h"
#include "shell/tray/tooltip_text.h"

namespace nurvo::tray {
namespace {

constexpr wchar_t window_class[] = L"Nurvo.TrayWindow";

// The tooltip is cut to 127 UTF-16 units without splitting a surrogate pair; copying the units
// into wchar_t relies on Windows' 16-bit wchar_t.
std::wstring tooltip_wide(std::string_view text) {
    const std::u16string units = tooltip_utf16(text);
    return std::wstring(units.begin(), units.end());
}

// A class left registered by an earlier build in the same process counts as success, so a second
// icon can be built.
Result<void> register_class(WNDPROC procedure) {
    WNDCLASSEXW info{};
    info.cbSize = sizeof info;
    info.lpszClassName = window_class;
    info.hInstance = ::GetModuleHandleW(nullptr);
    info.lpfnWndProc = procedure;
    if (::RegisterClassExW(&info) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        return fail(os::last_error());
    }
    return {};
}

// Maps the version-4 callback event to an IconEvent; the enter, leave and move events carry a
// left, up button only because the fields must hold some value.
std::optional<IconEvent> event_of(UINT message) {
    switch (message) {
        case WM_LBUTTONDOWN:
            return IconEvent{IconEventKind::click, MouseButton::left, ButtonState::down};
        case WM_LBUTTONUP:
            return IconEvent{IconEventKind::click, MouseButton::left, ButtonState::up};
        case WM_RBUTTONDOWN:
            return IconEvent{IconEventKind::click, MouseButton::right, ButtonState::down};
        case WM_RBUTTONUP:
            return IconEvent{IconEventKind::click, MouseButton::right, ButtonState::up};
        case WM_MBUTTONDOWN:
            return IconEvent{IconEventKind::click, MouseButton::middle, ButtonState::down};
        case WM_MBUTTONUP:
            return IconEvent{IconEventKind::click, MouseButton::middle, ButtonState::up};
        case WM_LBUTTONDBLCLK:
            return IconEvent{IconEventKind::double_click, MouseButton::left, ButtonState::down};
        case WM_RBUTTONDBLCLK:
            return IconEvent{IconEventKind::double_click, MouseButton::right, ButtonState::down};
        case WM_MBUTTONDBLCLK:
            return IconEvent{IconEventKind::double_click, MouseButton::middle, ButtonState::down};
        case NIN_POPUPOPEN:
            return IconEvent{IconEventKind::enter, MouseButton::left, ButtonState::up};
        case NIN_POPUPCLOSE:
            return IconEvent{IconEventKind::leave, MouseButton::left, ButtonState::up};
        case WM_MOUSEMOVE:
            return IconEvent{IconEventKind::move, MouseButton::left, ButtonState::up};
        default:
            return std::nullopt;  // the keyboard's and balloons' notifications
    }
}

}  // namespace

// Each failure return destroys the partly built icon, and the destructor releases only what is not
// null, so nothing made so far is leaked.
Result<std::unique_ptr<NotifyIcon>> NotifyIcon::build(IconSpec spec) {
    if (auto registered = register_class(&NotifyIcon::window_proc); !registered) {
        return fail("the tray window class cannot be registered: " + registered.error().message);
    }
    std::unique_ptr<NotifyIcon> icon(new NotifyIcon(std::move(spec)));
    // The PNG bytes are read as an icon resource at 32×32; the const_cast exists only because the
    // API takes a non-const pointer.
    icon->image_ = ::CreateIconFromResourceEx(const_cast<unsigned char*>(icon->spec_.png.data()),
                                              static_cast<DWORD>(icon->spec_.png.size()), TRUE,
                                              0x00030000, 32, 32, LR_DEFAULTCOLOR);
    if (icon->image_ == nullptr) {
        return fail("the tray icon's image cannot be read: " + os::last_error().message);
    }
    icon->menu_ = ::CreatePopupMenu();
    if (icon->menu_ == nullptr) {
        return fail("the tray menu cannot be made: " + os::last_error().message);
    }
    // Any append failure ends the build, so a returned menu always has every entry.
    for (const MenuEntry& entry : icon->spec_.menu) {
        BOOL appended = FALSE;
        if (entry.separator) {
            appended = ::AppendMenuW(icon->menu_, MF_SEPARATOR, 0, nullptr);
        } else {
            icon->command_ids_.push_back(entry.id);
            // Ids start at 1 because 0 is command_of's "no such item", and separators take none;
            // for state, separator, open, the ids are state 1 and open 2.
            const auto command = static_cast<UINT_PTR>(icon->command_ids_.size());
            appended = ::AppendMenuW(icon->menu_, MF_STRING | (entry.enabled ? 0 : MF_GRAYED),
                                     command, os::win::widen(entry.label).c_str());
        }
        if (appended == FALSE) {
            return fail("the tray menu cannot be made: " + os::last_error().message);
        }
    }
    // A hidden top-level window, not a message-only one: only top-level windows hear
    // "TaskbarCreated" when Explorer restarts.
    icon->window_ = ::CreateWindowExW(0, window_class, L"Nurvo tray", WS_OVERLAPPED, 0, 0, 0, 0,
                                      nullptr, nullptr, ::GetModuleHandleW(nullptr), icon.get());
    if (icon->window_ == nullptr) {
        return fail("the tray window cannot be made: " + os::last_error().message);
    }
    // A zero result is a failed registration; handle checks for it.
    icon->taskbar_created_ = ::RegisterWindowMessageW(L"TaskbarCreated");
    icon->tooltip_ = tooltip_wide(icon->spec_.tooltip);
    // Added last, once the window, image and tooltip it refers to exist.
    if (auto added = icon->add(); !added) {
        return fail(std::move(added.error()));
    }
    return icon;
}

// User data is zeroed before DestroyWindow, so the destroy messages find no object and go to
// DefWindowProcW.
NotifyIcon::~NotifyIcon() {
    if (window_ != nullptr) {
        NOTIFYICONDATAW data = icon_data(0);
        ::Shell_NotifyIconW(NIM_DELETE, &data);
        ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        ::DestroyWindow(window_);
    }
    if (menu_ != nullptr) {
        ::DestroyMenu(menu_);
    }
    if (image_ != nullptr) {
        ::DestroyIcon(image_);
    }
}

// Every call to Shell_NotifyIconW goes through here, so the window, id, callback message, image
// and tooltip always agree; `flags` picks which fields the call applies.
NOTIFYICONDATAW NotifyIcon::icon_data(UINT flags) const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window_;
    data.uID = icon_id;
    data.uFlags = flags;
    data.uCallbackMessage = callback_message;
    data.hIcon = image_;
    // At most one unit less than szTip is copied and the struct starts zeroed, so the tooltip
    // stays null-terminated.
    tooltip_.copy(data.szTip, std::size(data.szTip) - 1);
    return data;
}

// NIF_SHOWTIP makes the shell show the standard tooltip once version 4 is set; the version is set
// after adding, and its result is not checked.
Result<void> NotifyIcon::add() {
    NOTIFYICONDATAW data = icon_data(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP);
    if (::Shell_NotifyIconW(NIM_ADD, &data) == FALSE) {
        return fail("the tray icon cannot be added to the notification area");
    }
    data.uVersion = NOTIFYICON_VERSION_4;
    ::Shell_NotifyIconW(NIM_SETVERSION, &data);
    return {};
}

// A linear search over the ids in menu order; the result is the 1-based command id, or 0 when the
// id is absent.
UINT NotifyIcon::command_of(std::string_view id) const noexcept {
    for (std::size_t at = 0; at < command_ids_.size(); ++at) {
        if (command_ids_[at] == id) {
            return static_cast<UINT>(at + 1);
        }
    }
    return 0;
}

// An unknown id fails before the menu is touched; FALSE makes SetMenuItemInfoW find the item by
// command id, not by position.
Result<void> NotifyIcon::set_item_text(std::string_view id, const std::string& text) {
    const UINT command = command_of(id);
    if (command == 0) {
        return fail("the tray menu has no item \"" + std::string(id) + "\"");
    }
    std::wstring label = os::win::widen(text);
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STRING;
    info.dwTypeData = label.data();
    if (::SetMenuItemInfoW(menu_, command, FALSE, &info) == FALSE) {
        return fail(os::last_error());
    }
    return {};
}

// The stored tooltip is replaced before the shell call, so a later add after an Explorer restart
// shows the new text even if this call fails.
Result<void> NotifyIcon::set_tooltip(const std::string& text) {
    tooltip_ = tooltip_wide(text);
    NOTIFYICONDATAW data = icon_data(NIF_TIP | NIF_SHOWTIP);
    if (::Shell_NotifyIconW(NIM_MODIFY, &data) == FALSE) {
        return fail("the tray icon's tooltip cannot be changed");
    }
    return {};
}

void NotifyIcon::show_menu(int x, int y) {
    // The menu closes when the user clicks elsewhere only if our window is in the foreground;
    // the posted WM_NULL makes the next click on the icon work (a known Win32 rule).
    ::SetForegroundWindow(window_);
    ::TrackPopupMenu(menu_, TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, x, y, 0, window_, nullptr);
    ::PostMessageW(window_, WM_NULL, 0, 0);
}

// Handles callback messages, menu commands and the taskbar's restart; everything else goes to
// DefWindowProcW.
LRESULT NotifyIcon::handle(UINT message, WPARAM w, LPARAM l) {
    if (message == callback_message) {
        // Version 4: the event in the low word of l, the anchor point in w.
        const UINT event = LOWORD(l);
        // The menu is shown before the event goes to on_icon; WM_CONTEXTMENU has no IconEvent, so
        // it only opens the menu, while a left release with menu_on_left_click does both.
        if (event == WM_CONTEXTMENU || (spec_.menu_on_left_click && event == WM_LBUTTONUP)) {
            show_menu(GET_X_LPARAM(w), GET_Y_LPARAM(w));
        }
        if (const auto icon_event = event_of(event)) {
            spec_.on_icon(*icon_event);
        }
        return 0;
    }
    // A high word of 0 marks a menu command, as opposed to an accelerator (1) or a control
    // notification.
    if (message == WM_COMMAND && HIWORD(w) == 0) {
        const UINT command = LOWORD(w);
        // Ids outside 1 through the number of items, such as 0 or 77, are ignored.
        if (command >= 1 && command <= command_ids_.size()) {
            const std::string id = command_ids_[command - 1];  // the handler may change the menu
            spec_.on_menu(id);
        }
        return 0;
    }
    // The non-zero check matters because a failed registration leaves 0, which is WM_NULL; without
    // it, the WM_NULL posted in show_menu would add the icon again.
    if (message == taskbar_created_ && taskbar_created_ != 0) {
        std::ignore = add();  // Explorer restarted: the icon is shown again
        return 0;
    }
    return ::DefWindowProcW(window_, message, w, l);
}

// WM_NCCREATE is the first message that carries the create parameters; storing the pointer there
// lets every later message find the object. Messages sent before it find no user data and go to
// DefWindowProcW.
LRESULT CALLBACK NotifyIcon::window_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(l);
        ::SetWindowLongPtrW(window, GWLP_USERDATA,
                            reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* icon = reinterpret_cast<NotifyIcon*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (icon == nullptr || icon->window_ == nullptr) {
        return ::DefWindowProcW(window, message, w, l);
    }
    return icon->handle(message, w, l);
}

// Only the Windows build's icon is returned, upcast to the platform-neutral TrayIcon.
Result<std::unique_ptr<TrayIcon>> build_platform_icon(IconSpec spec) {
    auto built = NotifyIcon::build(std::move(spec));
    if (!built) {
        return fail(std::move(built.error()));
    }
    return std::unique_ptr<TrayIcon>(std::move(*built));
}

}  // namespace nurvo::tray
