#pragma once
// GLib's messages (GLib, GTK, GDK, WebKitGTK and the other libraries that log through it) as
// lines of the program's log, under their log domain, instead of standard error.

namespace nurvo::app::gtk {

// Makes the program's logger GLib's log writer for the whole process: errors at error,
// criticals and warnings at warn, messages and infos at info, debug messages at debug. Infos
// and debug messages that GLib itself would drop (G_MESSAGES_DEBUG) stay dropped. While no
// logger is installed GLib writes as it would without us. Call it once, before GLib logs.
void route_glib_log() noexcept;

}  // namespace nurvo::app::gtk
