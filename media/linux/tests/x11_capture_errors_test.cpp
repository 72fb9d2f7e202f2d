// What the X11 capture does when X is missing, lacks what it needs, dies, freezes or never
// answers; and its threads.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/gpu/plan.h"
#include "media/linux/tests/x11_capture_support.h"
#include "media/linux/video/linux_video_source.h"
#include "mux/testing/probed_packets.h"
#include "mux/testing/tools.h"

namespace nurvo::media {
namespace {

using namespace std::chrono_literals;
using namespace x11_capture_testing;
using Clock = std::chrono::steady_clock;

// One row of the start table: how the Xvfb server is set up, whether a server runs at all, whether
// the pattern window is the target, and the expected text. With exit_code 0 the text is compared
// with the description and a file must have been written; otherwise it is compared with the error.
struct StartCase {
    std::string name;
    testing::XvfbOptions server;
    bool with_server = true;
    bool window_target = false;
    // A window id to target that has no window behind it; it is read only when window_target is
    // false.
    std::optional<std::uint32_t> missing_window;
    config::CaptureBackend backend = config::CaptureBackend::automatic;
    std::string expected;  // the error, or a part of the description
    int exit_code = 1;
};

// Scans displays 400 to 599 for the first one with neither an X socket nor a lock file under /tmp,
// so no server should answer there; if every one is taken it returns ":599" without checking it.
std::string unused_display() {
    for (int n = 400; n < 600; ++n) {
        if (!std::filesystem::exists(fmt::format("/tmp/.X11-unix/X{}", n)) &&
            !std::filesystem::exists(fmt::format("/tmp/.X{}-lock", n))) {
            return fmt::format(":{}", n);
        }
    }
    return ":599";
}

// Each case runs a one-second capture_to_mp4 against its own server, or none. The three cases with
// exit code 0 check that a missing Composite, a forced screen backend or a window that does not
// exist falls back to screen capture and says why in the description.
TEST(X11CaptureStart, ReportsWhatItCannotUseAndFallsBackWhereItCan) {
    const std::vector<StartCase> cases = {
        {"DISPLAY unset",
         {},
         false,
         false,
         {},
         config::CaptureBackend::automatic,
         "cannot open the X display: DISPLAY is not set"},
        {"no server",
         {},
         false,
         false,
         {},
         config::CaptureBackend::automatic,
         "cannot open the X display \"{unused}\": connection failed"},
        {"no MIT-SHM",
         {1280, 720, 24, {"MIT-SHM"}, {}},
         true,
         false,
         {},
         config::CaptureBackend::automatic,
         "the X server has no MIT-SHM extension"},
        {"depth 16",
         {1280, 720, 16, {}, {}},
         true,
         false,
         {},
         config::CaptureBackend::automatic,
         "unsupported X pixel format (depth 16, 16 bits per pixel)"},
        {"no Composite, auto",
         {1280, 720, 24, {"Composite"}, {}},
         true,
         true,
         {},
         config::CaptureBackend::automatic,
         "X11 SHM (window 0x{window}) 1280\u00D7720 \u2192 1280\u00D7720 @ 30 fps \u2192 libx264 "
         "veryfast (x264, H.264 8/12 Mbps, GOP 30, B 0) [Composite unavailable (the X server has "
         "no Composite extension); using X11 SHM]",
         0},
        {"no Composite, wgc",
         {1280, 720, 24, {"Composite"}, {}},
         true,
         true,
         {},
         config::CaptureBackend::wgc,
         "the X server has no Composite extension"},
        {"screen forced",
         {},
         true,
         true,
         {},
         config::CaptureBackend::dxgi,
         "X11 SHM (window 0x{window}) 1280\u00D7720 \u2192 1280\u00D7720 @ 30 fps \u2192 libx264 "
         "veryfast (x264, H.264 8/12 Mbps, GOP 30, B 0) [Composite unavailable (screen capture "
         "forced by video.capture_backend); using X11 SHM]",
         0},
        {"window that does not exist",
         {},
         true,
         false,
         0x5A5A5A,
         config::CaptureBackend::automatic,
         "X11 SHM (window 0x5A5A5A) 1280\u00D7720 \u2192 1280\u00D7720 @ 30 fps \u2192 libx264 "
         "veryfast (x264, H.264 8/12 Mbps, GOP 30, B 0) [window capture failed (window 0x5A5A5A "
         "does not exist); capturing its monitor]",
         0},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<testing::XvfbServer> server;
        std::optional<PatternWindow> window;
        std::optional<std::string> display;
        // display stays empty for "DISPLAY unset", so DisplayVariable removes the variable; "no
        // server" gets a display name with nothing listening on it.
        if (c.with_server) {
            auto started = testing::XvfbServer::start(c.server);
            ASSERT_TRUE(started) << started.error().message;
            server = std::move(*started);
            display = server->display();
            // Only depth-24 servers get the pattern window, so in the depth 16 case window stays
            // empty. Every case with window_target uses depth 24, which keeps the dereference of
            // window below valid.
            if (c.server.depth == 24) {
                window = start_pattern(*display, {"--size", "1280x720"});
            }
        } else if (c.name == "no server") {
            display = unused_display();
        }
        const nurvo::testing::TempDir folder;
        CaptureToolOptions options;
        options.seconds = 1;
        options.backend = c.backend;
        options.output = folder / "capture.mp4";
        if (c.window_target) {
            options.target.value = video::CaptureTarget::Window{WindowHandle{window->id}};
        } else if (c.missing_window) {
            options.target.value = video::CaptureTarget::Window{WindowHandle{*c.missing_window}};
        }
        std::ostringstream printed;
        CaptureToolOutcome outcome;
        {
            const DisplayVariable variable(display);
            outcome = capture_to_mp4(options, printed);
        }
        std::string expected = c.expected;
        // The expected text goes through fmt only when there is a display; "DISPLAY unset" has no
        // placeholders. {window} becomes the id in upper-case hex without a prefix, because the
        // table writes the "0x" itself: id 2097153 gives "window 0x200001".
        if (display) {
            expected = fmt::format(
                fmt::runtime(expected), fmt::arg("unused", *display),
                fmt::arg("window", window ? fmt::format("{:X}", window->id) : std::string()));
        }
        EXPECT_EQ(outcome.exit_code, c.exit_code) << printed.str();
        if (c.exit_code == 0) {
            EXPECT_EQ(outcome.description, expected);
            EXPECT_TRUE(outcome.file_written);
        } else {
            EXPECT_EQ(outcome.error.value_or(""), expected) << printed.str();
        }
    }
}

// The plan: native resolution, 30 fps, 4000/6000 kbps, libx264 labels, and a vendor probe that
// reports present. The result of choose_plan is dereferenced without a check.
gpu::EncoderPlan test_plan() {
    config::VideoConfig video;
    video.resolution = config::Resolution::native;
    video.fps = 30;
    video.bitrate_kbps = 4000;
    video.max_bitrate_kbps = 6000;
    return *gpu::choose_plan({}, {gpu::VendorProbe::Status::present, true}, true, video,
                             gpu::libx264_labels);
}

// Each entry under /proc/self/task is one thread of this process, and its comm file holds the
// thread's name, which the kernel limits to 15 characters. The names compared below are shorter
// than that.
std::vector<std::string> thread_names() {
    std::vector<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    return names;
}

bool has_thread(std::string_view name) {
    const auto names = thread_names();
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Waits for the first packet on `receiver`.
bool first_packet(ServiceReceiver& receiver, std::chrono::seconds limit) {
    // Messages that are not packets are skipped; the function returns false once receive_until
    // yields nothing.
    const auto deadline = Clock::now() + limit;
    while (auto message = receiver.receive_until(deadline)) {
        if (std::holds_alternative<MediaPacket>(*message)) {
            return true;
        }
    }
    return false;
}

// name becomes the test name suffix (Screen or Window); window selects window capture instead of
// the default screen target.
struct Target {
    std::string name;
    bool window = false;
};

class X11CaptureRobustness : public ::testing::TestWithParam<Target> {};

// The capture is asked for 30 s but the server is killed by SIGKILL. The test expects exit code 1,
// the stop reason "X connection lost" less than a second after the kill, and a file that is still
// written and passes expect_clean.
TEST_P(X11CaptureRobustness, AKilledServerEndsTheCaptureOnceWithinASecond) {
    auto server = testing::XvfbServer::start({});
    ASSERT_TRUE(server) << server.error().message;
    PatternWindow window = start_pattern((*server)->display(), {"--size", "1280x720"});
    const nurvo::testing::TempDir folder;
    CaptureToolOptions options;
    options.seconds = 30;
    options.output = folder / "capture.mp4";
    if (GetParam().window) {
        options.target.value = video::CaptureTarget::Window{WindowHandle{window.id}};
    }
    // The server dies once a second of video has come.
    Clock::time_point killed;
    // on_packet gets the running packet count, so the kill happens exactly once, at the 30th
    // packet.
    options.on_packet = [&](std::uint64_t packets) {
        if (packets == 30) {
            killed = Clock::now();
            ::kill((*server)->pid(), SIGKILL);
        }
    };
    std::ostringstream printed;
    CaptureToolOutcome outcome;
    {
        const DisplayVariable variable((*server)->display());
        outcome = capture_to_mp4(options, printed);
    }
    (*server)->stop(SIGKILL);
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_EQ(outcome.stopped.value_or(""), "X connection lost") << printed.str();
    EXPECT_LT(outcome.stopped_at - killed, 1s);
    ASSERT_TRUE(outcome.file_written) << printed.str();
    mux_testing::expect_clean(options.output);
}

TEST_P(X11CaptureRobustness, StopReturnsWithinASecondFromAFrozenServerAndEndsItsThreads) {
    auto server = testing::XvfbServer::start({});
    ASSERT_TRUE(server) << server.error().message;
    PatternWindow window = start_pattern((*server)->display(), {"--size", "1280x720"});
    video::CaptureTarget target;
    if (GetParam().window) {
        target.value = video::CaptureTarget::Window{WindowHandle{window.id}};
    }
    // The source is built directly rather than through capture_to_mp4 so that it can be stopped by
    // hand and its named threads can be watched from this process.
    LinuxVideoSource source(test_plan(), target, config::CaptureBackend::automatic);
    channel::Channel<CaptureMessage> service = make_service_channel();
    {
        const DisplayVariable variable((*server)->display());
        ASSERT_TRUE(source.start(std::move(service.sender)));
    }
    // The thread checks come only after the first packet, which shows that the capture really
    // runs.
    ASSERT_TRUE(first_packet(service.receiver, 10s));
    EXPECT_TRUE(has_thread("nurvo-video"));
    EXPECT_TRUE(has_thread("nurvo-x11"));

    ::kill((*server)->pid(), SIGSTOP);
    std::this_thread::sleep_for(300ms);
    const auto asked = Clock::now();
    source.stop();
    EXPECT_LT(Clock::now() - asked, 1s);
    ::kill((*server)->pid(), SIGCONT);
    EXPECT_FALSE(has_thread("nurvo-video"));
    EXPECT_FALSE(has_thread("nurvo-x11"));
}

// The third argument names each instance after Target::name, giving the test names .../Screen and
// .../Window.
INSTANTIATE_TEST_SUITE_P(Targets, X11CaptureRobustness,
                         ::testing::Values(Target{"Screen", false}, Target{"Window", true}),
                         [](const auto& param_info) { return param_info.param.name; });

// A listener on the X socket of an unused display that accepts and never answers.
class SilentListener {
  public:
    // The display ":N" becomes the socket path "/tmp/.X11-unix/XN" by dropping the colon, so
    // ":400" becomes "/tmp/.X11-unix/X400". Connections complete into the listen backlog of 4 even
    // though accept is never called, so a client's connect succeeds and then waits forever for a
    // reply.
    explicit SilentListener(const std::string& display) {
        path_ = "/tmp/.X11-unix/X" + display.substr(1);
        std::filesystem::create_directories("/tmp/.X11-unix");
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // snprintf cuts the path to fit sun_path and always ends it with a terminating zero.
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 4);
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    ~SilentListener() { close(); }

    // fd_ set to -1 makes a second close, including the one in the destructor, do nothing;
    // removing the socket file frees the display name again.
    void close() {
        if (fd_ >= 0) {
            ::close(fd_);  // pending connections are reset with it
            fd_ = -1;
            std::filesystem::remove(path_);
        }
    }

  private:
    std::string path_;
    int fd_ = -1;
};

// With start_wait at 500 ms, start() gives up while the video thread is still waiting on the
// silent listener; the test then checks that this late thread delivers nothing and ends once the
// connection is reset.
TEST(X11CaptureStart, AServerThatNeverAnswersTimesOutAndTheLateThreadSendsNothing) {
    const std::string display = unused_display();
    SilentListener listener(display);
    LinuxVideoSourceOptions options;
    options.start_wait = 500ms;
    LinuxVideoSource source(test_plan(), {}, config::CaptureBackend::automatic, options);
    channel::Channel<CaptureMessage> service = make_service_channel();
    {
        const DisplayVariable variable(display);
        const Result<void> started = source.start(std::move(service.sender));
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error().message, video::start_timed_out_message);
    }
    // The service's receiver is closed at once: nothing holds a sender any more.
    auto message = service.receiver.try_receive();
    ASSERT_FALSE(message);
    EXPECT_EQ(message.error(), channel::ReceiveError::closed);
    // The thread is still alive after start() returned, because it is still waiting on the
    // listener.
    EXPECT_TRUE(has_thread("nurvo-video"));

    // Closing the listener resets the queued connection, which is what lets the waiting thread
    // end. It is polled every 20 ms for up to 5 s.
    listener.close();
    const auto deadline = Clock::now() + 5s;
    while (has_thread("nurvo-video") && Clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_FALSE(has_thread("nurvo-video"));
}

}  // namespace
}  // namespace nurvo::media
