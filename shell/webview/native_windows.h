#pragma once
// The native window of each open window by label. The host writes it on the loop's thread when
// a window is built or goes; page calls on any thread read it to give their dialogs and drags an
// owner.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "media/window_handle.h"

namespace nurvo::webview {

class NativeWindows {
  public:
    void remember(const std::string& label, media::WindowHandle handle) {
        const std::lock_guard lock(mutex_);
        handles_.insert_or_assign(label, handle);
    }

    void forget(std::string_view label) {
        const std::lock_guard lock(mutex_);
        if (const auto found = handles_.find(label); found != handles_.end()) {
            handles_.erase(found);
        }
    }

    [[nodiscard]] std::optional<media::WindowHandle> find(std::string_view label) const {
        const std::lock_guard lock(mutex_);
        const auto found = handles_.find(label);
        if (found == handles_.end()) {
            return std::nullopt;
        }
        return found->second;
    }

  private:
    mutable std::mutex mutex_;
    std::map<std::string, media::WindowHandle, std::less<>> handles_;
};

}  // namespace nurvo::webview
