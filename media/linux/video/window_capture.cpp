/*
 * Captures one X window through Composite. open subscribes to the window's structure events,
 * checks that the window exists and has a supported depth, and redirects it automatically; it then
 * builds the capture with the window's size and map state. run is the capture thread's loop: each
 * pass drains pending events with take_events, which update size_, mapped_ and destroyed_ and drop
 * a pixmap that no longer holds the picture, then waits for a tick and hands the handler a Frame.
 * A Frame reads pixels only when asked, through grab, which names a fresh window pixmap whenever
 * pixmap_ is XCB_NONE and reads it through grabber_ at the size it was named with. recreate also
 * clears pixmap_, so the next grab names the pixmap anew.
 */
#include "media/linux/video/window_capture.h"

#include <xcb/composite.h>

#include <cstdlib>
#include <tuple>

#include <fmt/format.h>

#include "core/log/log.h"
#include "media/linux/video/capture_display.h"
#include "media/linux/video/frame_ticker.h"
#include "media/linux/video/screen_duplicator.h"

namespace nurvo::media {
namespace {
constexpr std::string_view log_target = "nurvo_media::linux::video";
}  // namespace

// Grabs lazily: nothing is read until image() is called, and the pointer it returns is to the
// member image_, so it lives no longer than this Frame.
class WindowCapture::Frame final : public video::ArrivingFrame {
  public:
    Frame(WindowCapture& capture, std::int64_t time) : capture_(capture), time_(time) {}

    std::int64_t time_100ns() const override { return time_; }
    // Reports size_ as the events last told it, which after a resize can differ from pixmap_size_,
    // the size the grab still reads until recreate runs.
    video::Size content_size() const override { return capture_.size_; }
    Result<const video::SourceImage*> image() override {
        Result<BgrxImage> grabbed = capture_.grab();
        if (!grabbed) {
            return fail(grabbed.error());
        }
        image_ = *grabbed;
        return &image_;
    }

  private:
    WindowCapture& capture_;
    std::int64_t time_;
    BgrxImage image_;
};

Result<std::unique_ptr<WindowCapture>> WindowCapture::open(x11::Connection& connection,
                                                           xcb_window_t window) {
    xcb_connection_t* c = connection.get();
    // Our client hears of the window's changes; this mask is ours, other clients keep theirs.
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // The mask is set before the geometry is read, so a resize or unmap that happens after these
    // replies still arrives as an event.
    xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &mask);
    const auto geometry = x11::reply(c, xcb_get_geometry_reply, xcb_get_geometry(c, window));
    const auto attributes =
        x11::reply(c, xcb_get_window_attributes_reply, xcb_get_window_attributes(c, window));
    // A broken connection also makes these replies null, so it is checked first to report the
    // right cause.
    if (!geometry || !attributes) {
        if (connection.has_error()) {
            return fail(std::string(connection_lost_message));
        }
        return fail(fmt::format("window 0x{:X} does not exist", window));
    }
    if (Result<void> format = check_pixel_format(*xcb_get_setup(c), geometry->depth); !format) {
        return fail(format.error());
    }
    // xcb_request_check waits for the server's answer to the redirect, so a refusal is reported
    // here instead of turning up later as a stray error.
    xcb_generic_error_t* error = xcb_request_check(
        c, xcb_composite_redirect_window_checked(c, window, XCB_COMPOSITE_REDIRECT_AUTOMATIC));
    if (error != nullptr) {
        const int code = error->error_code;
        std::free(error);
        return fail(fmt::format("cannot redirect window 0x{:X} (X error {})", window, code));
    }
    // Only XCB_MAP_STATE_UNMAPPED counts as not mapped; a mapped window whose parent is unmapped
    // (unviewable) starts as mapped.
    return std::unique_ptr<WindowCapture>(
        new WindowCapture(connection, window, video::Size{geometry->width, geometry->height},
                          attributes->map_state != XCB_MAP_STATE_UNMAPPED));
}

WindowCapture::WindowCapture(x11::Connection& connection, xcb_window_t window, video::Size size,
                             bool mapped)
    : connection_(connection),
      window_(window),
      size_(size),
      mapped_(mapped),
      grabber_(connection.get()) {}

// After a destroy, pixmap_ is already XCB_NONE and the redirection and event selection went with
// the window, so only the flush runs; the flush sends these requests without waiting for a later
// call on the connection.
WindowCapture::~WindowCapture() {
    xcb_connection_t* c = connection_.get();
    if (connection_.has_error()) {
        return;  // the server has dropped everything of ours already
    }
    if (pixmap_ != XCB_NONE) {
        xcb_free_pixmap(c, pixmap_);
    }
    if (!destroyed_) {
        xcb_composite_unredirect_window(c, window_, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
        const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
        xcb_change_window_attributes(c, window_, XCB_CW_EVENT_MASK, &none);
    }
    xcb_flush(c);
}

// The pixmap is freed before reserve, so the next grab names a new one at the current size_ even
// when reserve fails.
Result<void> WindowCapture::recreate(video::Size size) {
    if (pixmap_ != XCB_NONE) {
        xcb_free_pixmap(connection_.get(), pixmap_);
        pixmap_ = XCB_NONE;
    }
    return grabber_.reserve(size);
}

// Never blocks: it drains only the events already queued, skips those of other windows on the
// shared connection, and frees each one, since XCB allocates it.
void WindowCapture::take_events() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_.get())) {
        // The top bit of response_type marks an event sent by a client with SendEvent; masking it
        // handles such events like the server's own.
        switch (event->response_type & 0x7f) {
            case XCB_CONFIGURE_NOTIFY: {
                const auto* configure = reinterpret_cast<xcb_configure_notify_event_t*>(event);
                if (configure->window == window_) {
                    // Only the size changes here; grabs keep reading the old pixmap at
                    // pixmap_size_ until recreate or a map clears pixmap_.
                    size_ = video::Size{configure->width, configure->height};
                }
                break;
            }
            case XCB_MAP_NOTIFY:
                if (reinterpret_cast<xcb_map_notify_event_t*>(event)->window == window_) {
                    NURVO_LOG_DEBUG(log_target, "window 0x{:X} mapped", window_);
                    mapped_ = true;
                    if (pixmap_ != XCB_NONE) {  // the old one holds the picture before unmap
                        xcb_free_pixmap(connection_.get(), pixmap_);
                        pixmap_ = XCB_NONE;
                    }
                }
                break;
            case XCB_UNMAP_NOTIFY:
                if (reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window == window_) {
                    NURVO_LOG_DEBUG(log_target, "window 0x{:X} unmapped", window_);
                    mapped_ = false;
                }
                break;
            case XCB_DESTROY_NOTIFY:
                if (reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == window_) {
                    NURVO_LOG_DEBUG(log_target, "window 0x{:X} destroyed", window_);
                    destroyed_ = true;
                    pixmap_ = XCB_NONE;  // went with the window
                }
                break;
            default:
                break;
        }
        std::free(event);
    }
}

// After open, a map or a recreate, pixmap_ is XCB_NONE, so this names a new pixmap and records
// size_ as pixmap_size_; later grabs reuse that pixmap.
Result<BgrxImage> WindowCapture::grab() {
    xcb_connection_t* c = connection_.get();
    if (pixmap_ == XCB_NONE) {
        // A mapped window gets a new pixmap each time, and a resized one too: name it afresh.
        const xcb_pixmap_t pixmap = xcb_generate_id(c);
        xcb_generic_error_t* error =
            xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, window_, pixmap));
        if (error != nullptr) {
            const int code = error->error_code;
            std::free(error);
            // Logs only the first failure of a run; the success below resets the flag.
            if (!naming_failed_) {
                NURVO_LOG_DEBUG(log_target, "window 0x{:X}: no pixmap yet (X error {})", window_,
                                code);
            }
            naming_failed_ = true;
            return fail(fmt::format("cannot name the window's pixmap (X error {})", code));
        }
        // A check that found no error can also come from a broken connection, so the connection is
        // tested before the id is kept.
        if (connection_.has_error()) {
            return fail(std::string(connection_lost_message));
        }
        pixmap_ = pixmap;
        pixmap_size_ = size_;
        naming_failed_ = false;
    }
    // Reads from the pixmap's origin at the size it was named with, not the current size_, so the
    // read matches the pixmap's own dimensions.
    return grabber_.grab(pixmap_, 0, 0, pixmap_size_);
}

void WindowCapture::run(video::FrameArrivalHandler& handler, std::uint32_t fps,
                        const video::StopFlag& stop, video::SenderSlot& service,
                        video::EngineClock& clock) {
    NURVO_LOG_DEBUG(log_target, "window 0x{:X}: {}", window_, mapped_ ? "mapped" : "not mapped");
    FrameTicker ticker(fps);
    while (!stop.is_set()) {
        take_events();
        if (connection_.has_error()) {
            // When stop is already set, the loss happens during shutdown, so no Stopped is sent.
            if (!stop.is_set()) {
                service.send(Stopped{std::string(composite_source_text),
                                     std::string(connection_lost_message)});
            }
            return;
        }
        // When the wait reports no tick, or the window cannot show, the loop goes round to drain
        // events again, so stop and connection loss are still checked between waits.
        if (!ticker.wait(100) || destroyed_ || !mapped_) {
            continue;
        }
        // The timestamp is taken after the tick; microseconds times 10 gives 100-nanosecond units.
        Frame frame(*this, clock.now_micros() * 10);
        // A frame that cannot be read (the window changing under us) is lost alone.
        std::ignore = handler.on_frame(frame);
    }
}

}  // namespace nurvo::media
