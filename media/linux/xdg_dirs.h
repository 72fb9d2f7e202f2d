#pragma once
// The program's folders on Linux, after the XDG base-directory and user-directory rules.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace nurvo::xdg {

// What the folder rules read from the process's environment.
struct Environment {
    std::optional<std::string> data_home;    // $XDG_DATA_HOME
    std::optional<std::string> config_home;  // $XDG_CONFIG_HOME
    std::optional<std::string> home;         // $HOME, else the password database's entry
    std::optional<std::string> runtime_dir;  // $XDG_RUNTIME_DIR

    static Environment current();
};

// $XDG_DATA_HOME, else $HOME/.local/share; relative values are ignored. Without either, the
// private runtime folder, and as a last resort the current folder (never a shared /tmp).
std::filesystem::path data_home(const Environment& environment);

// Where user-dirs.dirs lives: $XDG_CONFIG_HOME, else $HOME/.config.
std::optional<std::filesystem::path> user_dirs_file(const Environment& environment);

// The XDG_VIDEOS_DIR entry of a user-dirs.dirs text ("$HOME/..." or an absolute path; the last
// valid entry counts); none when there is no valid entry. An entry that names the home folder
// itself (the way a disabled folder is written) gives `home`.
std::optional<std::filesystem::path> videos_dir_entry(std::string_view user_dirs_text,
                                                      const std::filesystem::path& home);

// The data folder: data_home joined with the product folder name.
std::filesystem::path data_dir(const Environment& environment, std::string_view product_folder);

// The default clips folder: the videos folder (the user-dirs entry, else $HOME/Videos) joined
// with the product folder name; the data folder's form when there is no videos folder (no home,
// or the entry disabled).
std::filesystem::path default_clips_dir(const Environment& environment,
                                        std::optional<std::string_view> user_dirs_text,
                                        std::string_view product_folder);

}  // namespace nurvo::xdg
