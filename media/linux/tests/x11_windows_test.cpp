// The desktop facts of the Linux platform against a private Xvfb with openbox.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/testing/temp_dir.h"
#include "media/linux/linux_platform.h"
#include "media/linux/testing/child_process.h"
#include "media/linux/testing/xvfb_server.h"
#include "media/linux/x11/connection.h"

namespace nurvo::media {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;

// The test program's own path as the kernel reports it. foreground_exe must return this path for a
// window that this process created.
std::string self_path() {
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

// Runs a command with the shared display; its standard output.
std::string run(const std::string& command) {
    // Runs the command through the shell with stderr discarded, and collects all of stdout until
    // end of file. If popen fails, the result is empty.
    std::string output;
    if (FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r")) {
        char chunk[512];
        // fread returns 0 at end of file or on an error, which ends the loop.
        while (std::size_t got = std::fread(chunk, 1, sizeof chunk, pipe)) {
            output.append(chunk, got);
        }
        ::pclose(pipe);
    }
    return output;
}

// One X server and window manager for the whole test program; DISPLAY points at it.
class X11Desktop : public ::testing::Test {
  protected:
    // Runs once for the suite. The released raw pointers keep the server, the window manager and
    // the home directory alive until TearDownTestSuite. DISPLAY is set before openbox starts, so
    // openbox and the shell commands run later use this server.
    static void SetUpTestSuite() {
        suite_home = new testing::TempDir();
        auto server = testing::XvfbServer::start();
        ASSERT_TRUE(server) << server.error().message;
        suite_server = server->release();
        ::setenv("DISPLAY", suite_server->display().c_str(), 1);
        auto openbox =
            testing::OpenboxSession::start(suite_server->display(), suite_home->path().string());
        ASSERT_TRUE(openbox) << openbox.error().message;
        suite_openbox = openbox->release();
    }
    // Deletes in reverse order of creation.
    static void TearDownTestSuite() {
        delete suite_openbox;
        delete suite_server;
        delete suite_home;
    }

    // Starts a test window program (a copy of it, when `as` is given) and reads its window id.
    ChildProcess window(const std::vector<std::string>& options, xcb_window_t* id,
                        const std::filesystem::path& program = NURVO_TEST_WINDOW) {
        // The program comes first, as argv[0], followed by the options.
        std::vector<std::string> arguments = {program.string()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        testing::SpawnOptions spawn;
        spawn.pipe_stdin = true;
        spawn.pipe_stdout = true;
        Result<ChildProcess> child = ChildProcess::spawn(arguments, spawn);
        EXPECT_TRUE(child) << child.error().message;
        // The first line of the child's stdout is its window id in decimal, and it must arrive
        // within 5 s.
        const std::optional<std::string> line = child->read_line(5s);
        EXPECT_TRUE(line) << "no window id from " << program;
        // Without a line the id becomes 0, which matches no listed window, so later find calls
        // return null and the expectations fail.
        if (id != nullptr) {
            *id = line ? static_cast<xcb_window_t>(std::stoul(*line)) : 0;
        }
        // The child is moved out to the caller, which keeps the process for the rest of the test.
        return std::move(*child);
    }

    // Polls top_windows until `ready` holds (the window manager works asynchronously).
    template <class Predicate>
    desktop::WindowSnapshot wait_for(const LinuxPlatform& platform, Predicate ready) {
        desktop::WindowSnapshot snapshot;
        // Polls every 20 ms for up to 5 s. It returns the last snapshot even if ready never held,
        // so the assertions that follow report the actual state.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        do {
            snapshot = platform.top_windows();
            if (ready(snapshot)) {
                break;
            }
            std::this_thread::sleep_for(20ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return snapshot;
    }

    static const desktop::TopWindow* find(const desktop::WindowSnapshot& snapshot,
                                          xcb_window_t id) {
        // The returned pointer points into snapshot and is valid only while that snapshot lives.
        for (const desktop::TopWindow& w : snapshot.windows) {
            if (w.hwnd == WindowHandle{id}) {
                return &w;
            }
        }
        return nullptr;
    }

    static testing::TempDir* suite_home;
    static testing::XvfbServer* suite_server;
    static testing::OpenboxSession* suite_openbox;
};

testing::TempDir* X11Desktop::suite_home = nullptr;
testing::XvfbServer* X11Desktop::suite_server = nullptr;
testing::OpenboxSession* X11Desktop::suite_openbox = nullptr;

TEST_F(X11Desktop, ListsAGameCopyAndHidesWhatIsNotAnApplicationWindow) {
    testing::TempDir dir;
    // The copy gets its own file name, so the listed exe can be told apart from the test window
    // program's.
    const std::filesystem::path game = dir / "cs2.exe";
    std::filesystem::copy_file(NURVO_TEST_WINDOW, game);  // a copy: /proc/PID/exe follows links
    xcb_window_t game_id = 0;
    ChildProcess game_window = window({"--title", "Counter-Strike 2"}, &game_id, game);
    xcb_window_t dialog_id = 0;
    // A dialog owned by the game window, which is given to it by id.
    ChildProcess dialog = window({"--transient-for", std::to_string(game_id)}, &dialog_id);
    xcb_window_t utility_id = 0;
    ChildProcess utility = window({"--type", "utility"}, &utility_id);
    xcb_window_t minimized_id = 0;
    ChildProcess minimized = window({"--title", "minimised"}, &minimized_id);
    xcb_window_t elsewhere_id = 0;
    ChildProcess elsewhere = window({"--title", "elsewhere"}, &elsewhere_id);
    xcb_window_t anonymous_id = 0;
    ChildProcess anonymous = window({"--no-net-wm-pid", "--title", "no pid"}, &anonymous_id);

    LinuxPlatform platform;
    (void)wait_for(platform, [&](const auto& s) { return find(s, elsewhere_id) != nullptr; });
    // Waiting first until the elsewhere window is listed gives the window manager time to manage
    // windows before xdotool minimises one and moves another.
    run(fmt::format("xdotool windowminimize --sync {}", minimized_id));
    // xdotool counts desktops from 0, so 1 is the second desktop, not the current one.
    run(fmt::format("xdotool set_desktop_for_window {} 1", elsewhere_id));

    // Waits until both changes have taken effect and both windows that should stay are listed.
    const desktop::WindowSnapshot snapshot = wait_for(platform, [&](const auto& s) {
        return find(s, game_id) && find(s, anonymous_id) && !find(s, minimized_id) &&
               !find(s, elsewhere_id);
    });
    const desktop::TopWindow* listed = find(snapshot, game_id);
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->exe, game.string());
    EXPECT_EQ(listed->title, "Counter-Strike 2");
    // "screen" is the name xrandr gives Xvfb's only monitor, as MonitorsMatchXrandr checks.
    EXPECT_EQ(listed->monitor, "screen");
    EXPECT_FALSE(listed->fullscreen);
    EXPECT_EQ(find(snapshot, dialog_id), nullptr) << "an owned dialog";
    EXPECT_EQ(find(snapshot, utility_id), nullptr) << "a utility window";
    EXPECT_EQ(find(snapshot, minimized_id), nullptr) << "a minimised window";
    EXPECT_EQ(find(snapshot, elsewhere_id), nullptr) << "a window on another desktop";
    const desktop::TopWindow* without_pid = find(snapshot, anonymous_id);
    ASSERT_NE(without_pid, nullptr) << "a window without _NET_WM_PID still gets its process";
    // This window sets no _NET_WM_PID, yet its process is still found. Its path is compared in
    // canonical form.
    EXPECT_EQ(without_pid->exe, std::filesystem::canonical(NURVO_TEST_WINDOW).string());

    // The test window reads commands on its standard input, and this one makes it fullscreen. The
    // window manager applies the change asynchronously, hence the wait below.
    ASSERT_TRUE(game_window.write_line("fullscreen"));
    const desktop::WindowSnapshot after = wait_for(
        platform, [&](const auto& s) { return find(s, game_id) && find(s, game_id)->fullscreen; });
    ASSERT_NE(find(after, game_id), nullptr);
    EXPECT_TRUE(find(after, game_id)->fullscreen);
}

TEST_F(X11Desktop, OwnWindowsAreNeverListedButTheForegroundFollowsActivation) {
    // A window created by this process on its own connection, so its process is the test program
    // itself.
    const std::unique_ptr<x11::Connection> own = x11::Connection::open(nullptr);
    ASSERT_TRUE(own);
    const xcb_window_t own_id = xcb_generate_id(own->get());
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(own->get())).data;
    // A 200 by 100 window at 0,0 on the root, with no attributes set.
    xcb_create_window(own->get(), XCB_COPY_FROM_PARENT, own_id, screen->root, 0, 0, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_map_window(own->get(), own_id);
    xcb_flush(own->get());
    xcb_window_t other_id = 0;
    ChildProcess other = window({"--title", "other"}, &other_id);

    LinuxPlatform platform;
    const desktop::WindowSnapshot snapshot =
        wait_for(platform, [&](const auto& s) { return find(s, other_id) != nullptr; });
    // The other window being listed shows that the snapshot is current, so the absence of this
    // process's own window is not just lag.
    EXPECT_EQ(find(snapshot, own_id), nullptr);

    run(fmt::format("xdotool windowactivate --sync {}", own_id));
    // Activation with --sync has finished, so the foreground is read straight away, both as a path
    // and as the snapshot's foreground handle.
    EXPECT_EQ(platform.foreground_exe(), self_path());
    EXPECT_EQ(platform.top_windows().foreground, WindowHandle{own_id});
    run(fmt::format("xdotool windowactivate --sync {}", other_id));
    EXPECT_EQ(platform.foreground_exe(), std::filesystem::canonical(NURVO_TEST_WINDOW).string());
    run(fmt::format("xdotool windowactivate --sync {}", own_id));
    EXPECT_EQ(platform.foreground_exe(), self_path());
    // Destroyed explicitly, because the connection stays open until own goes out of scope.
    xcb_destroy_window(own->get(), own_id);
    xcb_flush(own->get());
}

TEST_F(X11Desktop, SurvivesWindowsComingAndGoingDuringTheListing) {
    // The churn window keeps windows coming and going, so windows can vanish between listing and
    // lookup.
    ChildProcess churn = window({"--churn"}, nullptr);
    xcb_window_t steady_id = 0;
    ChildProcess steady = window({"--title", "steady"}, &steady_id);
    LinuxPlatform platform;
    int listed_steady = 0;
    // 500 listings in a row make it likely that some of them run while a churned window is half
    // gone.
    for (int call = 0; call < 500; ++call) {
        for (const desktop::TopWindow& w : platform.top_windows().windows) {
            // Every listed window must name an executable that exists, even though processes come
            // and go during the listing.
            EXPECT_TRUE(std::filesystem::exists(w.exe)) << w.exe;
            listed_steady += w.hwnd == WindowHandle{steady_id};
        }
    }
    // The churning process must still be running, which shows the loop ran while churn was active.
    EXPECT_TRUE(churn.running());
    EXPECT_GT(listed_steady, 0);
}

TEST_F(X11Desktop, MonitorsMatchXrandr) {
    // Xvfb marks no output primary ("+screen", not "+*screen"): its only monitor counts as the
    // primary one, as on a desktop with exactly one primary monitor.
    const std::string xrandr = run("xrandr --listmonitors");
    // These checks match substrings of xrandr's output: one monitor named screen, 1280 wide, 720
    // high, at 0,0.
    EXPECT_NE(xrandr.find("Monitors: 1\n 0: +screen 1280/"), std::string::npos) << xrandr;
    EXPECT_NE(xrandr.find("x720/"), std::string::npos) << xrandr;
    EXPECT_NE(xrandr.find("+0+0"), std::string::npos) << xrandr;
    // A fresh platform object, whose monitors must agree with the numbers above.
    const std::vector<records::MonitorInfo> monitors = LinuxPlatform().monitors();
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors[0].id, "screen");
    EXPECT_EQ(monitors[0].width, 1280u);
    EXPECT_EQ(monitors[0].height, 720u);
    EXPECT_EQ(monitors[0].x, 0);
    EXPECT_EQ(monitors[0].y, 0);
    EXPECT_TRUE(monitors[0].primary);
    EXPECT_EQ(monitors[0].refresh_hz, 0u);
    // Xvfb's only mode has no dot clock, so there is no rate to report.
    EXPECT_NE(run("xrandr --verbose").find("clock   0.00KHz"), std::string::npos);
}

// Options for an Xvfb of the given size. With a display number the server uses that number;
// without one, the number is left unset.
testing::XvfbOptions sized(int width, int height, std::optional<int> display = std::nullopt) {
    testing::XvfbOptions options;
    options.width = width;
    options.height = height;
    options.display = display;
    return options;
}

TEST(X11LostServer, AnswersEmptyWhileGoneAndAgainOnANewServer) {
    // A server of its own, separate from the suite's, because this test kills it.
    auto first = testing::XvfbServer::start(sized(640, 480));
    ASSERT_TRUE(first) << first.error().message;
    // Kept so the replacement server can start on the same display number, the one DISPLAY names.
    const int number = (*first)->display_number();
    // An unset DISPLAY is saved as an empty string and restored as one.
    const char* old_display = std::getenv("DISPLAY");
    const std::string saved = old_display != nullptr ? old_display : "";
    ::setenv("DISPLAY", (*first)->display().c_str(), 1);
    {
        LinuxPlatform platform;
        EXPECT_EQ(platform.monitors().size(), 1u);
        (*first)->stop(SIGKILL);
        // After SIGKILL, the platform object, created while the server was up, must answer empty
        // rather than fail.
        EXPECT_TRUE(platform.monitors().empty());
        EXPECT_TRUE(platform.top_windows().windows.empty());
        EXPECT_EQ(platform.foreground_exe(), std::nullopt);

        // A new server on the same number, at 800 by 600. The same platform object must reach it
        // and report the new width.
        auto second = testing::XvfbServer::start(sized(800, 600, number));
        ASSERT_TRUE(second) << second.error().message;
        const std::vector<records::MonitorInfo> monitors = platform.monitors();
        ASSERT_EQ(monitors.size(), 1u);
        EXPECT_EQ(monitors[0].width, 800u);
    }
    ::setenv("DISPLAY", saved.c_str(), 1);
}

TEST(X11NoDisplay, EmptyAnswers) {
    const char* old_display = std::getenv("DISPLAY");
    const std::string saved = old_display != nullptr ? old_display : "";
    ::unsetenv("DISPLAY");
    // Created with no DISPLAY set.
    LinuxPlatform platform;
    EXPECT_TRUE(platform.monitors().empty());
    // The whole snapshot must equal a default one, so there are neither windows nor a foreground.
    EXPECT_EQ(platform.top_windows(), desktop::WindowSnapshot{});
    EXPECT_EQ(platform.foreground_exe(), std::nullopt);
    ::setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace
}  // namespace nurvo::media
