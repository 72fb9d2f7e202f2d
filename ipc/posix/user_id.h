#pragma once
#include <sys/types.h>

#include <string>

#include "core/support/result.h"

namespace nurvo::ipc::posix {

// The effective user id in decimal: the identity that names this user's pipe, looked up once.
Result<std::string> user_id_text();

// The effective user id, read once: this process never changes its user.
uid_t effective_user() noexcept;

}  // namespace nurvo::ipc::posix
