#pragma once
// The desktop operations that need GTK: the open, folder and save dialogs (GtkFileChooserNative)
// and dragging a file out of the application window. Everything here runs on the thread of
// GTK's loop; each start_* returns at once and later calls its `done` once, on that thread.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/support/result.h"
#include "media/platform.h"
#include "media/window_handle.h"

namespace nurvo::media::gtk_ui {

// Whether the calling thread is the one running GTK's loop (it owns GLib's default context).
bool on_loop_thread();

// Runs GTK's loop on its own thread until `finished` holds: a modal wait that keeps the window
// alive.
void iterate_until(const std::function<bool()>& finished);

// Files (several; "MP4 videos" and "All files") or one folder; an empty list when cancelled.
void start_open_dialog(std::optional<WindowHandle> owner, PickKind kind, const std::string& title,
                       std::function<void(std::vector<std::filesystem::path>)> done);

// A target file, starting from `name` (already cleaned) in `folder` (GTK's choice when empty);
// none when cancelled. GTK confirms the replacing of the typed name; a name typed without an
// extension gets ".mp4", and when a file of that name exists the dialog comes back with it.
void start_save_dialog(std::optional<WindowHandle> owner, const std::string& title,
                       const std::string& name, const std::filesystem::path& folder,
                       std::function<void(std::optional<std::filesystem::path>)> done);

// Drags `file` (as text/uri-list, to be copied or linked) from the owner window, or from an
// invisible source when the owner is none or not one of this process's GTK windows; done when
// the drag ends, dropped or cancelled, or at once with the error when it cannot start.
void start_drag(std::optional<WindowHandle> owner, const std::filesystem::path& file,
                std::function<void(Result<void>)> done);

}  // namespace nurvo::media::gtk_ui
