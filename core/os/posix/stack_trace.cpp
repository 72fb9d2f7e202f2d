/*
 * Walks the calling thread's stack with backtrace and names each frame through dladdr and the C++
 * demangler. It also finds the program's load address as the first object dl_iterate_phdr lists.
 */
#include "core/os/stack_trace.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>

#include <array>
#include <cstdlib>

#include <fmt/format.h>

namespace nurvo::os {
namespace {

std::string symbol_of(void* address) {
    Dl_info info{};
    // An address dladdr cannot place or name gives an empty string, so its line shows the address
    // alone.
    if (::dladdr(address, &info) == 0 || info.dli_sname == nullptr) {
        return {};
    }
    int status = 0;
    char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
    // When demangling fails (status not zero, as for a plain C name), the raw symbol is kept.
    std::string name = status == 0 && demangled != nullptr ? demangled : info.dli_sname;
    std::free(demangled);  // NOLINT(cppcoreguidelines-no-malloc): allocated by the demangler
    return name;
}

}  // namespace

std::string capture_stack_text(unsigned skip) {
    std::array<void*, 128> frames{};
    const int count = ::backtrace(frames.data(), static_cast<int>(frames.size()));
    std::string text;
    unsigned index = 0;
    // The +1 drops this function's own frame, so skip 2 starts at frames[3]; index still numbers
    // the lines from 0.
    for (int i = static_cast<int>(skip) + 1; i < count; ++i) {
        const auto address = reinterpret_cast<std::uintptr_t>(frames[static_cast<std::size_t>(i)]);
        const std::string symbol = symbol_of(frames[static_cast<std::size_t>(i)]);
        text += fmt::format("{:3}: {:#018x}", index++, address);
        if (!symbol.empty()) {
            text += ' ';
            text += symbol;
        }
        text += '\n';
    }
    return text;
}

std::optional<std::uint64_t> program_load_address() {
    std::optional<std::uint64_t> base;
    // The first object listed is the program itself.
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            *static_cast<std::optional<std::uint64_t>*>(data) = info->dlpi_addr;
            // Returning 1 stops the walk after the first object.
            return 1;
        },
        &base);
    return base;
}

}  // namespace nurvo::os
