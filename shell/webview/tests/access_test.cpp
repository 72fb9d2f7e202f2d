// The access list: the page commands it is given (the command table's tests check that the
// program gives it every row), the permission table made from them, and where each call goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "core/os/thread_name.h"
#include "shell/webview/access.h"
#include "shell/webview/context.h"

namespace nurvo::webview {
namespace {

// Page commands as a command table hands them over.
constexpr std::string_view some_commands[] = {"status", "library_save_thumb", "log_ui"};

// permission_table gives two rows per command, allow first and then deny, in the order the
// commands come in. Each name is "allow-" or "deny-" plus the command with its underscores turned
// into hyphens, so library_save_thumb becomes allow-library-save-thumb.
TEST(Access, ThePermissionTableAllowsAndDeniesEachCommandInOrder) {
    const std::vector<Permission> table = permission_table(some_commands);
    struct Expected {
        const char* name;
        const char* command;
        bool allows;
    };
    const std::vector<Expected> expected{
        {"allow-status", "status", true},
        {"deny-status", "status", false},
        {"allow-library-save-thumb", "library_save_thumb", true},
        {"deny-library-save-thumb", "library_save_thumb", false},
        {"allow-log-ui", "log_ui", true},
        {"deny-log-ui", "log_ui", false},
    };
    // The size is asserted before the loop so a short table stops the test instead of being
    // indexed past its end. Three commands give six rows.
    ASSERT_EQ(table.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(table[i].name, expected[i].name);
        EXPECT_EQ(table[i].command, expected[i].command);
        // The row's name goes with a failure, since the allows flag alone does not say which row
        // broke.
        EXPECT_EQ(table[i].allows, expected[i].allows) << expected[i].name;
    }
}

// host_commands is a fixed list of nine "host:" names in this exact order, and none of them
// belongs to the updater. The access list for the page window carries all nine.
TEST(Access, NineHostCommandsAndNothingOfTheUpdater) {
    const std::vector<std::string> expected{
        "host:event.listen",           "host:event.unlisten",
        "host:window.close",           "host:window.minimize",
        "host:window.toggle_maximize", "host:window.internal_toggle_maximize",
        "host:window.is_maximized",    "host:window.set_fullscreen",
        "host:window.start_dragging"};
    // The view's range is copied into strings so the whole list, order included, is compared in
    // one check.
    EXPECT_EQ(std::vector<std::string>(host_commands().begin(), host_commands().end()), expected);
    // access_list ties the commands to the window labelled "main" and to local content only. It
    // keeps the page commands in the order they were given.
    const AccessList list = access_list(some_commands);
    EXPECT_EQ(list.window, "main");
    EXPECT_TRUE(list.local_content_only);
    EXPECT_EQ(list.page_commands,
              (std::vector<std::string_view>{"status", "library_save_thumb", "log_ui"}));
    EXPECT_EQ(list.host_commands.size(), 9U);
}

// route_call takes the caller's window label, the caller's origin, the command name and the pages'
// origin. It sends each call to the host, to the handler, or refuses it.
TEST(Access, RoutesCalls) {
    // This is the one origin a call must show exactly to be routed anywhere.
    const std::string pages = "app://localhost";
    struct Case {
        const char* label;
        const char* origin;
        const char* name;
        Route route;
    };
    const std::vector<Case> cases{
        {"main", "app://localhost", "status", Route::handler},
        {"main", "app://localhost", "library_save_thumb", Route::handler},
        {"main", "app://localhost", "Status", Route::handler},  // the handler does not know it
        {"other", "app://localhost", "status", Route::refused},
        {"main", "https://example.com", "status", Route::refused},
        {"main", "app://localhost.evil", "status", Route::refused},
        {"main", "", "status", Route::refused},
        {"main", "app://localhost", "host:updater.check", Route::refused},
        {"main", "app://localhost", "host:window.create", Route::refused},
        {"other", "app://localhost", "host:window.close", Route::refused},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(route_call(c.label, c.origin, c.name, pages), c.route)
            << c.label << " " << c.origin << " " << c.name;
    }
    // Each of the nine names routes to the host when it comes from main with the pages' origin.
    for (const std::string_view name : host_commands()) {
        EXPECT_EQ(route_call("main", pages, name, pages), Route::host) << name;
    }
    // These are the texts of the two failures: a refused name and a name the handler does not
    // have.
    EXPECT_EQ(not_allowed_text("host:updater.check"), "not allowed: host:updater.check");
    EXPECT_EQ(not_found_text("Status"), "Command Status not found");
}

// build_context runs through build_context_thread. The updater has no key and no endpoints, yet it
// still requires signed versions.
TEST(Context, HoldsTheIdentityUpdaterSettingsAndResources) {
    const std::optional<AppContext> built =
        webview::build_context_thread([] { return build_context(some_commands); });
    ASSERT_TRUE(built);
    const AppContext& context = *built;
    EXPECT_EQ(context.identity.product_name, "Nurvo");
    EXPECT_EQ(context.identity.version, "1.1.0");
    EXPECT_EQ(context.identity.package_name, "nurvo-shell");
    EXPECT_EQ(context.identity.package_description,
              "Nurvo.exe: the recording core + tray icon + a WebView2 window created only when "
              "opened, in one process.");
    EXPECT_TRUE(context.identity.package_authors.empty());
    EXPECT_TRUE(context.updater.public_key.empty());
    EXPECT_TRUE(context.updater.endpoints.empty());
    EXPECT_TRUE(context.updater.signed_versions_required);
    EXPECT_EQ(context.updater.windows_install_mode, "quiet");
    EXPECT_EQ(context.resources.bundle_icons,
              (std::vector<std::string_view>{"icons/32x32.png", "icons/128x128.png",
                                             "icons/icon.png", "icons/icon.ico"}));
    EXPECT_EQ(context.resources.window_icon_resource, 32512);
    EXPECT_EQ(context.access.page_commands.size(), std::size(some_commands));
    // There is one allow row and one deny row per page command, as the permission table's test
    // shows.
    EXPECT_EQ(context.permissions.size(), 2 * std::size(some_commands));
    EXPECT_EQ(context.origins.pages, native_origins().pages);
    EXPECT_FALSE(context.assets.empty());
}

// The injected runner records each stack size it is asked for and then passes the work to
// os::run_on_sized_thread, so the real thread still runs.
TEST(ContextThread, BuildsOnAThreadWithAnEightMebibyteStackNamedNurvoContext) {
    std::vector<std::size_t> stacks;
    std::optional<std::string> name;
    const webview::SizedThreadRunner recording = [&stacks](std::size_t stack_bytes,
                                                           const std::function<void()>& work) {
        stacks.push_back(stack_bytes);
        return os::run_on_sized_thread(stack_bytes, work);
    };
    const std::optional<AppContext> built = webview::build_context_thread(
        [&name] {
            // The name is read inside the work, so it is the name of the thread the build runs on,
            // not the caller's.
            name = os::current_thread_name();
            return build_context(some_commands);
        },
        recording);
    ASSERT_TRUE(built);
    EXPECT_EQ(built->identity.identifier, "app.nurvo.recorder");
    // 8'388'608 is 8 × 1024 × 1024 bytes. There is exactly one entry, so one thread was started.
    EXPECT_EQ(stacks, std::vector<std::size_t>{8'388'608});
    EXPECT_EQ(name, "nurvo-context");
}

// An exception thrown by the build does not escape build_context_thread; the caller gets an empty
// optional instead.
TEST(ContextThread, ABuildThatFailsGivesNoContext) {
    const std::optional<AppContext> built = webview::build_context_thread(
        []() -> AppContext { throw std::runtime_error("no room for the assets"); });
    EXPECT_FALSE(built);
}

// When the runner cannot start the thread, build_context_thread ends the process with a message
// naming the 8MiB stack. It does not return an empty optional.
TEST(ContextThreadDeathTest, AThreadThatCannotStartPanics) {
    // The "threadsafe" style runs the death test in a fresh run of the test program, which suits a
    // process that starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const webview::SizedThreadRunner refusing = [](std::size_t, const std::function<void()>&) {
        return Result<void>(fail("Resource temporarily unavailable"));
    };
    // The result goes to std::ignore because only the process's death and its message are checked.
    EXPECT_DEATH(std::ignore = webview::build_context_thread(
                     [] { return build_context(some_commands); }, refusing),
                 "unable to create thread with 8MiB stack");
}

}  // namespace
}  // namespace nurvo::webview
