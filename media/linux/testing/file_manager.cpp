// nurvo_test_file_manager: a stand-in file manager on the session bus of
// DBUS_SESSION_BUS_ADDRESS. It owns org.freedesktop.FileManager1, prints "ready" once it does
// (or "no name" and ends), then one line "ShowItems URI…" per call, until it is stopped.
#include <gio/gio.h>

#include <cstdio>
#include <string>

namespace {

// Introspection data for the one interface served: ShowItems takes an array of URI strings and a
// startup id string and returns nothing. main parses it once, and on_bus registers interfaces[0],
// which is this interface.
constexpr const char* interface_xml = R"(
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems">
      <arg type="as" name="URIs" direction="in"/><arg type="s" name="StartupId" direction="in"/>
    </method>
  </interface>
</node>)";

// Flushes after every line, so a test reading the pipe sees each line as soon as it is printed.
void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
    std::string line = method;
    GVariantIter* uris = nullptr;
    const gchar* startup = nullptr;
    // The "&s" form borrows the startup id from `parameters` without copying it. The array
    // iterator is a new allocation, which is why it is freed after the loop.
    g_variant_get(parameters, "(as&s)", &uris, &startup);
    for (const gchar* uri = nullptr; g_variant_iter_next(uris, "&s", &uri);) {
        line += " ";
        line += uri;
    }
    g_variant_iter_free(uris);
    say(line);
    // A null value replies with no out arguments, as the XML declares.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

// State shared with the bus callbacks through their user-data pointer. It lives on main's stack
// for the whole main loop.
struct Served {
    GDBusNodeInfo* node;
    GMainLoop* loop;
};

// GDBus calls this once the connection exists and before the name is acquired, so the object is
// already registered when "ready" is printed.
void on_bus(GDBusConnection* bus, const gchar*, gpointer served) {
    static const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
    g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1",
                                      static_cast<Served*>(served)->node->interfaces[0], &vtable,
                                      nullptr, nullptr, nullptr);
}

void on_acquired(GDBusConnection*, const gchar*, gpointer) {
    say("ready");
}

// Reached when the name is already taken (DO_NOT_QUEUE means no waiting for it) or when the bus
// cannot be reached. Quitting the loop lets main clean up and exit.
void on_lost(GDBusConnection*, const gchar*, gpointer served) {
    say("no name");
    g_main_loop_quit(static_cast<Served*>(served)->loop);
}

}  // namespace

int main() {
    Served served{g_dbus_node_info_new_for_xml(interface_xml, nullptr),
                  g_main_loop_new(nullptr, FALSE)};
    // Ownership is driven entirely by the three callbacks above, and the loop below must run for
    // any of them to fire.
    const guint owner = g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.FileManager1",
                                       G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, on_bus, on_acquired,
                                       on_lost, &served, nullptr);
    g_main_loop_run(served.loop);
    // The name is released before the loop and the node data it uses are freed.
    g_bus_unown_name(owner);
    g_main_loop_unref(served.loop);
    g_dbus_node_info_unref(served.node);
    return 0;
}
