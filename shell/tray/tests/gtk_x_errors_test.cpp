// Two users of X errors in one process: GTK (which the tray runs on) keeps Xlib's process-wide
// error handler for its own connection, while the service's XCB connections get each request's
// error back as that request's answer. Neither sees the other's errors, and neither ends the
// process.
#include <gtest/gtest.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

#include "media/linux/testing/xvfb_server.h"
#include "media/linux/x11/connection.h"
#include "media/linux/x11/window_system.h"
#include "shell/app_loop.h"

namespace nurvo {
namespace {

constexpr std::uint8_t bad_window = 3;  // X11's BadWindow error code
// An id in a range that no client of a fresh server holds.
constexpr xcb_window_t missing_window = 0x1FE00001;

TEST(XErrorsWithGtk, TheServicesErrorsStayItsOwnAndGdksTrapStillSeesGdks) {
    app::prepare_process();
    auto server = testing::XvfbServer::start();
    ASSERT_TRUE(server) << server.error().message;
    ::setenv("DISPLAY", (*server)->display().c_str(), 1);
    auto loop = app::native_loop();
    ASSERT_TRUE(loop) << loop.error().message;

    bool checked = false;
    app::LoopCalls calls;
    calls.ready = [&] {
        // After this call, one more turn of GTK's loop, then the end: the process lived.
        g_idle_add(
            [](gpointer data) -> gboolean {
                static_cast<app::Loop*>(data)->quit(7);
                return G_SOURCE_REMOVE;
            },
            loop->get());
        // On GTK's running loop, as the service's threads and the tray would be.
        auto connection = x11::Connection::open(nullptr);
        ASSERT_NE(connection, nullptr);
        xcb_connection_t* xcb = connection->get();

        // A request with a reply: its error comes back with it.
        xcb_generic_error_t* error = nullptr;
        std::free(xcb_get_window_attributes_reply(
            xcb, xcb_get_window_attributes(xcb, missing_window), &error));
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->error_code, bad_window);
        std::free(error);

        // A checked request without a reply: the same.
        error = xcb_request_check(xcb, xcb_map_window_checked(xcb, missing_window));
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->error_code, bad_window);
        std::free(error);

        // An unchecked one: the error waits in this connection's own queue.
        xcb_map_window(xcb, missing_window);
        std::free(xcb_get_input_focus_reply(xcb, xcb_get_input_focus(xcb), nullptr));
        xcb_generic_event_t* queued = xcb_poll_for_event(xcb);
        ASSERT_NE(queued, nullptr);
        EXPECT_EQ(queued->response_type, 0);  // an error
        EXPECT_EQ(reinterpret_cast<xcb_generic_error_t*>(queued)->error_code, bad_window);
        std::free(queued);

        // The desktop facts over this connection answer empty for the missing window.
        x11::XWindowSystem windows(*connection);
        EXPECT_EQ(windows.title(static_cast<media::WindowHandle>(missing_window)), u"");
        EXPECT_EQ(windows.process_id(static_cast<media::WindowHandle>(missing_window)), 0u);
        EXPECT_FALSE(connection->has_error());

        // GDK's side: an error inside its trap is GDK's to see.
        GdkDisplay* display = gdk_display_get_default();
        ASSERT_NE(display, nullptr);
        gdk_x11_display_error_trap_push(display);
        XMapWindow(GDK_DISPLAY_XDISPLAY(display), missing_window);
        EXPECT_EQ(gdk_x11_display_error_trap_pop(display), bad_window);
        checked = true;
    };
    calls.drain = [] {};
    calls.exit_signal = [] {};
    EXPECT_EQ((*loop)->run(calls), 7);
    EXPECT_TRUE(checked);
}

}  // namespace
}  // namespace nurvo
