// The tray on GTK: a status icon in an XEmbed tray (trayer) on a private X server, driven with
// xdotool. The test's own thread runs the GTK loop; the tray's logic runs over a scripted
// service and a manual clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "media/linux/testing/child_process.h"
#include "media/linux/testing/xvfb_server.h"
#include "shell/tray/gtk/status_icon.h"
#include "shell/tray/platform_icon.h"
#include "shell/tray/status_loop.h"
#include "shell/tray/tests/fake_tray.h"
#include "shell/tray/tray.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace nurvo::tray {
namespace {

using namespace std::chrono_literals;
using nurvo::testing::ChildProcess;

// Runs the GTK loop on this thread until `done` holds; false after `timeout`.
bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
    // The deadline is checked only while `done` is false, so a condition that already holds
    // returns true even with a zero timeout.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        // With may_block FALSE the call dispatches at most one ready source and returns FALSE when
        // none was ready; the 5 ms sleep keeps an idle wait from spinning the CPU.
        if (g_main_context_iteration(nullptr, FALSE) == FALSE) {
            std::this_thread::sleep_for(5ms);
        }
    }
    return true;
}

// Returning G_SOURCE_REMOVE makes each posted closure run once; the source is then dropped and its
// destroy function frees the closure.
gboolean run_closure(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

// The destroy function given to g_main_context_invoke_full, so the heap copy made in post_to_gtk
// is freed once its source is gone.
void delete_closure(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}

// The closure is copied to the heap because the call may return before it runs; from another
// thread it waits for the test thread's next loop iteration.
void post_to_gtk(std::function<void()> closure) {
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_closure,
                               new std::function<void()>(std::move(closure)), delete_closure);
}

// Runs an X client to its end while the GTK loop goes on.
void run_tool(const std::vector<std::string>& arguments) {
    // Waiting through run_until keeps the GTK loop dispatching while the tool runs, so the icon
    // and menu answer the X events it produces; a blocking wait would stall them.
    auto tool = ChildProcess::spawn(arguments);
    ASSERT_TRUE(tool) << tool.error().message;
    EXPECT_TRUE(run_until([&] { return !tool->running(); })) << arguments.front();
}

// The part of a MenuEntry that a GTK menu shows, without the id; the defaulted == lets whole
// vectors be compared.
struct MenuLine {
    bool separator;
    std::string label;
    bool enabled;
    bool operator==(const MenuLine&) const = default;
};

// Children come back in menu order; a separator becomes {true, "", false}, the same shape as a
// separator MenuEntry copied into a MenuLine.
std::vector<MenuLine> menu_lines(GtkWidget* menu) {
    std::vector<MenuLine> lines;
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* at = children; at != nullptr; at = at->next) {
        auto* widget = GTK_WIDGET(at->data);
        if (GTK_IS_SEPARATOR_MENU_ITEM(widget)) {
            lines.push_back({true, "", false});
        } else {
            lines.push_back({false, gtk_menu_item_get_label(GTK_MENU_ITEM(widget)),
                             gtk_widget_get_sensitive(widget) != FALSE});
        }
    }
    // Only the list is freed; the container still owns the widgets.
    g_list_free(children);
    return lines;
}

// The getter returns a new copy, or null when no tooltip is set, which becomes the empty string.
std::string tooltip_of(GtkStatusIcon* icon) {
    gchar* text = gtk_status_icon_get_tooltip_text(icon);
    std::string out = text != nullptr ? text : "";
    g_free(text);
    return out;
}

TEST(TrayOnGtk, EmbedsOpensOnLeftClickShowsTheMenuAndRunsItsItems) {
    auto server = nurvo::testing::XvfbServer::start();
    ASSERT_TRUE(server) << server.error().message;
    ::setenv("DISPLAY", (*server)->display().c_str(), 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    // trayer provides the XEmbed tray the status icon embeds into; without it the icon never
    // reports itself embedded.
    auto tray_host = ChildProcess::spawn({"trayer", "--edge", "top", "--align", "right",
                                          "--widthtype", "request", "--height", "32",
                                          "--SetDockType", "true", "--transparent", "false"});
    ASSERT_TRUE(tray_host) << tray_host.error().message;

    auto clock = std::make_shared<service::ManualClock>();
    testing::FakeTray fake(clock);
    fake.context->app.post = post_to_gtk;
    // Blocks the caller until the closure has run on the GTK loop, so capturing `closure` and
    // `done` by reference stays valid.
    fake.context->app.post_and_wait = [](std::function<void()> closure) {
        std::promise<void> done;
        auto finished = done.get_future();
        post_to_gtk([&closure, &done] {
            closure();
            done.set_value();
        });
        finished.wait();
    };
    // The status thread's end, so the test can wait for it.
    std::promise<void> loop_ended;
    auto loop_end = loop_ended.get_future();
    // Only the "nurvo-tray" thread is wrapped; the promise is set after its body returns, so
    // `loop_end` is ready exactly when the status loop has ended.
    fake.context->start_thread = [&loop_ended](std::string name, service::ThreadBody body) {
        if (name != "nurvo-tray") {
            return service::start_named_thread(std::move(name), std::move(body));
        }
        return service::start_named_thread(std::move(name), [&loop_ended, body] {
            body();
            loop_ended.set_value();
        });
    };
    // A buffering state with a 30 s target makes the first menu line "Clipping your screen (30
    // s)".
    fake.service->next_status.state = "buffering";
    fake.service->next_status.buffer_target_seconds = 30;

    GtkTrayIcon* icon = nullptr;
    // The concrete icon pointer is taken before the unique_ptr moves into the Tray and stays valid
    // while `started` holds it.
    auto started = start_with(*fake.context, [&icon](IconSpec spec) {
        auto built = build_platform_icon(std::move(spec));
        if (built) {
            icon = dynamic_cast<GtkTrayIcon*>(built->get());
        }
        return built;
    });
    ASSERT_TRUE(started) << started.error().message;
    ASSERT_NE(icon, nullptr);
    GtkStatusIcon* status_icon = icon->status_icon();

    // Embedding is asynchronous: it happens only after trayer accepts the icon, so the loop has to
    // run until then.
    ASSERT_TRUE(run_until([&] { return gtk_status_icon_is_embedded(status_icon) != FALSE; }))
        << "the icon did not embed in the tray";
    // Before any status or notice the tooltip is the product name alone.
    EXPECT_EQ(tooltip_of(status_icon), "Nurvo");

    // The geometry settles over about a second and a half: wait until it stays put.
    GdkRectangle area{};
    GdkRectangle last{};
    auto stable_since = std::chrono::steady_clock::now();
    // Each change of the rectangle restarts the stable period; the wait ends at a width above 1
    // that has held for 700 ms, within 15 s.
    ASSERT_TRUE(run_until(
        [&] {
            gtk_status_icon_get_geometry(status_icon, nullptr, &area, nullptr);
            const auto now = std::chrono::steady_clock::now();
            if (area.x != last.x || area.y != last.y || area.width != last.width ||
                area.height != last.height) {
                last = area;
                stable_since = now;
            }
            return area.width > 1 && now - stable_since > 700ms;
        },
        15s));
    // The pointer goes to the icon's centre; for instance x 1000 and width 24 give 1012.
    const std::string x = std::to_string(area.x + area.width / 2);
    const std::string y = std::to_string(area.y + area.height / 2);

    // A left click must reach on_icon and open the window, not the menu.
    run_tool({"xdotool", "mousemove", x, y, "click", "1"});
    ASSERT_TRUE(run_until([&] { return !fake.journal->lines().empty(); }));
    EXPECT_THAT(fake.journal->lines(), ::testing::ElementsAre("open window"));

    // The pointer is still on the icon from the previous move, so button 3 opens the menu there.
    run_tool({"xdotool", "click", "3"});
    GtkWidget* menu = icon->menu();
    ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(menu) != FALSE; }))
        << "the menu did not open";
    std::vector<MenuLine> expected;
    // Built from menu_entries of the same status, so this checks that the GTK widgets mirror the
    // entries one by one.
    for (const MenuEntry& entry : menu_entries(status(*fake.service), "Nurvo")) {
        expected.push_back({entry.separator, entry.label, entry.enabled});
    }
    EXPECT_EQ(menu_lines(menu), expected);
    EXPECT_EQ(expected[0].label, "Clipping your screen (30 s)");
    EXPECT_EQ(fake.journal->lines().size(), 1u);  // the right click opened nothing

    // The disabled first line is skipped: Down reaches "Open Nurvo", then "Save clip".
    run_tool({"xdotool", "key", "Down", "Down", "Return"});
    // The save's notice replaces the product-only tooltip, so waiting for any change waits for the
    // save to finish.
    ASSERT_TRUE(run_until([&] { return tooltip_of(status_icon) != "Nurvo"; }));
    EXPECT_EQ(fake.service->save_calls.load(), 1);
    EXPECT_EQ(tooltip_of(status_icon), "Nurvo \u2014 Saved clip.mp4");
    // Activating an item closes the menu.
    EXPECT_TRUE(run_until([&] { return gtk_widget_get_mapped(menu) == FALSE; }));

    // The status thread sets the labels from its own thread through post_and_wait.
    fake.service->next_status.state = "paused";
    // Advancing the manual clock 2 s wakes the status loop for a refresh, which replaces the save
    // notice with the new state.
    clock->advance(2s);
    ASSERT_TRUE(run_until([&] { return tooltip_of(status_icon) == "Nurvo \u2014 Paused"; }));
    const auto lines = menu_lines(menu);
    EXPECT_EQ(lines[0].label, "Paused");
    EXPECT_EQ(lines[5].label, "Record full session");
    EXPECT_EQ(lines[6].label, "Resume replay buffer");

    // The stop flag alone does not end a sleeping loop; running the clock freely wakes it so it
    // sees the flag.
    fake.service->stop = true;
    clock->run_freely();
    // Polling with a zero wait keeps the GTK loop running, which the status thread may need to
    // finish a post_and_wait.
    ASSERT_TRUE(run_until([&] { return loop_end.wait_for(0s) == std::future_status::ready; }));
    started->reset();  // on this, the loop's, thread
    // The tray host and X server are stopped only after the Tray is gone, so the icon is never
    // removed from a dead display.
    tray_host->stop();
    (*server)->stop();
}

}  // namespace
}  // namespace nurvo::tray
