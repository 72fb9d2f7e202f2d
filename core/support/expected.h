#pragma once
// tl::expected with [[nodiscard]] on the type itself, so that a returned failure nobody looks
// at is a compile error (tl::expected 1.0 does not mark itself). The attribute only holds when
// this declaration is the first one the compiler sees; both compilers warn (an error here) when
// <tl/expected.hpp> came first, so include this header, never <tl/expected.hpp> directly.

namespace tl {
template <class T, class E>
class [[nodiscard]] expected;
}  // namespace tl

#include <tl/expected.hpp>  // NOLINT(portability-restrict-system-includes): the one place
