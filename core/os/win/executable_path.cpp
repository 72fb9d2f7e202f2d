/*
 * Finds the running program's own file path, growing a wide buffer from MAX_PATH until the whole
 * name fits.
 */
#include <windows.h>

#include <string>

#include "core/os/executable_path.h"

namespace nurvo::os {

std::optional<std::filesystem::path> executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return std::nullopt;
        }
        // A length equal to the buffer size means the name was cut. The buffer doubles (260, 520,
        // ...) and the function gives up once the size has reached 32768.
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        if (buffer.size() >= 32768) {
            return std::nullopt;
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace nurvo::os
