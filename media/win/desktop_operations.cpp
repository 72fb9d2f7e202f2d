// The desktop operations are not built yet: each reports so.
#include "media/win/desktop_operations.h"

namespace nurvo::desktop {

Result<void> recycle(const std::filesystem::path&) {
    return media::fail_not_available();
}

Result<void> open(const std::filesystem::path&) {
    return media::fail_not_available();
}

Result<void> reveal(const std::filesystem::path&) {
    return media::fail_not_available();
}

Result<void> copy_files(const std::vector<std::filesystem::path>&) {
    return media::fail_not_available();
}

Result<std::vector<std::filesystem::path>> open_dialog(std::optional<media::WindowHandle>,
                                                       media::PickKind, const std::wstring&) {
    return media::fail_not_available();
}

Result<std::optional<std::filesystem::path>> save_dialog(std::optional<media::WindowHandle>,
                                                         const std::wstring&, const std::wstring&) {
    return media::fail_not_available();
}

Result<void> drag_file(std::optional<media::WindowHandle>, const std::filesystem::path&) {
    return media::fail_not_available();
}

}  // namespace nurvo::desktop
