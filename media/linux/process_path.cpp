/*
 * Reads the /proc/PID/exe link into a buffer that doubles until the whole target fits, then strips
 * the deleted marker and repairs invalid UTF-8.
 */
#include "media/linux/process_path.h"

#include <unistd.h>

#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/support/utf8.h"

namespace nurvo::xdg {

std::optional<std::string> process_image_path(std::uint32_t process_id) {
    const std::string link = fmt::format("/proc/{}/exe", process_id);
    std::vector<char> buffer(4096);
    while (true) {
        const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
        if (length <= 0) {
            return std::nullopt;
        }
        // readlink neither terminates nor reports truncation, so only a result shorter than the
        // buffer is known whole; 4096 bytes from 4096 retries at 8192.
        if (static_cast<std::size_t>(length) < buffer.size()) {
            std::string_view path(buffer.data(), static_cast<std::size_t>(length));
            constexpr std::string_view deleted = " (deleted)";
            if (path.ends_with(deleted)) {
                path.remove_suffix(deleted.size());
            }
            return utf8::replace_invalid(path);
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace nurvo::xdg
