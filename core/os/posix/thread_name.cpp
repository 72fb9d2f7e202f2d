#include "core/os/thread_name.h"
#include "core/os/thread_name_store.h"

#include <pthread.h>

#include <algorithm>
#include <array>

namespace nurvo::os {

void set_current_thread_name(std::string_view name) noexcept {
    keep_thread_name(name);
    // The kernel keeps at most 15 bytes and a terminating zero.
    std::array<char, 16> buffer{};
    const std::size_t length = std::min<std::size_t>(name.size(), buffer.size() - 1);
    std::copy_n(name.data(), length, buffer.data());
    ::pthread_setname_np(::pthread_self(), buffer.data());
}

}  // namespace nurvo::os
