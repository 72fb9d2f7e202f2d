// The access list: the page commands (checked against their list grouped by name length), the
// permission table made from them, and where each call goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <tuple>
#include <set>
#include <string>
#include <vector>

#include "core/os/thread_name.h"
#include "shell/webview/access.h"
#include "shell/webview/context.h"

namespace nurvo::webview {
namespace {

// The command names by length, as the dispatcher groups them.
const std::vector<std::vector<std::string>> by_length{
    {"status", "log_ui"},
    {"monitors", "ui_ready"},
    {"save_clip"},
    {"list_clips", "crash_read", "crash_copy", "crash_send"},
    {"stop_buffer", "resume_auto", "clip_export"},
    {"start_buffer", "get_settings", "set_settings", "running_apps", "open_discord",
     "check_hotkey", "library_list", "library_open", "library_copy", "overlay_test",
     "update_check", "crash_reveal"},
    {"audio_devices", "hotkeys_pause", "library_stamp", "update_status", "crash_pending",
     "crash_dismiss"},
    {"library_rename", "library_delete", "library_reveal", "library_import", "update_install",
     "account_status", "account_cancel"},
    {"account_sign_in", "account_blocker"},
    {"toggle_recording", "library_favorite", "account_sign_out"},
    {"open_clips_folder", "library_copy_path", "library_drag_path"},
    {"library_save_thumb", "library_pick_files", "clip_export_cancel"},
    {"library_pick_folder", "library_reveal_path"},
    {"account_open_security"},
    {"library_collection_clips"},
    {"library_collection_create", "library_collection_rename", "library_collection_delete"}};

TEST(Access, ThePageCommandsAreTheFiftyFiveOfTheTable) {
    std::set<std::string> expected;
    for (const auto& group : by_length) {
        for (const std::string& name : group) {
            EXPECT_EQ(name.size(), group.front().size()) << name;
            expected.insert(name);
        }
    }
    ASSERT_EQ(expected.size(), 55U);
    const std::set<std::string> listed(page_commands().begin(), page_commands().end());
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(page_commands().size(), 55U);  // no name twice
}

TEST(Access, ThePermissionTableAllowsAndDeniesEachCommand) {
    const std::vector<Permission> table = permission_table();
    ASSERT_EQ(table.size(), 110U);
    std::set<std::string> names;
    for (const auto& group : by_length) {
        for (const std::string& command : group) {
            std::string ending = command;
            std::replace(ending.begin(), ending.end(), '_', '-');
            const auto allow = std::find_if(table.begin(), table.end(), [&](const Permission& p) {
                return p.name == "allow-" + ending;
            });
            const auto deny = std::find_if(table.begin(), table.end(), [&](const Permission& p) {
                return p.name == "deny-" + ending;
            });
            ASSERT_NE(allow, table.end()) << command;
            ASSERT_NE(deny, table.end()) << command;
            EXPECT_TRUE(allow->allows);
            EXPECT_FALSE(deny->allows);
            EXPECT_EQ(allow->command, command);
            EXPECT_EQ(deny->command, command);
        }
    }
    for (const Permission& permission : table) {
        names.insert(permission.name);
    }
    EXPECT_EQ(names.size(), 110U);
    EXPECT_EQ(table[0].name, "allow-status");
    EXPECT_EQ(table[1].name, "deny-status");
    EXPECT_TRUE(names.contains("allow-library-save-thumb"));
    EXPECT_TRUE(names.contains("deny-library-save-thumb"));
}

TEST(Access, NineHostCommandsAndNothingOfTheUpdater) {
    const std::vector<std::string> expected{
        "host:event.listen",          "host:event.unlisten",
        "host:window.close",          "host:window.minimize",
        "host:window.toggle_maximize", "host:window.internal_toggle_maximize",
        "host:window.is_maximized",   "host:window.set_fullscreen",
        "host:window.start_dragging"};
    EXPECT_EQ(std::vector<std::string>(host_commands().begin(), host_commands().end()), expected);
    const AccessList list = access_list();
    EXPECT_EQ(list.window, "main");
    EXPECT_TRUE(list.local_content_only);
    EXPECT_EQ(list.page_commands.size(), 55U);
    EXPECT_EQ(list.host_commands.size(), 9U);
}

TEST(Access, RoutesCalls) {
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
    for (const std::string_view name : host_commands()) {
        EXPECT_EQ(route_call("main", pages, name, pages), Route::host) << name;
    }
    EXPECT_EQ(not_allowed_text("host:updater.check"), "not allowed: host:updater.check");
    EXPECT_EQ(not_found_text("Status"), "Command Status not found");
}

TEST(Context, HoldsTheIdentityUpdaterSettingsAndResources) {
    const std::optional<AppContext> built = app::build_context_thread();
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
    EXPECT_EQ(context.permissions.size(), 110U);
    EXPECT_EQ(context.origins.pages, native_origins().pages);
    EXPECT_FALSE(context.assets.empty());
}

TEST(ContextThread, BuildsOnAThreadWithAnEightMebibyteStackNamedNurvoContext) {
    std::vector<std::size_t> stacks;
    std::optional<std::string> name;
    const app::SizedThreadRunner recording = [&stacks](std::size_t stack_bytes,
                                                       const std::function<void()>& work) {
        stacks.push_back(stack_bytes);
        return os::run_on_sized_thread(stack_bytes, work);
    };
    const std::optional<AppContext> built = app::build_context_thread(
        [&name] {
            name = os::current_thread_name();
            return build_context();
        },
        recording);
    ASSERT_TRUE(built);
    EXPECT_EQ(built->identity.identifier, "app.nurvo.recorder");
    EXPECT_EQ(stacks, std::vector<std::size_t>{8'388'608});
    EXPECT_EQ(name, "nurvo-context");
}

TEST(ContextThread, ABuildThatFailsGivesNoContext) {
    const std::optional<AppContext> built = app::build_context_thread(
        []() -> AppContext { throw std::runtime_error("no room for the assets"); });
    EXPECT_FALSE(built);
}

TEST(ContextThreadDeathTest, AThreadThatCannotStartPanics) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const app::SizedThreadRunner refusing = [](std::size_t, const std::function<void()>&) {
        return Result<void>(fail("Resource temporarily unavailable"));
    };
    EXPECT_DEATH(std::ignore = app::build_context_thread(build_context, refusing),
                 "unable to create thread with 8MiB stack");
}

}  // namespace
}  // namespace nurvo::webview
