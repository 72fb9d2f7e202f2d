#pragma once
// The 128-bit integer for products of 64-bit tick counts and rates that must not overflow
// (a GCC and Clang extension; both of our compilers have it).

namespace nurvo {

__extension__ typedef __int128 int128;

}  // namespace nurvo
