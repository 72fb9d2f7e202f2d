// The overlay notice on a private X desktop (Xvfb, openbox and, for translucency, xcompmgr).
#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/testing/captured_log.h"
#include "core/testing/temp_dir.h"
#include "media/linux/linux_platform.h"
#include "media/linux/overlay/x11_notice_desktop.h"
#include "media/linux/testing/child_process.h"
#include "media/linux/testing/xvfb_server.h"
#include "media/linux/x11/connection.h"
#include "media/overlay/current_notice.h"
#include "media/overlay/geometry.h"
#include "media/overlay_art/card.h"

namespace nurvo::media {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using Clock = std::chrono::steady_clock;

// Starts one private 1920×1080 Xvfb server for the whole suite, with openbox, a solid root of
// root_colour, and an 800×600 window from a separate program that stands in front as the game.
// Each test re-activates that window and starts xcompmgr. The test then shows a notice through
// LinuxPlatform::show_notice on a RunningNotice thread, finds the card window through
// current_notice::get, and inspects it with xwininfo, xdotool and xcb queries on the suite's own
// connection. root_colour is also the fill of the click target under the card, so the pixel
// comparison sees the same background either way.
constexpr std::uint32_t root_colour = 0x3366CC;

// Runs the command through the shell with stderr merged into stdout and returns all it printed. A
// failed popen gives an empty string and the exit status is dropped, so callers judge success only
// by the text.
std::string run(const std::string& command) {
    std::string output;
    if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
        char chunk[512];
        // fread returns 0 at end of output or on error, which ends the loop.
        while (std::size_t got = std::fread(chunk, 1, sizeof chunk, pipe)) {
            output.append(chunk, got);
        }
        ::pclose(pipe);
    }
    return output;
}

// The number after `label` in xwininfo's output; -1 when it is missing.
int field(const std::string& text, const std::string& label) {
    const auto at = text.find(label);
    // Reads only the first occurrence of the label. atoi skips the spaces after it, so "Width:
    // 336" gives 336, and text that is not a number gives 0 rather than -1.
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + label.size());
}

// Calls ready before every deadline check and sleeps 5 ms between tries. It returns false only
// once the limit (5 s by default) has passed with ready still false.
template <class Predicate>
bool wait_until(Predicate ready, std::chrono::milliseconds limit = 5s) {
    const auto deadline = Clock::now() + limit;
    while (!ready()) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A notice shown on a thread of its own, as the service shows it.
class RunningNotice {
  public:
    // The thread starts inside the member initializer. thread_ is declared after done_ and
    // seconds_, so both are already initialised when the lambda writes them.
    explicit RunningNotice(overlay::OverlayNotice notice)
        : thread_([this, notice] {
              const auto start = Clock::now();
              LinuxPlatform().show_notice(notice);
              seconds_ = std::chrono::duration<double>(Clock::now() - start).count();
              done_ = true;
          }) {}
    RunningNotice(const RunningNotice&) = delete;
    RunningNotice& operator=(const RunningNotice&) = delete;
    // Joining here means the thread never outlives the fields it writes, even when a test stops
    // early on a failed ASSERT.
    ~RunningNotice() { join(); }

    // How long show_notice took.
    double join() {
        if (thread_.joinable()) {
            thread_.join();
        }
        // seconds_ is a plain double: joining the thread makes its write visible. A second join
        // returns the same value.
        return seconds_;
    }
    // done_ is atomic because this may be read while show_notice is still running on the other
    // thread.
    bool done() const { return done_; }

  private:
    std::atomic<bool> done_{false};
    double seconds_ = 0;
    std::thread thread_;
};

// Sound is off, so the audio path of show_notice is not part of these measurements.
overlay::OverlayNotice notice(config::OverlayCorner corner = config::OverlayCorner::top_center) {
    overlay::OverlayNotice n;
    n.title = "Clip saved";
    n.detail = "Counter-Strike 2 · 0:30";
    n.sound = false;
    n.corner = corner;
    return n;
}

class OverlayDesktop : public ::testing::Test {
  protected:
    // The suite's objects are released from their owners into raw pointers that live until
    // TearDownTestSuite. If an ASSERT fails here, setup returns at once and the members not yet
    // set stay null.
    static void SetUpTestSuite() {
        desktop_home = new nurvo::testing::TempDir();
        nurvo::testing::XvfbOptions options;
        options.width = 1920;
        options.height = 1080;
        auto server = nurvo::testing::XvfbServer::start(options);
        ASSERT_TRUE(server) << server.error().message;
        // Setting DISPLAY makes every child program (xsetroot, xdotool, xwininfo) and
        // LinuxPlatform itself talk to this server.
        x_server = server->release();
        ::setenv("DISPLAY", x_server->display().c_str(), 1);
        // No sound server and no session bus: the notice is silent and has no fallback here.
        ::setenv("PULSE_SERVER", "unix:/nonexistent/native", 1);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        auto openbox = nurvo::testing::OpenboxSession::start(x_server->display(),
                                                             desktop_home->path().string());
        ASSERT_TRUE(openbox) << openbox.error().message;
        window_manager = openbox->release();
        run(fmt::format("xsetroot -solid '#{:06X}'", root_colour));

        // The game in front: a window of another process.
        nurvo::testing::SpawnOptions spawn;
        spawn.pipe_stdin = true;
        spawn.pipe_stdout = true;
        auto game =
            ChildProcess::spawn({NURVO_TEST_WINDOW, "--title", "game", "--size", "800x600"}, spawn);
        ASSERT_TRUE(game) << game.error().message;
        game_program = new ChildProcess(std::move(*game));
        const auto line = game_program->read_line(5s);
        ASSERT_TRUE(line);
        game_window = static_cast<xcb_window_t>(std::stoul(*line));
        x_connection = x11::Connection::open(nullptr).release();
        ASSERT_NE(x_connection, nullptr);
    }

    // Deletes in the reverse order of creation, so the X clients go before the server they are
    // connected to.
    static void TearDownTestSuite() {
        delete x_connection;
        delete game_program;
        delete window_manager;
        delete x_server;
        delete desktop_home;
    }

    void SetUp() override {
        // Every test begins with the game in front and a compositor running, because some tests
        // stop xcompmgr or put their own windows in front.
        activate(game_window);
        start_compositor();
    }
    // Dropping the process handle ends xcompmgr, just as stop_compositor relies on, so the next
    // SetUp starts a fresh one.
    void TearDown() override { compositor_.reset(); }

    static void activate(xcb_window_t window) {
        run(fmt::format("xdotool windowactivate --sync {}", window));
    }

    static bool compositor_running() {
        xcb_connection_t* c = x_connection->get();
        // A compositor announces itself by owning the _NET_WM_CM_S0 selection. A missing reply
        // counts as not running.
        const auto owner =
            x11::reply(c, xcb_get_selection_owner_reply,
                       xcb_get_selection_owner(c, x_connection->atom("_NET_WM_CM_S0")));
        return owner && owner->owner != XCB_NONE;
    }

    void start_compositor() {
        if (compositor_) {
            return;
        }
        auto compositor = ChildProcess::spawn({"xcompmgr"});
        ASSERT_TRUE(compositor) << compositor.error().message;
        compositor_ = std::make_unique<ChildProcess>(std::move(*compositor));
        ASSERT_TRUE(wait_until(compositor_running)) << "xcompmgr did not start";
    }

    void stop_compositor() {
        compositor_.reset();
        ASSERT_TRUE(wait_until([] { return !compositor_running(); }));
    }

    // The card window, once the notice has made it.
    static std::uint64_t card() {
        std::uint64_t id = 0;
        wait_until([&] {
            id = overlay::current_notice::get().value_or(0);
            return id != 0;
        });
        return id;
    }

    static std::string xwininfo(std::uint64_t window, const std::string& options = "") {
        return run(fmt::format("xwininfo {} -id {}", options, window));
    }

    static bool viewable(std::uint64_t window) {
        return xwininfo(window).find("Map State: IsViewable") != std::string::npos;
    }

    static bool exists(std::uint64_t window) {
        return xwininfo(window).find("Absolute upper-left") != std::string::npos;
    }

    // Mapped notice windows of this process on the screen.
    static int notice_windows() {
        xcb_connection_t* c = x_connection->get();
        // Only direct children of the root are walked. The card is override-redirect, so openbox
        // does not reparent it into a frame. A failed query gives -1.
        const auto tree =
            x11::reply(c, xcb_query_tree_reply, xcb_query_tree(c, x_connection->root()));
        int count = 0;
        if (!tree) {
            return -1;
        }
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            const auto name =
                x11::take_property(c, x11::request_property(c, children[i], XCB_ATOM_WM_CLASS));
            const auto attributes = x11::reply(c, xcb_get_window_attributes_reply,
                                               xcb_get_window_attributes(c, children[i]));
            // Matches on WM_CLASS and viewability only, so any viewable window whose class starts
            // with "nurvo-notice" is counted.
            if (name.text().substr(0, 12) == "nurvo-notice" && attributes &&
                attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
                ++count;
            }
        }
        return count;
    }

    // Ends a card early, as a newer card would (from a connection that stays open).
    static void close_card(std::uint64_t window) {
        // A function-local static: it is built on first use, after DISPLAY is set, and its
        // connection stays open after the call.
        static overlay::X11NoticeDesktop newer;
        newer.request_close(window);
    }

    static inline nurvo::testing::TempDir* desktop_home = nullptr;
    static inline nurvo::testing::XvfbServer* x_server = nullptr;
    static inline nurvo::testing::OpenboxSession* window_manager = nullptr;
    static inline ChildProcess* game_program = nullptr;
    static inline xcb_window_t game_window = XCB_NONE;
    static inline x11::Connection* x_connection = nullptr;
    std::unique_ptr<ChildProcess> compositor_;
};

// An override-redirect window of the root's colour under the card, to receive the click.
xcb_window_t click_target(x11::Connection& connection) {
    xcb_connection_t* c = connection.get();
    const xcb_window_t window = xcb_generate_id(c);
    // The values must follow the bit order of the mask: back pixel, override-redirect, event mask.
    const std::uint32_t values[] = {root_colour, 1, XCB_EVENT_MASK_BUTTON_PRESS};
    // The rectangle 700,0 520×150 fully covers the top-centre card at 792,4 336×96.
    // Override-redirect keeps openbox from framing or focusing it.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, connection.root(), 700, 0, 520, 150, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    xcb_map_window(c, window);
    xcb_flush(c);
    return window;
}

// Drains the event queue for up to 2 s and frees each event, as xcb requires.
bool clicked(x11::Connection& connection, xcb_window_t window) {
    bool pressed = false;
    wait_until(
        [&] {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection.get())) {
                // Masking with 0x7F clears the bit set on sent events, so a synthetic press counts
                // as well.
                if ((event->response_type & 0x7F) == XCB_BUTTON_PRESS &&
                    reinterpret_cast<xcb_button_press_event_t*>(event)->event == window) {
                    pressed = true;
                }
                std::free(event);
            }
            return pressed;
        },
        2s);
    return pressed;
}

TEST_F(OverlayDesktop, CardSlidesInOverTheDesktopWithoutTakingFocusOrClicks) {
    // fresh() starts an empty log capture, so the single record expected at the end can only come
    // from this notice.
    auto& log = nurvo::testing::CapturedLog::fresh();
    const xcb_window_t target = click_target(*x_connection);
    const std::string focus_before = run("xdotool getwindowfocus");
    const auto start = Clock::now();
    RunningNotice running(notice());
    const std::uint64_t window = card();
    ASSERT_NE(window, 0u);
    const auto card_seen = Clock::now();
    std::printf("the card's window came %.1f ms after the call\n",
                std::chrono::duration<double, std::milli>(card_seen - start).count());

    // Hold: 240 ms in, well before the leave at 3.24 s.
    std::this_thread::sleep_until(start + 800ms);
    const std::string info = xwininfo(window);
    // Top centre on a 1920 px screen: (1920 − 336) / 2 = 792. The card sits 4 px below the top
    // edge.
    EXPECT_EQ(field(info, "Absolute upper-left X:"), 792) << info;
    EXPECT_EQ(field(info, "Absolute upper-left Y:"), 4) << info;
    EXPECT_EQ(field(info, "Width:"), 336) << info;
    EXPECT_EQ(field(info, "Height:"), 96) << info;
    EXPECT_NE(info.find("Override Redirect State: yes"), std::string::npos) << info;

    // The screen shows our picture composited over the desktop, outside the text.
    xcb_connection_t* c = x_connection->get();
    // The loop below reads this image as 4 bytes per pixel with blue first, the same layout as
    // to_bgra.
    const auto shot = x11::reply(
        c, xcb_get_image_reply,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, x_connection->root(), 792, 4, 336, 96, ~0U));
    ASSERT_TRUE(shot);
    const std::uint8_t* screen = xcb_get_image_data(shot.get());
    // Repaints the expected card at scale 1 independently of the notice, so the screen can be
    // compared with it pixel by pixel.
    const overlay::NoticeGeometry g = overlay::notice_geometry(1.0F);
    overlay::Canvas canvas(g.window_width, g.window_height);
    overlay::paint_card(canvas, overlay::CardSize{1.0F, g.margin, g.card_width, g.card_height},
                        false);
    const std::vector<std::uint8_t> picture = canvas.to_bgra();
    // Text boxes are skipped, widened by one pixel on the left and below, because glyph pixels are
    // not part of this comparison.
    const auto in_text = [&](int x, int y) {
        for (const overlay::TextBox& box : {g.title, g.detail}) {
            if (x >= box.x - 1 && x <= box.x + box.width && y >= box.y &&
                y <= box.y + box.height + 1) {
                return true;
            }
        }
        return false;
    };
    // Blue, green, red, the byte order of the screen and of to_bgra.
    const std::uint8_t background[3] = {root_colour & 0xFF, (root_colour >> 8) & 0xFF,
                                        (root_colour >> 16) & 0xFF};
    int worst = 0;
    for (int y = 0; y < 96; ++y) {
        for (int x = 0; x < 336; ++x) {
            if (in_text(x, y)) {
                continue;
            }
            const std::uint8_t* ours = &picture[static_cast<std::size_t>(y * 336 + x) * 4];
            const std::uint8_t* seen = screen + static_cast<std::size_t>(y * 336 + x) * 4;
            for (int k = 0; k < 3; ++k) {
                // Treats the picture's colours as premultiplied by alpha. A fully transparent
                // pixel (alpha 0, colour 0) must show the background, and an opaque one must show
                // its own colour.
                const double expected = ours[k] + background[k] * (255 - ours[3]) / 255.0;
                // Rounds the absolute difference per channel. The worst error over all non-text
                // pixels may be at most 3.
                worst = std::max(worst, static_cast<int>(std::abs(seen[k] - expected) + 0.5));
            }
        }
    }
    EXPECT_LE(worst, 3);
    // A picture of the screen for a reviewer, beside the card pictures of the portable tests.
    run("mkdir -p overlay_cards && import -window root -crop 336x96+792+4 "
        "overlay_cards/screen.png");

    EXPECT_EQ(run("xdotool getwindowfocus"), focus_before);
    // 960,52 lies inside both the card and the click target. The target must receive the press, so
    // the card passes clicks through.
    run("xdotool mousemove 960 52 click 1");
    EXPECT_TRUE(clicked(*x_connection, target)) << "the click went through the card";

    // The card lives 240 ms + 3 s + 200 ms; the time to paint it (logged below, and measured
    // by bench/overlay_bench) comes before and grows with the machine's load.
    const double seconds = running.join();
    // Subtracts the time taken to create the window, so the upper bound covers only the card's own
    // animation and not its painting.
    const double card_seconds = seconds - std::chrono::duration<double>(card_seen - start).count();
    // The whole call lasts at least the card's 3.44 s life less some slack, never returning before
    // the leave.
    EXPECT_GE(seconds, 3.3);
    EXPECT_LE(card_seconds, 4.0);
    EXPECT_FALSE(exists(window)) << "the card is gone";
    const auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].target, "nurvo_media::win::overlay");
    EXPECT_TRUE(std::regex_match(
        records[0].message,
        std::regex("overlay: \"Clip saved\" · Counter-Strike 2 · 0:30 at 792,4 \\(336×96, "
                   "1\\.00x\\), drawn in [0-9]+\\.[0-9] ms")))
        << records[0].message;
    std::printf("%s\n", records[0].message.c_str());
    // Removes the click target so it cannot cover windows in later tests.
    xcb_destroy_window(c, target);
    xcb_flush(c);
}

TEST_F(OverlayDesktop, LargerFontsSetInXftDpiScaleTheCard) {
    // 144 dpi is 1.5 × 96, so the 336×96 window becomes 504×144.
    run("echo 'Xft.dpi: 144' | xrdb -merge");
    RunningNotice running(notice());
    const std::uint64_t window = card();
    ASSERT_NE(window, 0u);
    const std::string info = xwininfo(window);
    EXPECT_EQ(field(info, "Width:"), 504) << info;
    EXPECT_EQ(field(info, "Height:"), 144) << info;
    // Closing early keeps the test short. join then proves show_notice returned as soon as the
    // card was closed.
    close_card(window);
    EXPECT_LT(running.join(), 2.5) << "closed long before its 3.4 s";
    // Removes the resources again so later tests see the default dpi.
    run("xrdb -remove");
}

TEST_F(OverlayDesktop, BottomCornerKeepsClearOfADock) {
    // A 40 px dock along the bottom, reserved through _NET_WM_STRUT_PARTIAL.
    xcb_connection_t* c = x_connection->get();
    const xcb_window_t dock = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, dock, x_connection->root(), 0, 1040, 1920, 40, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t dock_type = x_connection->atom("_NET_WM_WINDOW_TYPE_DOCK");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, dock, x_connection->atom("_NET_WM_WINDOW_TYPE"),
                        XCB_ATOM_ATOM, 32, 1, &dock_type);
    // _NET_WM_STRUT_PARTIAL order: left, right, top, bottom, then start and end pairs. Only bottom
    // = 40 is set, with bottom_end_x 1919 spanning the whole width.
    const std::uint32_t strut[12] = {0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0, 1919};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, dock, x_connection->atom("_NET_WM_STRUT_PARTIAL"),
                        XCB_ATOM_CARDINAL, 32, 12, strut);
    xcb_map_window(c, dock);
    xcb_flush(c);
    ASSERT_TRUE(wait_until([&] {
        const auto area = x11::take_property(
            c, x11::request_property(c, x_connection->root(), x_connection->atom("_NET_WORKAREA")));
        const auto items = area.items();
        // Item 3 of the first workarea is its height: 1080 − 40 = 1040 once openbox honours the
        // strut.
        return items.size() >= 4 && items[3] == 1040;
    })) << "openbox did not reserve the dock's space";
    // Puts the game back in front after the dock was mapped, so the notice sees the game as the
    // front window.
    activate(game_window);

    RunningNotice running(notice(config::OverlayCorner::bottom_right));
    const std::uint64_t window = card();
    ASSERT_NE(window, 0u);
    // 600 ms after the window appeared, the 240 ms slide-in is over and the card sits at its
    // resting place.
    std::this_thread::sleep_for(600ms);
    const std::string info = xwininfo(window);
    // Bottom right with the same 4 px inset: X = 1920 − 336 − 4 = 1580, Y = 1040 − 96 − 4 = 940,
    // above the dock.
    EXPECT_EQ(field(info, "Absolute upper-left X:"), 1580) << info;
    EXPECT_EQ(field(info, "Absolute upper-left Y:"), 940) << info;
    close_card(window);
    running.join();
    xcb_destroy_window(c, dock);
    xcb_flush(c);
}

TEST_F(OverlayDesktop, ASecondNoticeReplacesTheFirst) {
    RunningNotice first(notice());
    const std::uint64_t first_window = card();
    ASSERT_NE(first_window, 0u);
    std::this_thread::sleep_for(1s);
    overlay::OverlayNotice later = notice();
    later.title = "Moment marked";
    RunningNotice second(later);
    // The second notice has taken over once current_notice holds an id other than the first
    // card's.
    ASSERT_TRUE(
        wait_until([&] { return overlay::current_notice::get().value_or(0) != first_window; }));
    const std::uint64_t second_window = card();
    // About 1 s in, plus replacement, is well below the first card's normal 3.44 s, so it was
    // ended early.
    EXPECT_LT(first.join(), 2.5) << "the first card closed early";
    // Once the second card is on screen (it is mapped just after it takes over), it is alone.
    EXPECT_TRUE(wait_until([&] { return viewable(second_window); }));
    EXPECT_EQ(notice_windows(), 1);
    EXPECT_FALSE(exists(first_window));
    close_card(second_window);
    second.join();
}

TEST_F(OverlayDesktop, OwnWindowInFrontGetsNoCard) {
    xcb_connection_t* c = x_connection->get();
    const xcb_window_t own = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, own, x_connection->root(), 100, 100, 400, 300, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(c, own);
    xcb_flush(c);
    // The front window now belongs to this very process, made on the test's own connection.
    activate(own);
    overlay::OverlayNotice n = notice();
    n.sound = true;
    const auto start = Clock::now();
    LinuxPlatform().show_notice(n);
    // Even with sound on, the call returns within 1 s, shows no card and leaves current_notice
    // empty.
    EXPECT_LT(Clock::now() - start, 1s) << "no card: it returns without the 3.4 s animation";
    EXPECT_FALSE(overlay::current_notice::get());
    EXPECT_EQ(notice_windows(), 0);
    xcb_destroy_window(c, own);
    xcb_flush(c);
}

TEST_F(OverlayDesktop, WithoutACompositorTheCardIsShapedToItsOutline) {
    // Stops xcompmgr and waits until the _NET_WM_CM_S0 selection has no owner, so the notice sees
    // no compositor.
    stop_compositor();
    RunningNotice running(notice());
    const std::uint64_t window = card();
    ASSERT_NE(window, 0u);
    std::this_thread::sleep_for(300ms);
    const std::string shape = xwininfo(window, "-shape");
    // The outline is the card itself (alpha of at least one half), not the whole window.
    EXPECT_NE(shape.find("Window shape extents:  300x60+18+18"), std::string::npos) << shape;
    close_card(window);
    running.join();
}

}  // namespace
}  // namespace nurvo::media
