#pragma once
// The program's folders: the data folder and the default clips folder.

#include <windows.h>

#include <shlobj.h>

#include <filesystem>
#include <optional>
#include <string_view>

namespace nurvo::desktop {

// A known folder of the current user; none when the system has none.
std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id);

// The user's temporary folder.
std::filesystem::path temporary_folder();

// LocalAppData (else the temporary folder) joined with `product_folder`.
std::filesystem::path data_dir(std::string_view product_folder);

// Videos (else the data folder) joined with `product_folder`.
std::filesystem::path default_clips_dir(std::string_view product_folder);

}  // namespace nurvo::desktop
