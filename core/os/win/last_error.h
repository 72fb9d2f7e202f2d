#pragma once
// The Win32 half's error conversion, shared by its files.

#include <cstdint>

#include "core/support/result.h"

namespace nurvo::os {

// An Error for Win32 error `code`, with its kind.
Error error_from_code(std::uint32_t code);
// An Error for GetLastError().
Error last_error();

}  // namespace nurvo::os
