/*
 * Puts notice cards on an X desktop. X11NoticeDesktop opens one connection lazily, caches the
 * desktop facts after the first read, and hands sound and balloons to their own modules. Each card
 * is an override-redirect 32-bit window backed by a pixmap of its picture. With a compositing
 * manager the card fades through _NET_WM_WINDOW_OPACITY; without one it gets a bounding shape of
 * its opaque pixels and only moves. A window must be created, then shown, then run. run drives
 * apply and wait_until through run_timed_animation. wait_until waits on the X socket and a timerfd
 * together, so a close message from request_close ends the card early.
 */
#include "media/linux/overlay/x11_notice_desktop.h"

#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <xcb/shape.h>
#include <xcb/xfixes.h>

#include <cmath>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "media/linux/overlay/desktop_facts.h"
#include "media/linux/overlay/notice_sound_player.h"
#include "media/linux/overlay/notification_balloon.h"
#include "media/linux/x11/shared_display.h"
#include "media/overlay/timed_animation.h"

namespace nurvo::overlay {
namespace {

// An error of a checked request as text; none when it succeeded.
std::optional<std::string> request_error(xcb_connection_t* c, xcb_void_cookie_t cookie,
                                         std::string_view request) {
    // Waits for the server's answer to this one request; the returned error belongs to the caller
    // and is freed here.
    xcb_generic_error_t* error = xcb_request_check(c, cookie);
    if (error == nullptr) {
        return std::nullopt;
    }
    std::string text = fmt::format("{}: X error {}", request, error->error_code);
    std::free(error);
    return text;
}

// Takes the first 32-bit TrueColor visual, which a window needs for per-pixel alpha; none when the
// server offers no such depth.
std::optional<xcb_visualid_t> argb_visual(const xcb_screen_t* screen) {
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem != 0;
         xcb_depth_next(&depths)) {
        if (depths.data->depth != 32) {
            continue;
        }
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem != 0;
             xcb_visualtype_next(&visuals)) {
            if (visuals.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) {
                return visuals.data->visual_id;
            }
        }
    }
    return std::nullopt;
}

// Only the first screen is used, which is why composited asks for the screen-0 selection.
const xcb_screen_t* first_screen(xcb_connection_t* c) {
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data;
}

// A compositing manager owns the _NET_WM_CM_S{screen} selection.
bool composited(x11::Connection& connection) {
    xcb_connection_t* c = connection.get();
    const auto owner = x11::reply(c, xcb_get_selection_owner_reply,
                                  xcb_get_selection_owner(c, connection.atom("_NET_WM_CM_S0")));
    // A failed reply counts the same as no owner: not composited.
    return owner && owner->owner != XCB_NONE;
}

// The card's outline for a desktop without compositing: every run of pixels at least half
// opaque, row by row.
std::vector<xcb_rectangle_t> opaque_runs(const NoticeWindowSpec& spec) {
    // Alpha is byte 3 of each 4-byte pixel. A row with alphas 0, 200, 255, 100 yields one run
    // starting at x = 1 and two pixels wide.
    std::vector<xcb_rectangle_t> runs;
    for (std::int32_t y = 0; y < spec.height; ++y) {
        const std::uint8_t* row = spec.picture.data() + static_cast<std::size_t>(y) *
                                                            static_cast<std::size_t>(spec.width) *
                                                            4;
        std::int32_t x = 0;
        while (x < spec.width) {
            while (x < spec.width && row[x * 4 + 3] < 128) {
                ++x;
            }
            const std::int32_t start = x;
            while (x < spec.width && row[x * 4 + 3] >= 128) {
                ++x;
            }
            if (x > start) {
                // Each run is one pixel high, so the list is sorted by y and then x, as the
                // YX-banded ordering below requires.
                runs.push_back(xcb_rectangle_t{static_cast<std::int16_t>(start),
                                               static_cast<std::int16_t>(y),
                                               static_cast<std::uint16_t>(x - start), 1});
            }
        }
    }
    return runs;
}

class X11NoticeWindow final : public NoticeWindow, public AnimatedSurface {
  public:
    X11NoticeWindow(x11::Connection& connection, NoticeClock& clock, bool fades)
        : connection_(connection), clock_(clock), fades_(fades) {}

    X11NoticeWindow(const X11NoticeWindow&) = delete;
    X11NoticeWindow& operator=(const X11NoticeWindow&) = delete;

    // Resources are freed only if they were made, so a window whose create failed half way is also
    // torn down. The window goes before the pixmap that backs it.
    ~X11NoticeWindow() override {
        const x11::SigpipeGuard guard;  // the server may be gone
        xcb_connection_t* c = connection_.get();
        if (window_ != XCB_NONE) {
            xcb_destroy_window(c, window_);
        }
        if (picture_ != XCB_NONE) {
            xcb_free_pixmap(c, picture_);
        }
        if (colormap_ != XCB_NONE) {
            xcb_free_colormap(c, colormap_);
        }
        xcb_flush(c);
        if (timer_ >= 0) {
            ::close(timer_);
        }
    }

    Result<void> create(const NoticeWindowSpec& spec) {
        const x11::SigpipeGuard guard;
        xcb_connection_t* c = connection_.get();
        const xcb_screen_t* screen = first_screen(c);
        const std::optional<xcb_visualid_t> visual = argb_visual(screen);
        if (!visual) {
            return fail("the X server has no 32-bit visual");
        }
        // Non-blocking, so reading the timer after poll cannot hang. CLOEXEC keeps the descriptor
        // out of child processes.
        timer_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
        if (timer_ < 0) {
            return fail("timerfd_create failed");
        }
        colormap_ = xcb_generate_id(c);
        // A window whose visual differs from the root's needs a colormap of that visual, and a
        // border pixel, or the server rejects it.
        xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, colormap_, screen->root, *visual);
        if (auto error = upload(spec)) {
            return fail(std::move(*error));
        }

        window_ = xcb_generate_id(c);
        // Values follow the mask bits in ascending order: background pixmap, border pixel 0,
        // override-redirect on (the window manager neither places nor decorates the card),
        // structure events, and the colormap.
        const std::uint32_t values[] = {picture_, 0, 1, XCB_EVENT_MASK_STRUCTURE_NOTIFY, colormap_};
        const auto made = xcb_create_window_checked(
            c, 32, window_, screen->root, static_cast<std::int16_t>(spec.first_frame.x),
            static_cast<std::int16_t>(spec.first_frame.y), static_cast<std::uint16_t>(spec.width),
            static_cast<std::uint16_t>(spec.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, *visual,
            XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT |
                XCB_CW_EVENT_MASK | XCB_CW_COLORMAP,
            values);
        // Clearing window_ keeps the destructor from destroying an id that was never made.
        if (auto error = request_error(c, made, "xcb_create_window")) {
            window_ = XCB_NONE;
            return fail(std::move(*error));
        }
        describe_window();
        pass_input_through();
        if (fades_) {
            set_opacity(spec.first_frame.alpha);
        } else {
            const std::vector<xcb_rectangle_t> runs = opaque_runs(spec);
            // Without compositing there is no window opacity, so pixels below half alpha are cut
            // away by the shape instead of fading.
            xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING,
                                 XCB_CLIP_ORDERING_YX_BANDED, window_, 0, 0,
                                 static_cast<std::uint32_t>(runs.size()), runs.data());
        }
        xcb_flush(c);
        return {};
    }

    // The X window id, which request_close later addresses.
    std::uint64_t id() const override { return window_; }

    // Must come before run, which dereferences the animation stored here. The card is raised first
    // so that it maps on top.
    void show(NoticeAnimation& animation) override {
        const x11::SigpipeGuard guard;
        animation_ = &animation;
        xcb_connection_t* c = connection_.get();
        const std::uint32_t above[] = {XCB_STACK_MODE_ABOVE};
        xcb_configure_window(c, window_, XCB_CONFIG_WINDOW_STACK_MODE, above);
        xcb_map_window(c, window_);
        xcb_flush(c);
    }

    void run() override {
        const x11::SigpipeGuard guard;
        run_timed_animation(*this, *animation_, clock_);
    }

    void apply(const NoticeFrame& frame) override {
        xcb_connection_t* c = connection_.get();
        // Negative positions survive the cast, since the server reads these two values as signed.
        const std::uint32_t position[] = {static_cast<std::uint32_t>(frame.x),
                                          static_cast<std::uint32_t>(frame.y)};
        xcb_configure_window(c, window_, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, position);
        if (fades_) {
            set_opacity(frame.alpha);
        }
        xcb_flush(c);
    }

    bool wait_until(double deadline_ms) override {
        // The deadline is absolute CLOCK_MONOTONIC time in milliseconds. 2500.75 becomes 2 s and
        // 500,750,000 ns.
        itimerspec when{};
        const double seconds = std::floor(deadline_ms / 1000.0);
        when.it_value.tv_sec = static_cast<time_t>(seconds);
        when.it_value.tv_nsec = static_cast<long>((deadline_ms - seconds * 1000.0) * 1e6);
        // An absolute time in the past fires at once, but all-zero would disarm the timer and the
        // wait would never end.
        if (when.it_value.tv_sec <= 0 && when.it_value.tv_nsec <= 0) {
            when.it_value.tv_nsec = 1;  // zero would disarm the timer
        }
        ::timerfd_settime(timer_, TFD_TIMER_ABSTIME, &when, nullptr);
        xcb_connection_t* c = connection_.get();
        for (;;) {
            // Events xcb has already queued do not wake poll, so they are drained here before each
            // wait.
            if (close_requested() || xcb_connection_has_error(c) != 0) {
                return false;
            }
            pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {timer_, POLLIN, 0}};
            // Waits without a timeout; either X traffic or the timer wakes it.
            if (::poll(fds, 2, -1) < 0) {
                continue;  // interrupted by a signal
            }
            // A wake from X traffic alone loops back to check for a close request.
            if ((fds[1].revents & POLLIN) != 0) {
                std::uint64_t expirations = 0;
                if (::read(timer_, &expirations, sizeof expirations) > 0) {
                    // A close that arrived together with the timer still wins.
                    return !close_requested();
                }
            }
        }
    }

  private:
    // Puts the picture into a pixmap in bands that fit one request each.
    std::optional<std::string> upload(const NoticeWindowSpec& spec) {
        xcb_connection_t* c = connection_.get();
        const xcb_screen_t* screen = first_screen(c);
        picture_ = xcb_generate_id(c);
        xcb_create_pixmap(c, 32, picture_, screen->root, static_cast<std::uint16_t>(spec.width),
                          static_cast<std::uint16_t>(spec.height));
        const xcb_gcontext_t gc = xcb_generate_id(c);
        xcb_create_gc(c, gc, picture_, 0, nullptr);
        const std::size_t row_bytes = static_cast<std::size_t>(spec.width) * 4;
        // The limit is in 4-byte units, and 64 bytes are kept back for the request header. With
        // 65535 units and a card 400 pixels wide, that gives 262,076 / 1,600 = 163 rows per band.
        const std::size_t limit = static_cast<std::size_t>(xcb_get_maximum_request_length(c)) * 4;
        const std::size_t rows_per_band =
            std::max<std::size_t>(1, (limit > 64 ? limit - 64 : limit) / row_bytes);
        std::optional<std::string> error;
        // Each band is checked before the next is sent, and the loop stops at the first error.
        for (std::int32_t y = 0; y < spec.height && !error;
             y += static_cast<std::int32_t>(rows_per_band)) {
            const auto rows = static_cast<std::int32_t>(
                std::min<std::size_t>(rows_per_band, static_cast<std::size_t>(spec.height - y)));
            const auto put = xcb_put_image_checked(
                c, XCB_IMAGE_FORMAT_Z_PIXMAP, picture_, gc, static_cast<std::uint16_t>(spec.width),
                static_cast<std::uint16_t>(rows), 0, static_cast<std::int16_t>(y), 0, 32,
                static_cast<std::uint32_t>(row_bytes * static_cast<std::size_t>(rows)),
                spec.picture.data() + row_bytes * static_cast<std::size_t>(y));
            error = request_error(c, put, "xcb_put_image");
        }
        // The GC goes on both paths; picture_ stays set either way, so the destructor frees it.
        xcb_free_gc(c, gc);
        return error;
    }

    void describe_window() {
        xcb_connection_t* c = connection_.get();
        const xcb_atom_t type = connection_.atom("_NET_WM_WINDOW_TYPE_NOTIFICATION");
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_,
                            connection_.atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &type);
        constexpr std::string_view name = "Nurvo";
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            static_cast<std::uint32_t>(name.size()), name.data());
        // WM_CLASS is instance then class, each NUL-terminated; sizeof counts the final NUL,
        // giving 19 bytes.
        constexpr char wm_class[] = "nurvo-notice\0Nurvo";
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING,
                            8, sizeof wm_class, wm_class);
    }

    // An empty input region: clicks and the pointer go to the windows below.
    void pass_input_through() {
        xcb_connection_t* c = connection_.get();
        // Input shape regions need XFixes 2.0. Without it the step is skipped and the card keeps
        // receiving input.
        const auto version =
            x11::reply(c, xcb_xfixes_query_version_reply, xcb_xfixes_query_version(c, 2, 0));
        if (!version) {
            return;
        }
        const xcb_xfixes_region_t region = xcb_generate_id(c);
        xcb_xfixes_create_region(c, region, 0, nullptr);
        xcb_xfixes_set_window_shape_region(c, window_, XCB_SHAPE_SK_INPUT, 0, 0, region);
        xcb_xfixes_destroy_region(c, region);
    }

    void set_opacity(std::uint8_t alpha) {
        // Spreads 8-bit alpha over 32 bits: 0x80 becomes 0x80808080, and 255 becomes 0xFFFFFFFF,
        // fully opaque.
        const std::uint32_t opacity = static_cast<std::uint32_t>(alpha) * 0x01010101U;
        xcb_change_property(connection_.get(), XCB_PROP_MODE_REPLACE, window_,
                            connection_.atom("_NET_WM_WINDOW_OPACITY"), XCB_ATOM_CARDINAL, 32, 1,
                            &opacity);
    }

    // Reads the events that came; true once a newer card asked this one to close.
    bool close_requested() {
        xcb_connection_t* c = connection_.get();
        // Drains and frees every queued event. Only WM_DELETE_WINDOW for this window sets
        // closing_, and closing_ never resets.
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            // Masking clears the bit the server sets on events delivered through SendEvent, which
            // is how request_close's message arrives.
            if ((event->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                if (message->window == window_ &&
                    message->type == connection_.atom("WM_PROTOCOLS") &&
                    message->data.data32[0] == connection_.atom("WM_DELETE_WINDOW")) {
                    closing_ = true;
                }
            }
            std::free(event);
        }
        return closing_;
    }

    x11::Connection& connection_;
    NoticeClock& clock_;
    bool fades_;
    xcb_window_t window_ = XCB_NONE;
    xcb_pixmap_t picture_ = XCB_NONE;
    xcb_colormap_t colormap_ = XCB_NONE;
    int timer_ = -1;
    bool closing_ = false;
    // Not owned; set by show.
    NoticeAnimation* animation_ = nullptr;
};

}  // namespace

X11NoticeDesktop::X11NoticeDesktop() = default;

// The connection is opened only once. After a failure every later call returns null without trying
// again.
x11::Connection* X11NoticeDesktop::connection() {
    if (!connection_tried_) {
        connection_tried_ = true;
        connection_ = x11::Connection::open(nullptr);
    }
    return connection_.get();
}

X11NoticeDesktop::~X11NoticeDesktop() = default;

void X11NoticeDesktop::play_sound(std::span<const std::uint8_t> wav) {
    play_notice_sound(wav);
}

void X11NoticeDesktop::read_facts() {
    // Facts are read once per desktop object and then reused even if the active window changes.
    // With no connection, the fields keep their initial values.
    if (facts_read_ || connection() == nullptr) {
        return;
    }
    facts_read_ = true;
    const x11::SigpipeGuard guard;
    const XNoticeFacts facts = read_notice_facts(*connection_);
    own_in_front_ = facts.own_window_in_front;
    screen_ = facts.screen;
}

bool X11NoticeDesktop::own_window_in_front() {
    read_facts();
    return own_in_front_;
}

NoticeScreen X11NoticeDesktop::screen() {
    read_facts();
    return screen_;
}

Result<std::unique_ptr<NoticeWindow>> X11NoticeDesktop::create_window(
    const NoticeWindowSpec& spec) {
    // A connection that has broken since it opened is refused as well.
    if (connection() == nullptr || connection_->has_error()) {
        return fail("cannot connect to the X display");
    }
    // Compositing is checked for each new window, so a compositor started or stopped between cards
    // is followed.
    auto window = std::make_unique<X11NoticeWindow>(*connection_, clock_, composited(*connection_));
    if (auto made = window->create(spec); !made) {
        return fail(std::move(made.error()));
    }
    return window;
}

void X11NoticeDesktop::request_close(std::uint64_t window) {
    if (connection() == nullptr) {
        return;
    }
    const x11::SigpipeGuard guard;
    // Zeroed first, so the unused data words and fields are zero; format 32 makes the data read as
    // 32-bit words.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(window);
    message.type = connection_->atom("WM_PROTOCOLS");
    message.data.data32[0] = connection_->atom("WM_DELETE_WINDOW");
    // With no event mask the event goes to the client that made the window.
    xcb_send_event(connection_->get(), 0, static_cast<xcb_window_t>(window),
                   XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(connection_->get());
}

void X11NoticeDesktop::show_balloon(const OverlayNotice& notice) {
    show_notification_balloon(notice);
}

}  // namespace nurvo::overlay
