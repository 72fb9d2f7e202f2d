#pragma once
// The card shown most recently, one for the whole process, so that a newer card takes over
// from an older one on another thread.

#include <cstdint>
#include <optional>

namespace nurvo::overlay::current_notice {

// Makes `window` the current card; the one it replaces, if any.
std::optional<std::uint64_t> take_over(std::uint64_t window) noexcept;
// Clears the current card if it is still `window` (a newer card is never cleared).
void release(std::uint64_t window) noexcept;
// The current card; none when no card is shown.
std::optional<std::uint64_t> get() noexcept;

}  // namespace nurvo::overlay::current_notice
