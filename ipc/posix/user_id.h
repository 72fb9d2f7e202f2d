#pragma once
#include <string>

#include "core/support/result.h"

namespace nurvo::ipc::posix {

// The effective user id in decimal: the identity that names this user's pipe, looked up once.
Result<std::string> user_id_text();

}  // namespace nurvo::ipc::posix
