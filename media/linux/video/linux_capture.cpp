/*
 * Runs one X11 capture session. run_linux_capture hands a LinuxBinding to the shared session code,
 * which calls its steps. open_device connects and picks the screen area and any window target;
 * open_backend chooses SHM screen grabbing or Composite window capture. open_converter and
 * open_encoder supply the swscale NV12 converter and libx264. start_delivery runs the chosen
 * backend on its own thread. Each step relies on the state the earlier ones left: open_backend on
 * display_ and area_, start_delivery on backend_. The connection's socket is registered with the
 * request's SocketShutdown so that a stop, or an overdue tear-down, can break a blocked X call.
 */
#include "media/linux/video/linux_capture.h"

#include <sys/socket.h>
#include <xcb/composite.h>

#include <functional>
#include <optional>
#include <variant>

#include <fmt/format.h>

#include "core/log/log.h"
#include "media/linux/video/screen_area.h"
#include "media/linux/video/screen_duplicator.h"
#include "media/linux/video/swscale_nv12_backend.h"
#include "media/linux/video/system_clock.h"
#include "media/linux/video/window_capture.h"
#include "media/linux/x11/shared_display.h"
#include "media/video/capture_session.h"
#include "media/video/capture_tuning.h"
#include "media/video/delivery_thread.h"
#include "media/video/duplication_loop.h"
#include "media/video/frame_arrival_handler.h"
#include "media/video/geometry.h"

namespace nurvo::media {
namespace {

// How long the tear-down lets the capture thread finish its own clean-up before it cuts the
// X socket (a frozen server would otherwise hold the thread, and the stop, for ever).
constexpr std::chrono::milliseconds x11_thread_grace{500};

// Needs the extension present and a reply of at least version 0.2, asking for 0.2: a server
// answering 0.4 or 1.0 passes, 0.1 or no reply fails.
bool has_composite(xcb_connection_t* c) {
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_composite_id);
    if (extension == nullptr || extension->present == 0) {
        return false;
    }
    const auto version =
        x11::reply(c, xcb_composite_query_version_reply, xcb_composite_query_version(c, 0, 2));
    return version && (version->major_version > 0 || version->minor_version >= 2);
}

// Where a window target's centre is on the screen; none when the window does not exist.
std::optional<std::pair<std::int32_t, std::int32_t>> window_centre(x11::Connection& connection,
                                                                   xcb_window_t window) {
    // Takes the window's size, then maps its centre into root coordinates: an 800×600 window gives
    // (400, 300) translated to the screen. Either request failing means no centre.
    xcb_connection_t* c = connection.get();
    const auto geometry = x11::reply(c, xcb_get_geometry_reply, xcb_get_geometry(c, window));
    if (!geometry) {
        return std::nullopt;
    }
    const auto translated =
        x11::reply(c, xcb_translate_coordinates_reply,
                   xcb_translate_coordinates(c, window, connection.root(),
                                             static_cast<std::int16_t>(geometry->width / 2),
                                             static_cast<std::int16_t>(geometry->height / 2)));
    if (!translated) {
        return std::nullopt;
    }
    return std::pair{std::int32_t{translated->dst_x}, std::int32_t{translated->dst_y}};
}

// The run's X connection, its socket registered for a shut-down from outside while it lives.
class RunConnection {
  public:
    // The descriptor is registered only when a SocketShutdown was given; an earlier shut-down then
    // cuts it at once.
    RunConnection(std::unique_ptr<x11::Connection> connection,
                  std::shared_ptr<SocketShutdown> socket)
        : connection_(std::move(connection)), socket_(std::move(socket)) {
        if (socket_) {
            socket_->attach(xcb_get_file_descriptor(connection_->get()));
        }
    }
    RunConnection(const RunConnection&) = delete;
    RunConnection& operator=(const RunConnection&) = delete;
    ~RunConnection() {
        if (socket_) {
            socket_->detach();  // before the descriptor is closed and its number reused
        }
    }

    x11::Connection& get() const noexcept { return *connection_; }
    // Without a registered SocketShutdown, the descriptor is shut directly.
    void shut_down() const {
        if (socket_) {
            socket_->shut_down();
        } else {
            ::shutdown(xcb_get_file_descriptor(connection_->get()), SHUT_RDWR);
        }
    }

  private:
    std::unique_ptr<x11::Connection> connection_;
    std::shared_ptr<SocketShutdown> socket_;
};

using CaptureBackend =
    std::variant<std::unique_ptr<ScreenDuplicator>, std::unique_ptr<WindowCapture>>;

// The X11 half of a capture run: the X connection, SHM or Composite capture, swscale and
// libx264, frames delivered on `nurvo-x11`.
class LinuxBinding final : public video::CaptureBinding {
  public:
    // The request is held by reference, so it must outlive the binding; run_linux_capture keeps
    // both alive for the whole session.
    LinuxBinding(const LinuxCaptureRequest& request, std::shared_ptr<MonotonicEngineClock> clock)
        : request_(request), clock_(std::move(clock)) {}

    // Returns the chosen area's refresh rate. A missing window target falls back to the default
    // monitor with a note, unless the connection itself was lost.
    Result<std::optional<std::uint32_t>> open_device(video::CaptureNotes& notes) override {
        Result<std::unique_ptr<x11::Connection>> opened = open_capture_display(request_.display);
        if (!opened) {
            return fail(opened.error());
        }
        display_ = std::make_unique<RunConnection>(std::move(*opened), request_.socket);
        x11::Connection& connection = display_->get();

        // The tuning values are only logged here; the X11 path does not act on them.
        const video::CaptureTuning tuning = video::capture_tuning();
        NURVO_LOG_DEBUG(linux_video_log_target, "GPU priority {}: x264 runs on the CPU",
                        tuning.gpu_priority == config::GpuPriority::high ? "High" : "Normal");
        NURVO_LOG_DEBUG(linux_video_log_target,
                        "capture rate setting {}: X11 capture follows the frame grid",
                        static_cast<int>(tuning.capture_rate));

        // The target monitor; a window target is captured on its own when it exists.
        const std::vector<video::ListedMonitor> monitors = current_monitors(connection);
        const video::Size screen = screen_size(connection);
        if (const auto* named =
                std::get_if<video::CaptureTarget::Monitor>(&request_.target.value)) {
            // Monitor choice and any fallback for an unknown name are left to pick_monitor.
            area_ = pick_monitor(monitors, named->device_name, screen);
        } else if (const auto* target =
                       std::get_if<video::CaptureTarget::Window>(&request_.target.value)) {
            const auto id = static_cast<xcb_window_t>(target->handle);
            // window_ is set only when the window exists, so only then does open_backend consider
            // window capture; its monitor is the one under its centre.
            if (const auto centre = window_centre(connection, id)) {
                area_ = monitor_at(monitors, centre->first, centre->second, screen);
                window_ = id;
            } else {
                // A failed query on a broken connection is not a missing window, so it ends the
                // run instead of falling back.
                if (connection.has_error()) {
                    return fail(std::string(connection_lost_message));
                }
                area_ = pick_monitor(monitors, std::nullopt, screen);
                notes.window = fmt::format(
                    "window capture failed (window 0x{:X} does not exist); capturing its monitor",
                    id);
            }
        } else {
            area_ = pick_monitor(monitors, std::nullopt, screen);
        }
        // Xvfb's modes have no clock, which means unknown, so no limit.
        return area_.refresh_hz;
    }

    // Without a window, SHM. With a window: "dxgi" forces SHM with a note; Composite present gives
    // window capture; no Composite with "wgc" fails; no Composite with "auto" uses SHM with a
    // note. A Composite capture that fails to open fails the run, with no fallback to SHM.
    Result<video::OpenedBackend> open_backend(const gpu::EncoderPlan& plan,
                                              video::CaptureNotes& notes) override {
        x11::Connection& connection = display_->get();
        video::Size source;
        std::string_view backend_name = shm_backend_name;
        if (window_) {
            const bool forced_screen = request_.backend == config::CaptureBackend::dxgi;
            const bool composite = !forced_screen && has_composite(connection.get());
            if (composite) {
                Result<std::unique_ptr<WindowCapture>> capture =
                    WindowCapture::open(connection, *window_);
                if (!capture) {
                    return fail(capture.error());
                }
                source = (*capture)->size();
                backend_ = std::move(*capture);
                backend_name = composite_backend_name;
            } else if (forced_screen) {
                notes.backend =
                    "Composite unavailable (screen capture forced by video.capture_backend); using "
                    "X11 SHM";
            } else if (request_.backend == config::CaptureBackend::wgc) {
                return fail(std::string(no_composite_message));
            } else {
                notes.backend =
                    fmt::format("Composite unavailable ({}); using X11 SHM", no_composite_message);
            }
        }
        // Every path that did not pick Composite reaches this point, so SHM always gets a backend
        // and the area's size.
        if (backend_name == shm_backend_name) {
            source = area_.size();
            // The duplicator shares the run's clock and paces itself at the plan's rate.
            backend_ = std::make_unique<ScreenDuplicator>(connection, area_, plan.fps, clock_);
        }
        return video::OpenedBackend{backend_name, source};
    }

    // The plan is not used; the converter depends only on the output size.
    Result<std::unique_ptr<video::Nv12Backend>> open_converter(
        video::Size output, const gpu::EncoderPlan& /*plan*/) override {
        return make_swscale_nv12_backend(output);
    }

    Result<video::OpenedEncoder> open_encoder(video::Size output,
                                              const gpu::EncoderPlan& plan) override {
        // The request's encoder options, such as the global header, go to libx264 together with
        // the plan.
        Result<X264Encoder> encoder = make_x264_encoder(plan, output, request_.encoder);
        if (!encoder) {
            return fail(encoder.error());
        }
        return video::OpenedEncoder{std::move(encoder->encoder), std::move(encoder->description)};
    }

    // The overdue cut holds a raw pointer to the RunConnection, so display_ must still exist
    // whenever the cut can fire.
    Result<std::unique_ptr<video::FrameDelivery>> start_delivery(
        video::DeliveryStart start) override {
        // A frozen server would hold the thread, and the stop, for ever: cut its socket.
        const video::OverdueCut overdue{x11_thread_grace,
                                        [display = display_.get()] { display->shut_down(); }};
        const video::StopFlag stop = start.stop;
        std::function<void()> body;
        // backend_ holds whichever capture open_backend chose; this branch handles screen
        // grabbing.
        if (auto* screen_capture = std::get_if<std::unique_ptr<ScreenDuplicator>>(&backend_)) {
            // It grabs a picture at every tick, so a gap between its frames is a hole in the
            // capture: the log's video timing line reports them.
            body = [duplicator = screen_capture->get(),
                    setup = video::DuplicationSetup{std::move(start.frames), start.counters,
                                                    start.conversion, start.clock, start.service,
                                                    start.stop, start.source, start.fps,
                                                    std::string(shm_source_text),
                                                    /*keeps_gap_statistics=*/true}]() mutable {
                video::duplication_loop(*duplicator, std::move(setup));
            };
        } else {
            // The other alternative must be a window capture set by open_backend.
            WindowCapture* window_capture =
                std::get<std::unique_ptr<WindowCapture>>(backend_).get();
            body = [window_capture,
                    setup = video::FrameArrivalSetup{std::move(start.frames), start.counters,
                                                     start.conversion, start.clock,
                                                     [window_capture](video::Size size) {
                                                         return window_capture->recreate(size);
                                                     },
                                                     start.source, start.fps},
                    stop = start.stop, service = start.service, clock = start.clock,
                    fps = start.fps]() mutable {
                // The handler is built on the capture thread, and its frame channel closes when
                // the body returns.
                video::FrameArrivalHandler handler(std::move(setup));
                window_capture->run(handler, fps, stop, *service, *clock);
            };  // the frame channel closes with the handler
        }
        // If the thread cannot start, the error ends the run and no frames are delivered.
        Result<std::unique_ptr<video::DeliveryThread>> thread =
            video::DeliveryThread::start(x11_thread_name, stop, std::move(body), overdue);
        if (!thread) {
            return fail(thread.error());
        }
        return std::unique_ptr<video::FrameDelivery>(std::move(*thread));
    }

  private:
    // A reference into the caller's request; see the constructor.
    const LinuxCaptureRequest& request_;
    std::shared_ptr<MonotonicEngineClock> clock_;
    // Members are destroyed in reverse order of declaration, so backend_, declared after display_,
    // goes first and never outlives the connection it uses.
    std::unique_ptr<RunConnection> display_;
    ScreenArea area_;
    std::optional<xcb_window_t> window_;
    CaptureBackend backend_;  // let go of before the connection
};

}  // namespace

Result<void> run_linux_capture(video::CaptureRun& run, const LinuxCaptureRequest& request) {
    // A write to a server that has gone raises SIGPIPE on the writing thread; swallow it. The
    // capture thread, made while this is in force, inherits the blocked signal.
    const x11::SigpipeGuard sigpipe_guard;
    // One clock instance is shared by the binding, which passes it to the screen duplicator, and
    // by the session.
    auto clock = std::make_shared<MonotonicEngineClock>();
    // The binding is local, so it and its X connection are destroyed when the session returns; the
    // guard is released after them.
    LinuxBinding binding(request, clock);
    return video::run_capture_session(
        run, binding,
        video::CaptureSessionSettings{request.plan, request.target, request.report_period_us,
                                      linux_video_log_target, request.frame_limit},
        clock);
}

}  // namespace nurvo::media
