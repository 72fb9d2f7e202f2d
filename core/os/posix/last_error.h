#pragma once
// The POSIX half's error conversion, shared by its files.

#include "core/support/result.h"

namespace nurvo::os {

// An Error for errno value `code`, with its kind.
Error error_from_errno(int code);
// An Error for the current errno.
Error last_error();

}  // namespace nurvo::os
