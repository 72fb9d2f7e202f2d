#include "shell/system/open_folder.h"

#include <gio/gio.h>

#include <memory>
#include <string>
#include <system_error>

namespace nurvo::system {

Result<void> open_folder(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const std::unique_ptr<GFile, decltype(&g_object_unref)> file(
        g_file_new_for_path(folder.c_str()), g_object_unref);
    const std::unique_ptr<char, decltype(&g_free)> uri(g_file_get_uri(file.get()), g_free);
    // Not waited for: GIO reaps the handler from the main context, which the event loop runs.
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.get(), nullptr, &error) == FALSE) {
        std::string message = error != nullptr ? error->message : "no program opens folders";
        g_clear_error(&error);
        return fail(std::move(message));
    }
    return {};
}

}  // namespace nurvo::system
