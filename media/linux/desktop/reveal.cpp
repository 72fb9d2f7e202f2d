/*
 * Reveals a file by first asking a FileManager1 service over a session-bus connection made for
 * this call to show it, then, if that fails, by launching xdg-open on the folder that holds it.
 * When both fail, the two error texts are joined into one message.
 */
#include "media/linux/desktop/reveal.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "media/desktop/desktop_texts.h"
#include "media/desktop/file_uri.h"
#include "media/linux/desktop/xdg_open.h"

namespace nurvo::xdg {
namespace {

// Limits the ShowItems call, so a missing or hung file manager cannot hold the caller longer than
// this.
constexpr int call_timeout_ms = 5000;

struct ConnectionClose {
    void operator()(GDBusConnection* bus) const noexcept {
        // The connection is closed before the last reference is dropped.
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
    }
};

// Asks the file manager to show `uri`; the error text when it cannot.
Result<void> show_items(const std::string& uri) {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Unset or empty means there is no session bus to reach; this is reported before any
    // connection attempt.
    if (address == nullptr || *address == 0) {
        return fail("no session bus");
    }
    // A private connection: the shared one would tie this short-lived thread's call to
    // whatever else the process does with the bus.
    GError* error = nullptr;
    std::unique_ptr<GDBusConnection, ConnectionClose> bus(g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error));
    if (!bus) {
        // The message is copied into a string before g_clear_error frees the GError.
        std::string why = error != nullptr ? error->message : "cannot connect to the session bus";
        g_clear_error(&error);
        return fail(std::move(why));
    }
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&uris, "s", uri.c_str());
    // ShowItems takes an array of URIs and a startup id; here the array has one URI and the
    // startup id is empty.
    GVariant* reply = g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, &error);
    if (reply == nullptr) {
        std::string why = error != nullptr ? error->message : "ShowItems failed";
        g_clear_error(&error);
        return fail(std::move(why));
    }
    g_variant_unref(reply);
    return {};
}

}  // namespace

Result<void> reveal_file(const std::filesystem::path& file) {
    struct stat info {};
    // lstat, so a dangling symbolic link still counts as present and can be shown.
    if (::lstat(file.c_str(), &info) != 0) {
        return fail(desktop::texts::not_found(file));
    }
    const std::filesystem::path absolute = std::filesystem::absolute(file);
    const Result<void> shown = show_items(desktop::file_uri(absolute.native()));
    if (shown) {
        return {};
    }
    // The fallback opens the parent folder, which shows where the file is without selecting it.
    auto opened = launch_xdg_open(absolute.parent_path());
    if (opened) {
        return {};
    }
    return fail(desktop::texts::could_not_show(
        file, fmt::format("{}; {}", shown.error().message, opened.error().message)));
}

}  // namespace nurvo::xdg
