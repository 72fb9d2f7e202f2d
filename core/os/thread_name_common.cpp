#include <algorithm>
#include <array>

#include "core/os/thread_name.h"
#include "core/os/thread_name_store.h"

namespace nurvo::os {
namespace {

// Plain bytes, no destructor: read by the panic hook, possibly while the thread ends.
thread_local std::array<char, 64> kept_name{};
thread_local std::size_t kept_length = 0;
thread_local bool named = false;

}  // namespace

void keep_thread_name(std::string_view name) noexcept {
    kept_length = std::min(name.size(), kept_name.size());
    std::copy_n(name.data(), kept_length, kept_name.data());
    named = true;
}

std::optional<std::string> current_thread_name() {
    if (!named) {
        return std::nullopt;
    }
    return std::string(kept_name.data(), kept_length);
}

}  // namespace nurvo::os
