#pragma once
// 128-bit integers for products of 64-bit tick counts and 32-bit rates (GCC and Clang).

#include "core/support/ticks.h"

namespace nurvo::mp4 {

__extension__ typedef unsigned __int128 uint128;

}  // namespace nurvo::mp4
