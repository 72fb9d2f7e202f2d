#pragma once
// Making a connection: the Discord client listens on one of the pipes numbered 0 to 9.

#include <cstdint>
#include <memory>
#include <string_view>

#include "core/support/result.h"
#include "shell/discord/byte_stream.h"
#include "shell/discord/connection.h"
#include "shell/discord/timing.h"

namespace nurvo::discord {

inline constexpr unsigned pipe_count = 10;

// Tries the pipes 0 to 9 in order. The first that opens and passes the owner check is the only
// one used: the handshake over it decides the attempt. When none opens, fails with the last
// pipe's error. The connection is made for `process_id` with its nonce counter at 0.
Result<std::unique_ptr<DiscordConnection>> connect(PipeOpener& opener, const Timing& timing,
                                                   std::string_view application_id,
                                                   std::uint32_t process_id);

}  // namespace nurvo::discord
