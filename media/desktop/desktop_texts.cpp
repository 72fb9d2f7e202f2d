/*
 * Formats the desktop operations' messages, each path shown through os::path_to_utf8 and each
 * platform's error code in the form that platform reports it.
 */
#include "media/desktop/desktop_texts.h"

#include <fmt/format.h>

#include "core/os/file.h"

namespace nurvo::desktop::texts {

std::string not_a_file(const std::filesystem::path& path) {
    return fmt::format("not a file: {}", os::path_to_utf8(path));
}

std::string still_there(const std::filesystem::path& path) {
    return fmt::format("{} is still there", os::path_to_utf8(path));
}

std::string not_found(const std::filesystem::path& path) {
    return fmt::format("not found: {}", os::path_to_utf8(path));
}

// The code is shown as upper-case hex after 0x, so 0x80070020 reads "error 0x80070020".
std::string cannot_recycle(const std::filesystem::path& path, std::uint32_t code) {
    return fmt::format(
        "cannot move {} to the Recycle Bin (error 0x{:X}; is it open in another app?)",
        os::path_to_utf8(path), code);
}

// This code is shown in signed decimal, unlike the hex of cannot_recycle.
std::string windows_could_not_open(const std::filesystem::path& path, std::int64_t code) {
    return fmt::format("Windows could not open {} (error {})", os::path_to_utf8(path), code);
}

std::string cannot_trash(const std::filesystem::path& path, std::string_view why) {
    return fmt::format("cannot move {} to the trash: {}", os::path_to_utf8(path), why);
}

// The status is the xdg-open process's exit status, in decimal.
std::string xdg_open_failed(const std::filesystem::path& path, int status) {
    return fmt::format("could not open {} (xdg-open exit status {})", os::path_to_utf8(path),
                       status);
}

std::string could_not_show(const std::filesystem::path& path, std::string_view why) {
    return fmt::format("could not show {}: {}", os::path_to_utf8(path), why);
}

// `why` is passed through unchanged after the "clipboard: " prefix.
std::string clipboard_failed(std::string_view why) {
    return fmt::format("clipboard: {}", why);
}

}  // namespace nurvo::desktop::texts
