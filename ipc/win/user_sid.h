#pragma once
// The user's SID, the pipe path built from it, and the check of a pipe's owner.

#include <string>
#include <string_view>

#include "core/support/result.h"

namespace nurvo::ipc::win {

// Looks the SID of the process token's user up and returns its text (S-1-5-…), or the text of
// the failure. Not cached: init_user_sid keeps the first result.
Result<std::string> lookup_user_sid();

// Runs the lookup once per process; later calls do nothing.
void init_user_sid();

// The user's SID text, or "user SID: {text}" when the lookup failed.
Result<std::string> user_sid();

// The zero-terminated UTF-16 path "\\.\pipe\{base}-{SID}".
Result<std::wstring> pipe_path(std::string_view base_name);

inline constexpr std::string_view foreign_owner_message =
    "the pipe belongs to another Windows user";

// Accepts a pipe owned by the user or by the Administrators group; refuses any other owner
// with foreign_owner_message, and an owner that cannot be read with "can't check the pipe's
// owner: {message}". `pipe` is the HANDLE of an open pipe.
Result<void> check_pipe_owner(void* pipe);

}  // namespace nurvo::ipc::win
