#pragma once
// The Discord client's pipes on this system: named pipes on Windows, Unix sockets on Linux.
// CMake picks the half.

#include <memory>

#include "shell/discord/byte_stream.h"

namespace nurvo::discord {

std::unique_ptr<PipeOpener> native_pipe_opener();

}  // namespace nurvo::discord
