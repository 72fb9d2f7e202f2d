#pragma once
// The Discord client's pipes on Linux: Unix stream sockets "discord-ipc-{n}" in the first of
// the folders named by XDG_RUNTIME_DIR, TMPDIR, TMP and TEMP that is set, else /tmp (the
// desktop client's own convention there).

#include <filesystem>
#include <memory>

#include "shell/discord/byte_stream.h"

namespace nurvo::discord::posix {

std::filesystem::path socket_folder();

// Opens sockets in `folder`. The owner check accepts a server running as this user or as root
// (root standing where Windows accepts the Administrators group).
std::unique_ptr<PipeOpener> unix_pipe_opener(std::filesystem::path folder);

}  // namespace nurvo::discord::posix
