#pragma once
// Test support: the size of the largest single allocation through operator new since the last
// reset. Linking largest_allocation.cpp into a test replaces the global operator new.

#include <cstddef>

void reset_largest_allocation() noexcept;
std::size_t largest_allocation() noexcept;
