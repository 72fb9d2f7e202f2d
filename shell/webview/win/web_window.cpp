/*
 * Runs a frameless Win32 window that hosts a WebView2 controller and reports its life to the host
 * through callbacks. create registers the class once and sizes the window from logical options
 * scaled by the system DPI and fitted to the work area. It then passes the object through
 * CreateWindowExW so that procedure can route messages to handle_message. The controller arrives
 * later through attach, and the view colour, native feel and memory target set before then are
 * stored and replayed there. handle_message removes the frame, supplies resize hit-testing and
 * keeps the controller's bounds and visibility in step with the window. At WM_NCDESTROY it clears
 * window_, so show, the is_ queries, the colour setters and host_command report a closed window
 * afterwards.
 */
#include "shell/webview/win/web_window.h"

#include <windowsx.h>

#include "core/os/win/last_error.h"
#include "core/os/win/wide.h"
#include "shell/webview/win/native_feel.h"
#include "shell/window/fit_to_work_area.h"

namespace nurvo::webview::win {
namespace {

constexpr wchar_t window_class[] = L"Nurvo.WebWindow";
constexpr int application_icon = 32512;  // the executable's icon group
constexpr int resize_border = 8;         // logical pixels along each edge that resize

static_assert(sizeof(FLASHWINFO) == 32, "FlashWindowEx takes a 32-byte FLASHWINFO");
static_assert((FLASHW_TRAY | FLASHW_TIMERNOFG) == 0x0E);

// RGB has no alpha, so the colour's alpha is dropped here.
COLORREF colour_ref(window::Colour colour) {
    return RGB(colour.red, colour.green, colour.blue);
}

ATOM register_class(WNDPROC procedure) {
    // The static is initialised on the first call only, so later calls return that first atom,
    // even a failed 0, and their procedure argument is ignored.
    static const ATOM atom = [procedure] {
        WNDCLASSEXW type{};
        type.cbSize = sizeof(type);
        type.style = CS_HREDRAW | CS_VREDRAW;
        type.lpfnWndProc = procedure;
        type.hInstance = ::GetModuleHandleW(nullptr);
        type.hIcon = ::LoadIconW(type.hInstance, MAKEINTRESOURCEW(application_icon));
        // Falls back to the system's generic icon when the executable has no icon group with that
        // id.
        if (type.hIcon == nullptr) {
            type.hIcon = ::LoadIconW(nullptr, IDI_APPLICATION);
        }
        type.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        type.lpszClassName = window_class;
        return ::RegisterClassExW(&type);
    }();
    return atom;
}

// The primary monitor's work area (the screen less the taskbar), in physical pixels; none when
// Windows cannot tell.
std::optional<window::Area> primary_work_area() {
    RECT work{};
    if (::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0) == FALSE) {
        return std::nullopt;
    }
    return window::Area{{work.left, work.top}, {work.right - work.left, work.bottom - work.top}};
}

}  // namespace

ForegroundCalls system_foreground_calls() {
    return ForegroundCalls{[](HWND window) { return ::SetForegroundWindow(window); },
                           [](const FLASHWINFO& info) {
                               // FlashWindowEx takes a non-const pointer, so the const info is
                               // copied first.
                               FLASHWINFO copy = info;
                               return ::FlashWindowEx(&copy);
                           }};
}

WebWindow::WebWindow(FrameOptions options) : options_(std::move(options)) {}

Result<std::shared_ptr<WebWindow>> WebWindow::create(FrameOptions options) {
    if (register_class(&WebWindow::procedure) == 0) {
        Error error = os::last_error();
        error.message = "cannot register the window class: " + error.message;
        return fail(std::move(error));
    }
    // The object must exist before the window, because its pointer is CreateWindowExW's creation
    // parameter.
    std::shared_ptr<WebWindow> window(new WebWindow(std::move(options)));
    // Kept in brush_ so that set_window_colour and the destructor can delete it.
    window->brush_ = ::CreateSolidBrush(colour_ref(window->options_.background));
    // Scales logical sizes from 96 DPI; at 144 DPI an 800-wide inner size becomes MulDiv(800, 144,
    // 96) = 1200 pixels.
    const int dpi = static_cast<int>(::GetDpiForSystem());
    const auto physical = [dpi](window::Size size) {
        return window::Size{::MulDiv(size.width, dpi, 96), ::MulDiv(size.height, dpi, 96)};
    };
    // Too large for the primary monitor's work area (a small laptop screen less the taskbar):
    // fitted to it and centred, not left under the taskbar.
    const window::Opening opening = window::fit_to_work_area(
        physical(window->options_.inner_size), physical(window->options_.minimum_inner_size),
        primary_work_area());
    // Frameless: WM_NCCALCSIZE gives the whole window to the client area, so the window's size
    // is its inner size. The overlapped style keeps the taskbar button, snapping and the
    // system's minimize and maximize.
    HWND handle = ::CreateWindowExW(0, window_class, os::win::widen(window->options_.title).c_str(),
                                    WS_OVERLAPPEDWINDOW, opening.at ? opening.at->x : CW_USEDEFAULT,
                                    opening.at ? opening.at->y : CW_USEDEFAULT, opening.size.width,
                                    opening.size.height, nullptr, nullptr,
                                    ::GetModuleHandleW(nullptr), window.get());
    // window_ is already set by WM_NCCREATE during CreateWindowExW, before handle is returned.
    if (handle == nullptr) {
        Error error = os::last_error();
        error.message = "cannot create the window: " + error.message;
        return fail(std::move(error));
    }
    ::SetClassLongPtrW(handle, GCLP_HBRBACKGROUND, reinterpret_cast<LONG_PTR>(window->brush_));
    return window;
}

WebWindow::~WebWindow() {
    // The controller is closed while the window still exists.
    if (controller_) {
        static_cast<void>(controller_->vtbl->close(controller_.get()));
        controller_.reset();
    }
    // Clearing the pointer first sends the messages from DestroyWindow to DefWindowProc, so
    // WM_NCDESTROY's handler and on_destroyed do not run for a window destroyed here.
    if (window_ != nullptr) {
        ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        ::DestroyWindow(window_);
    }
    if (brush_ != nullptr) {
        ::DeleteObject(brush_);
    }
}

LRESULT CALLBACK WebWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        // The object rides along CreateWindowExW and answers every later message.
        auto* created = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        auto* self = static_cast<WebWindow*>(created->lpCreateParams);
        self->window_ = window;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    // Messages that arrive before WM_NCCREATE, or after the pointer has been cleared, find null
    // and get default handling.
    auto* self = reinterpret_cast<WebWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) {
        return ::DefWindowProcW(window, message, wparam, lparam);
    }
    return self->handle_message(message, wparam, lparam);
}

// Converts logical pixels to physical ones for the window's current monitor; 8 at 120 DPI gives
// MulDiv(8, 120, 96) = 10.
int WebWindow::scaled(int logical) const {
    return ::MulDiv(logical, static_cast<int>(::GetDpiForWindow(window_)), 96);
}

LRESULT WebWindow::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_NCCALCSIZE:
            // Returning 0 without changing rgrc[0] makes the whole window rectangle the client
            // area. When maximized, the rectangle shrinks by the frame width on each side; if the
            // two metrics sum to 8, each edge moves in by 8.
            if (wparam != FALSE) {
                // No frame and no title bar; a maximized window keeps its invisible frame off
                // the screen's edges.
                if (::IsZoomed(window_) != FALSE && !fullscreen_) {
                    auto* sizes = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam);
                    const int frame =
                        ::GetSystemMetrics(SM_CXFRAME) + ::GetSystemMetrics(SM_CXPADDEDBORDER);
                    ::InflateRect(&sizes->rgrc[0], -frame, -frame);
                }
                return 0;
            }
            // With wparam FALSE, DefWindowProc does the sizing.
            break;
        case WM_NCHITTEST: {
            // The page draws the title bar; the edges still resize the window.
            if (::IsZoomed(window_) != FALSE || fullscreen_) {
                return HTCLIENT;
            }
            RECT bounds{};
            ::GetWindowRect(window_, &bounds);
            const int x = GET_X_LPARAM(lparam);
            const int y = GET_Y_LPARAM(lparam);
            const int border = scaled(resize_border);
            // Tests each edge within border pixels; with bounds left 100 and right 900 and a
            // border of 10, x = 105 is left, x = 890 is right, and x = 500 is neither.
            const bool left = x < bounds.left + border;
            const bool right = x >= bounds.right - border;
            const bool top = y < bounds.top + border;
            const bool bottom = y >= bounds.bottom - border;
            // Top and bottom are tested first, so a point within both a side strip and a top or
            // bottom strip becomes a corner.
            if (top) {
                return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
            }
            if (bottom) {
                return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
            }
            // HTCLIENT sends input to the page, including the area where it draws its own title
            // bar.
            return left ? HTLEFT : right ? HTRIGHT : HTCLIENT;
        }
        case WM_GETMINMAXINFO: {
            auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
            // The minimum applies to the whole window, which equals the inner size because there
            // is no frame.
            limits->ptMinTrackSize.x = scaled(options_.minimum_inner_size.width);
            limits->ptMinTrackSize.y = scaled(options_.minimum_inner_size.height);
            return 0;
        }
        case WM_SIZE:
            if (controller_) {
                // Hides the web view while minimized and shows it again on any other size change.
                static_cast<void>(
                    controller_->vtbl->put_is_visible(controller_.get(), wparam != SIZE_MINIMIZED));
            }
            fit_view();
            emit(window::WindowEventKind::resized);
            return 0;
        case WM_MOVE:
            if (controller_) {
                static_cast<void>(
                    controller_->vtbl->notify_parent_window_position_changed(controller_.get()));
            }
            return 0;
        // Emitted on activation and deactivation alike, because wparam is not checked; break lets
        // DefWindowProc still handle the message.
        case WM_ACTIVATE:
            emit(window::WindowEventKind::focused);
            break;
        case WM_DPICHANGED: {
            // lparam holds the system's suggested rectangle for the new DPI. Applying it resizes
            // the window, and the resulting WM_SIZE refits the view.
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            ::SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                           suggested->right - suggested->left, suggested->bottom - suggested->top,
                           SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_DESTROY:
            // The controller is closed here while the window still exists; break keeps default
            // destruction going.
            if (controller_) {
                static_cast<void>(controller_->vtbl->close(controller_.get()));
                controller_.reset();
            }
            break;
        case WM_NCDESTROY: {
            ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
            window_ = nullptr;
            emit(window::WindowEventKind::destroyed);
            if (options_.on_destroyed) {
                options_.on_destroyed();  // may release this object's last owner later
            }
            return 0;
        }
        default:
            break;
    }
    return ::DefWindowProcW(window_, message, wparam, lparam);
}

void WebWindow::emit(window::WindowEventKind kind) {
    // Does nothing when no on_event was given.
    if (options_.on_event) {
        options_.on_event(kind);
    }
}

void WebWindow::fit_view() {
    // Does nothing before attach or after the window is gone.
    if (!controller_ || window_ == nullptr) {
        return;
    }
    // In this frameless window the client rectangle is the whole window, so the view fills it.
    RECT client{};
    ::GetClientRect(window_, &client);
    static_cast<void>(controller_->vtbl->put_bounds(controller_.get(), client));
}

Result<void> WebWindow::show() {
    if (window_ == nullptr) {
        return fail("the window is closed");
    }
    ::ShowWindow(window_, SW_SHOW);
    return {};
}

Result<void> WebWindow::unminimize() {
    if (window_ == nullptr) {
        return fail("the window is closed");
    }
    // A window that is not minimized is left as it is.
    if (::IsIconic(window_) != FALSE) {
        ::ShowWindow(window_, SW_RESTORE);
    }
    return {};
}

Result<bool> WebWindow::is_visible() {
    if (window_ == nullptr) {
        return fail("the window is closed");
    }
    return ::IsWindowVisible(window_) != FALSE;
}

Result<bool> WebWindow::is_minimized() {
    if (window_ == nullptr) {
        return fail("the window is closed");
    }
    return ::IsIconic(window_) != FALSE;
}

Result<bool> WebWindow::is_focused() {
    if (window_ == nullptr) {
        return fail("the window is closed");
    }
    // True only while this window is the system's foreground window.
    return ::GetForegroundWindow() == window_;
}

// Yields no_handle once closed, and refused when the call through options_.foreground returns
// FALSE; system_foreground_calls supplies the real calls.
window::Foreground WebWindow::set_foreground() {
    if (window_ == nullptr) {
        return window::Foreground::no_handle;
    }
    return options_.foreground.set_foreground(window_) != FALSE ? window::Foreground::done
                                                                : window::Foreground::refused;
}

void WebWindow::flash() {
    if (window_ == nullptr) {
        return;
    }
    // The taskbar button flashes until the window comes to the foreground.
    const FLASHWINFO info{sizeof(FLASHWINFO), window_, FLASHW_TRAY | FLASHW_TIMERNOFG, 0, 0};
    // The flash call's result is not used.
    static_cast<void>(options_.foreground.flash(info));
}

Result<void> WebWindow::set_window_colour(window::Colour colour) {
    if (window_ == nullptr) {
        return fail("the window is closed");
    }
    HBRUSH brush = ::CreateSolidBrush(colour_ref(colour));
    if (brush == nullptr) {
        return fail(os::last_error());
    }
    ::SetClassLongPtrW(window_, GCLP_HBRBACKGROUND, reinterpret_cast<LONG_PTR>(brush));
    if (brush_ != nullptr) {
        ::DeleteObject(brush_);
    }
    brush_ = brush;
    ::InvalidateRect(window_, nullptr, TRUE);
    return {};
}

Result<void> WebWindow::set_view_colour(window::Colour colour) {
    if (window_ == nullptr) {
        return fail("the window is closed");
    }
    // Before attach the colour is only stored and success is reported; attach applies it later,
    // and a later call replaces the stored value.
    if (!controller_) {
        view_colour_ = colour;
        return {};
    }
    // Changing the default background needs the controller's second interface; without it the call
    // fails.
    const ComPtr<abi::Controller> second =
        query<abi::Controller>(controller_.get(), abi::iid_controller2);
    if (!second) {
        return fail("the web view cannot change its colour");
    }
    const HRESULT result = second->vtbl->put_default_background_color(
        second.get(), abi::ViewColour{colour.alpha, colour.red, colour.green, colour.blue});
    if (FAILED(result)) {
        return fail("the web view's colour was refused (" + hresult_text(result) + ")");
    }
    return {};
}

void WebWindow::apply_native_feel() {
    // Records the request for attach. native_feel_applied_ limits the application to at most once
    // over the object's life, even if attach runs again.
    native_feel_ = true;
    if (controller_ && !native_feel_applied_) {
        native_feel_applied_ = true;
        win::apply_native_feel(*controller_.get());
    }
}

void WebWindow::set_memory_target(bool low) {
    // Before attach only the last requested target is kept, for attach to apply.
    if (!controller_) {
        memory_low_ = low;
        return;
    }
    win::set_memory_target(*controller_.get(), low);
}

void WebWindow::attach(ComPtr<abi::Controller> controller) {
    // The controller is stored first, because every replay step below checks controller_. fit_view
    // then sizes the view to the window.
    controller_ = std::move(controller);
    fit_view();
    if (view_colour_) {
        // Each pending value is taken with exchange, so it is replayed once and cleared. A failed
        // colour, for instance on a closed window, is dropped.
        std::ignore = set_view_colour(*std::exchange(view_colour_, std::nullopt));
    }
    if (native_feel_) {
        apply_native_feel();
    }
    if (memory_low_) {
        set_memory_target(*std::exchange(memory_low_, std::nullopt));
    }
}

void WebWindow::toggle_maximize() {
    ::ShowWindow(window_, ::IsZoomed(window_) != FALSE ? SW_RESTORE : SW_MAXIMIZE);
}

void WebWindow::set_fullscreen(bool on) {
    // Repeated calls with the current state do nothing, so the saved style and placement are not
    // overwritten by fullscreen ones.
    if (on == fullscreen_) {
        return;
    }
    if (on) {
        // The windowed style and placement are saved for the way back.
        windowed_style_ = ::GetWindowLongPtrW(window_, GWL_STYLE);
        windowed_placement_.length = sizeof(windowed_placement_);
        ::GetWindowPlacement(window_, &windowed_placement_);
        MONITORINFO monitor{};
        monitor.cbSize = sizeof(monitor);
        ::GetMonitorInfoW(::MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor);
        // Set before the style and position change, so the WM_NCCALCSIZE and WM_NCHITTEST that
        // SWP_FRAMECHANGED triggers see fullscreen. They then leave the rectangle uninset and
        // report no resize edges.
        fullscreen_ = true;
        ::SetWindowLongPtrW(
            window_, GWL_STYLE,
            (windowed_style_ & ~static_cast<LONG_PTR>(WS_OVERLAPPEDWINDOW)) | WS_POPUP);
        // Covers the whole monitor the window is mostly on, taskbar included.
        const RECT& screen = monitor.rcMonitor;
        ::SetWindowPos(window_, HWND_TOP, screen.left, screen.top, screen.right - screen.left,
                       screen.bottom - screen.top, SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
        return;
    }
    // Restores the style, then the saved placement. SWP_FRAMECHANGED makes the system recompute
    // the non-client area for the restored style.
    fullscreen_ = false;
    ::SetWindowLongPtrW(window_, GWL_STYLE, windowed_style_);
    ::SetWindowPlacement(window_, &windowed_placement_);
    ::SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
}

void WebWindow::start_dragging() {
    // The system's move loop, as a press on a title bar starts it; posted, so that it starts
    // after the page's call has been answered.
    ::ReleaseCapture();
    ::PostMessageW(window_, WM_NCLBUTTONDOWN, HTCAPTION, 0);
}

// Posted, so the close runs after the current message is handled; WM_CLOSE then reaches
// DefWindowProc, which destroys the window.
void WebWindow::close_window() {
    ::PostMessageW(window_, WM_CLOSE, 0, 0);
}

void WebWindow::process_failed(abi::ProcessFailedKind kind) {
    // page_crashes_ decides from the failure kind and the time; no step means the failure is
    // ignored.
    const std::optional<window::PageCrashStep> step = page_crashes_.failed(
        window::webview2_process_failure(kind), std::chrono::steady_clock::now());
    if (!step) {
        return;
    }
    // A reload is tried only when a controller exists. If the view cannot be had or the reload
    // call fails, the window closes as for any other step.
    if (*step == window::PageCrashStep::reload && controller_) {
        ComPtr<abi::CoreWebView2> view;
        if (SUCCEEDED(controller_->vtbl->get_core_webview2(controller_.get(), view.put())) &&
            view && SUCCEEDED(view->vtbl->reload(view.get()))) {
            return;
        }
    }
    close_window();  // also when the page cannot be loaded again
}

void WebWindow::minimize_window() {
    ::ShowWindow(window_, SW_MINIMIZE);
}

bool WebWindow::is_maximized() {
    return ::IsZoomed(window_) != FALSE;
}

void WebWindow::run_script(const std::string& script) {
    // Does nothing without a controller. The script runs without a completion handler, so its
    // result and any error are not seen.
    ComPtr<abi::CoreWebView2> view;
    if (controller_ &&
        SUCCEEDED(controller_->vtbl->get_core_webview2(controller_.get(), view.put())) && view) {
        static_cast<void>(
            view->vtbl->execute_script(view.get(), os::win::widen(script).c_str(), nullptr));
    }
}

void WebWindow::host_command(std::string_view name, const json::Value& args, Reply reply) {
    // A closed window answers through the reply instead of running the command.
    if (window_ == nullptr) {
        reply.reject_text("the window is closed");
        return;
    }
    run_host_command(name, args, std::move(reply), listeners_, *this);
}

}  // namespace nurvo::webview::win
