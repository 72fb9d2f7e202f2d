/*
 * Shows a notice as a freedesktop desktop notification over D-Bus, all synchronously on the
 * calling thread. It connects to the session bus and sends Notify with the texts from
 * balloon_texts. Then it sleeps for shown_for and sends CloseNotification for the id it got back.
 * A missing bus or a failed Notify ends the function quietly.
 */
#include "media/linux/overlay/notification_balloon.h"

#include <gio/gio.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "core/support/build_flavour.h"
#include "core/support/utf16.h"
#include "media/overlay/balloon_text.h"

namespace nurvo::overlay {
namespace {

// Deleters so the connection and the replies are unreferenced on every return path.
struct GObjectFree {
    void operator()(void* object) const noexcept { g_object_unref(object); }
};
struct VariantFree {
    void operator()(GVariant* variant) const noexcept { g_variant_unref(variant); }
};

constexpr const char* service = "org.freedesktop.Notifications";
constexpr const char* object_path = "/org/freedesktop/Notifications";
// Applies to each call, so a hung server delays the notice by at most 2 s per call.
constexpr int call_timeout_ms = 2000;
constexpr auto shown_for = std::chrono::seconds(6);

// A private connection to the session bus named by the environment; GLib would otherwise try
// to launch a bus of its own.
std::unique_ptr<GDBusConnection, GObjectFree> session_bus() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // An unset or empty address gives no bus at all, rather than a default one.
    if (address == nullptr || *address == 0) {
        return nullptr;
    }
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    // The error text is dropped; a failed connect leaves bus null, and the empty pointer tells the
    // caller.
    g_clear_error(&error);
    return std::unique_ptr<GDBusConnection, GObjectFree>(bus);
}

// NO_AUTO_START keeps the bus from launching a notification server. The result is null on an
// error, a timeout, or a reply not of type answer.
std::unique_ptr<GVariant, VariantFree> call(GDBusConnection* bus, const char* method,
                                            GVariant* arguments, const GVariantType* answer) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, service, object_path, service, method, arguments, answer,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, call_timeout_ms, nullptr, &error);
    g_clear_error(&error);
    return std::unique_ptr<GVariant, VariantFree>(reply);
}

}  // namespace

void show_notification_balloon(const OverlayNotice& notice) {
    const auto bus = session_bus();
    if (!bus) {
        return;
    }
    const BalloonTexts texts = balloon_texts(notice, product_name());
    const std::string application = utf16::to_utf8(texts.tip);
    const std::string summary = utf16::to_utf8(texts.title);
    const std::string body = utf16::to_utf8(texts.body);
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    // Arguments in Notify order: application name, replaces-id 0 for a new notification, no icon,
    // summary, body, no actions, no hints, and expire timeout -1 for the server's default.
    const auto shown = call(bus.get(), "Notify",
                            g_variant_new("(susssasa{sv}i)", application.c_str(), 0U, "",
                                          summary.c_str(), body.c_str(), &actions, &hints, -1),
                            G_VARIANT_TYPE("(u)"));
    if (!shown) {
        return;  // no notification server
    }
    guint32 id = 0;
    g_variant_get(shown.get(), "(u)", &id);
    // Blocks the calling thread for the whole six seconds.
    std::this_thread::sleep_for(shown_for);
    // The reply is ignored; the notification may already have been closed by the user or have
    // expired.
    call(bus.get(), "CloseNotification", g_variant_new("(u)", id), nullptr);
    // Pushes the close message out before the connection is released on return.
    g_dbus_connection_flush_sync(bus.get(), nullptr, nullptr);
}

}  // namespace nurvo::overlay
