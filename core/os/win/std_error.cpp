/*
 * Writes text straight to the standard error handle in chunks of at most 1 GiB, looping over
 * partial writes.
 */
#include "core/os/std_error.h"

#include <windows.h>

#include <algorithm>

namespace nurvo::os {

void write_standard_error(std::string_view text) noexcept {
    HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return;
    }
    while (!text.empty()) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 30));
        DWORD written = 0;
        // A failed or zero-byte write ends the loop so that it cannot spin, and the rest of the
        // text is dropped.
        if (!::WriteFile(handle, text.data(), chunk, &written, nullptr) || written == 0) {
            return;
        }
        text.remove_prefix(written);
    }
}

}  // namespace nurvo::os
