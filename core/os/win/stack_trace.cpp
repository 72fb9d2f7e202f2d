/*
 * Captures the calling thread's return addresses as numbered hex lines, and reports the address at
 * which the program's module is loaded.
 */
#include "core/os/stack_trace.h"

#include <windows.h>

#include <array>

#include <fmt/format.h>

namespace nurvo::os {

std::string capture_stack_text(unsigned skip) {
    std::array<void*, 62> frames{};  // CaptureStackBackTrace takes fewer than 63 on old systems
    // One extra frame is skipped for this function itself.
    const USHORT count = ::CaptureStackBackTrace(
        static_cast<DWORD>(skip) + 1, static_cast<DWORD>(frames.size()), frames.data(), nullptr);
    std::string text;
    for (USHORT i = 0; i < count; ++i) {
        // For example, frame 2 prints as "  2: 0x" followed by sixteen hex digits.
        text += fmt::format("{:3}: {:#018x}\n", i, reinterpret_cast<std::uintptr_t>(frames[i]));
    }
    return text;
}

std::optional<std::uint64_t> program_load_address() {
    const HMODULE module = ::GetModuleHandleW(nullptr);
    if (module == nullptr) {
        return std::nullopt;
    }
    // The program's module handle is its base address.
    return reinterpret_cast<std::uintptr_t>(module);
}

}  // namespace nurvo::os
