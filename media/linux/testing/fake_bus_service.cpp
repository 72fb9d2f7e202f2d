/*
 * Runs a D-Bus object on its own thread: serve connects, registers the object, requests the name
 * and runs a loop on a private context, while the constructor waits on the condition variable
 * until serve marks it ready. The destructor quits that loop under the mutex and joins the thread;
 * each method call reaches on_call_ through dispatch, with this as user data.
 */
#include "media/linux/testing/fake_bus_service.h"

#include <chrono>
#include <utility>

namespace nurvo::testing {

using namespace std::chrono_literals;

FakeBusService::FakeBusService(const std::string& address, std::string bus_name,
                               std::string object_path, const char* interface_xml, OnCall on_call)
    : bus_name_(std::move(bus_name)),
      object_path_(std::move(object_path)),
      interface_xml_(interface_xml),
      on_call_(std::move(on_call)) {
    // address is copied into the lambda because the caller's reference need not outlive the
    // thread.
    thread_ = std::thread([this, address] { serve(address); });
    std::unique_lock lock(mutex_);
    // Waits until serve sets ready_; after 5 s it returns with the service possibly still
    // starting.
    changed_.wait_for(lock, 5s, [this] { return ready_; });
}

FakeBusService::~FakeBusService() {
    {
        std::lock_guard lock(mutex_);
        // serve sets and clears loop_ on its own thread, so it is read under the mutex and skipped
        // while null.
        if (loop_ != nullptr) {
            g_main_loop_quit(loop_);
        }
    }
    thread_.join();
}

void FakeBusService::dispatch(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                              const gchar* method, GVariant* parameters,
                              GDBusMethodInvocation* invocation, gpointer self) {
    static_cast<FakeBusService*>(self)->on_call_(method, parameters, invocation);
}

void FakeBusService::serve(const std::string& address) {
    GMainContext* context = g_main_context_new();
    // As thread default, the new context receives the connection's dispatches, so calls run in
    // this thread's loop rather than the global default context.
    g_main_context_push_thread_default(context);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(interface_xml_, nullptr);
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    if (bus != nullptr) {
        // Static, so the table outlives the registration that points at it.
        static const GDBusInterfaceVTable vtable{dispatch, nullptr, nullptr, {}};
        g_dbus_connection_register_object(bus, object_path_.c_str(), node->interfaces[0], &vtable,
                                          this, nullptr, nullptr);
        GVariant* owned = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", bus_name_.c_str(), 4U), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        if (owned != nullptr) {
            guint32 reply = 0;
            g_variant_get(owned, "(u)", &reply);
            owns_name_ = reply == 1;  // DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER
            g_variant_unref(owned);
        }
    }
    {
        std::lock_guard lock(mutex_);
        // loop_ and ready_ are published together, so once the constructor returns the destructor
        // can quit the loop.
        loop_ = loop;
        ready_ = true;
        changed_.notify_all();
    }
    g_main_loop_run(loop);
    {
        std::lock_guard lock(mutex_);
        // Cleared before the unref so the destructor never quits a freed loop.
        loop_ = nullptr;
    }
    g_main_loop_unref(loop);
    g_dbus_node_info_unref(node);
    if (bus != nullptr) {
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
    }
    // Popped after the connection is closed, undoing the push on the same thread.
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
}

}  // namespace nurvo::testing
