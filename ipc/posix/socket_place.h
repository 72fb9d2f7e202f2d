#pragma once
// Where the pipe's Unix socket lives: a folder private to the user, so no other user can reach
// the socket or put one of their own in its place.

#include <filesystem>
#include <string_view>

#include "core/support/result.h"

namespace nurvo::ipc::posix {

enum class FolderUse { create, find };

// $XDG_RUNTIME_DIR/nurvo when XDG_RUNTIME_DIR is an absolute path, else /tmp/nurvo-{uid}.
// FolderUse::create (the server) makes a missing folder with mode 0700 and checks that it is a
// real folder (not a link), owned by the effective user, with no access for group or others.
// FolderUse::find (the client) only names it: the client checks the server itself, by the
// peer's credentials, before it sends anything.
Result<std::filesystem::path> runtime_folder(FolderUse use);

Result<void> check_private_folder(const std::filesystem::path& folder);

struct SocketPlace {
    std::filesystem::path socket;  // {folder}/{base}-{uid}.sock
    std::filesystem::path lock;    // {folder}/{base}-{uid}.lock: held by the serving process
};

// Refuses a base name holding "/" or NUL, and a socket path too long for a socket address.
Result<SocketPlace> socket_place(const std::filesystem::path& folder, std::string_view base_name,
                                 std::string_view user_id);

}  // namespace nurvo::ipc::posix
