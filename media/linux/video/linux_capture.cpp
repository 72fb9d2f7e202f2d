#include "media/linux/video/linux_capture.h"

#include <sys/socket.h>
#include <xcb/composite.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <variant>

#include <fmt/format.h>

#include "core/log/log.h"
#include "core/os/thread_name.h"
#include "media/linux/video/screen_area.h"
#include "media/linux/video/screen_duplicator.h"
#include "media/linux/video/swscale_nv12_backend.h"
#include "media/linux/video/system_clock.h"
#include "media/linux/video/window_capture.h"
#include "media/linux/x11/shared_display.h"
#include "media/video/async_encoder.h"
#include "media/video/capture_counters.h"
#include "media/video/capture_tuning.h"
#include "media/video/duplication_loop.h"
#include "media/video/encode_loop.h"
#include "media/video/encoder_settings.h"
#include "media/video/frame_arrival_handler.h"
#include "media/video/geometry.h"
#include "media/video/refresh_limit.h"
#include "media/video/status_text.h"

namespace nurvo::media {
namespace {

// How long the tear-down lets the capture thread finish its own clean-up before it cuts the
// X socket (a frozen server would otherwise hold the thread, and the stop, for ever).
constexpr std::chrono::milliseconds x11_thread_grace{500};

bool has_composite(xcb_connection_t* c) {
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_composite_id);
    if (extension == nullptr || extension->present == 0) {
        return false;
    }
    const auto version = x11::reply(c, xcb_composite_query_version_reply,
                                    xcb_composite_query_version(c, 0, 2));
    return version && (version->major_version > 0 || version->minor_version >= 2);
}

// Where a window target's centre is on the screen; none when the window does not exist.
std::optional<std::pair<std::int32_t, std::int32_t>> window_centre(x11::Connection& connection,
                                                                   xcb_window_t window) {
    xcb_connection_t* c = connection.get();
    const auto geometry = x11::reply(c, xcb_get_geometry_reply, xcb_get_geometry(c, window));
    if (!geometry) {
        return std::nullopt;
    }
    const auto translated = x11::reply(
        c, xcb_translate_coordinates_reply,
        xcb_translate_coordinates(c, window, connection.root(),
                                  static_cast<std::int16_t>(geometry->width / 2),
                                  static_cast<std::int16_t>(geometry->height / 2)));
    if (!translated) {
        return std::nullopt;
    }
    return std::pair{std::int32_t{translated->dst_x}, std::int32_t{translated->dst_y}};
}

// The capture thread's end, which the tear-down can wait for with a limit.
struct ThreadEnd {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;

    void mark() {
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        ended.notify_all();
    }
    bool wait(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        return ended.wait_for(lock, limit, [&] { return done; });
    }
};

// The run's X connection, its socket registered for a shut-down from outside while it lives.
class RunConnection {
  public:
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

using CaptureBackend = std::variant<std::unique_ptr<ScreenDuplicator>, std::unique_ptr<WindowCapture>>;

}  // namespace

Result<void> run_linux_capture(video::CaptureRun& run, const LinuxCaptureRequest& request) {
    const std::string_view target_log = linux_video_log_target;
    // A write to a server that has gone raises SIGPIPE on the writing thread; swallow it. The
    // capture thread, made while this is in force, inherits the blocked signal.
    const x11::SigpipeGuard sigpipe_guard;
    auto clock = std::make_shared<MonotonicEngineClock>();

    // 1. The X connection.
    Result<std::unique_ptr<x11::Connection>> opened = open_capture_display(request.display);
    if (!opened) {
        return fail(opened.error());
    }
    std::unique_ptr<RunConnection> display =
        std::make_unique<RunConnection>(std::move(*opened), request.socket);
    x11::Connection& connection = display->get();
    xcb_connection_t* c = connection.get();

    const video::CaptureTuning tuning = video::capture_tuning();
    NURVO_LOG_DEBUG(target_log, "GPU priority {}: x264 runs on the CPU",
                    tuning.gpu_priority == config::GpuPriority::high ? "High" : "Normal");
    NURVO_LOG_DEBUG(target_log, "capture rate setting {}: X11 capture follows the frame grid",
                    static_cast<int>(tuning.capture_rate));

    // 2. The target monitor.
    video::CaptureNotes notes;
    const std::vector<video::ListedMonitor> monitors = current_monitors(connection);
    const video::Size screen = screen_size(connection);
    ScreenArea area;
    std::optional<xcb_window_t> window;
    if (const auto* named = std::get_if<video::CaptureTarget::Monitor>(&request.target.value)) {
        area = pick_monitor(monitors, named->device_name, screen);
    } else if (const auto* target = std::get_if<video::CaptureTarget::Window>(&request.target.value)) {
        const auto id = static_cast<xcb_window_t>(target->handle);
        if (const auto centre = window_centre(connection, id)) {
            area = monitor_at(monitors, centre->first, centre->second, screen);
            window = id;
        } else {
            if (connection.has_error()) {
                return fail(std::string(connection_lost_message));
            }
            area = pick_monitor(monitors, std::nullopt, screen);
            notes.window = fmt::format(
                "window capture failed (window 0x{:X} does not exist); capturing its monitor", id);
        }
    } else {
        area = pick_monitor(monitors, std::nullopt, screen);
    }

    // 3. The refresh limit: Xvfb's modes have no clock, which means unknown, so no limit.
    gpu::EncoderPlan plan = request.plan;
    notes.refresh = video::limit_to_refresh(plan, video::known_refresh(area.refresh_hz));

    // 4. The backend.
    CaptureBackend backend;
    video::Size source;
    std::string_view backend_name = shm_backend_name;
    if (window) {
        const bool forced_screen = request.backend == config::CaptureBackend::dxgi;
        const bool composite = !forced_screen && has_composite(c);
        if (composite) {
            Result<std::unique_ptr<WindowCapture>> capture = WindowCapture::open(connection, *window);
            if (!capture) {
                return fail(capture.error());
            }
            source = (*capture)->size();
            backend = std::move(*capture);
            backend_name = composite_backend_name;
        } else if (forced_screen) {
            notes.backend =
                "Composite unavailable (screen capture forced by video.capture_backend); using X11 SHM";
        } else if (request.backend == config::CaptureBackend::wgc) {
            return fail(std::string(no_composite_message));
        } else {
            notes.backend = fmt::format("Composite unavailable ({}); using X11 SHM",
                                        no_composite_message);
        }
    }
    if (backend_name == shm_backend_name) {
        source = area.size();
        backend = std::make_unique<ScreenDuplicator>(connection, area, plan.fps, clock);
    }

    // 5. The output size.
    const video::Size output = video::output_size(source, plan.height);

    // 6. The converter.
    Result<std::unique_ptr<video::Nv12Conversion>> conversion = video::Nv12Conversion::create(
        make_swscale_nv12_backend(output), source, target_log);
    if (!conversion) {
        return fail(conversion.error());
    }
    std::shared_ptr<video::Nv12Conversion> converter = std::move(*conversion);

    // 7. The encoder.
    Result<X264Encoder> encoder = make_x264_encoder(plan, output, request.encoder);
    if (!encoder) {
        return fail(encoder.error());
    }

    // 8. The status.
    const std::string status = video::status_text(video::StatusFacts{
        backend_name, request.target, source, output, plan.fps, encoder->description, notes});
    run.set_status(status);

    // 9. The capture thread.
    channel::Channel<CapturedFrame> frames = make_frame_channel();
    auto counters = std::make_shared<video::CaptureCounters>();
    const video::StopFlag capture_stop;
    auto ended = std::make_shared<ThreadEnd>();
    std::thread capture_thread;
    try {
        if (auto* screen_capture = std::get_if<std::unique_ptr<ScreenDuplicator>>(&backend)) {
            video::DuplicationSetup setup{std::move(frames.sender), counters, converter, clock,
                                          run.service(), capture_stop, source, plan.fps,
                                          std::string(shm_source_text)};
            capture_thread = std::thread(
                [duplicator = screen_capture->get(), setup = std::move(setup), ended]() mutable {
                    os::set_current_thread_name(x11_thread_name);
                    video::duplication_loop(*duplicator, std::move(setup));
                    ended->mark();
                });
        } else {
            WindowCapture* window_capture = std::get<std::unique_ptr<WindowCapture>>(backend).get();
            video::FrameArrivalSetup setup{
                std::move(frames.sender), counters, converter, clock,
                [window_capture](video::Size size) { return window_capture->recreate(size); },
                source, plan.fps};
            capture_thread = std::thread([window_capture, setup = std::move(setup), ended,
                                          stop = capture_stop, service = run.service(), clock,
                                          fps = plan.fps]() mutable {
                os::set_current_thread_name(x11_thread_name);
                {
                    video::FrameArrivalHandler handler(std::move(setup));
                    window_capture->run(handler, fps, stop, *service, *clock);
                }  // the frame channel closes here
                ended->mark();
            });
        }
    } catch (const std::system_error& error) {
        return fail(error.what());
    }

    // 10. Success.
    const bool started = run.report_started();
    if (started) {
        NURVO_LOG_INFO(target_log, "video capture started: {}", status);
    }

    // 11. The encode loop.
    Result<void> result;
    if (started) {
        video::ChannelFrameInbox inbox(std::move(frames.receiver));
        const video::EncodeLoopIo io{*encoder->encoder, inbox, *run.service(), run.stop(),
                                     *counters, *clock};
        const video::EncodeLoopSettings settings{video::frame_duration(plan.fps), output,
                                                 plan.b_frames, request.report_period_us,
                                                 target_log, request.frame_limit};
        result = video::encode_loop(io, settings);
    }

    // 12. Tear-down.
    capture_stop.set();
    if (!ended->wait(x11_thread_grace)) {
        display->shut_down();
    }
    capture_thread.join();
    encoder->encoder->end_stream();
    backend = {};
    return result;
}

}  // namespace nurvo::media
