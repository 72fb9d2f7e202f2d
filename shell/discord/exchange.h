#pragma once
// The two exchanges the program has with the Discord client: the handshake that makes a
// connection and the command that sets the activity. Both answer pings while they wait and end
// at the connection's deadline.

#include <string_view>

#include "core/json/value.h"
#include "core/support/result.h"
#include "shell/discord/connection.h"

namespace nurvo::discord {

inline constexpr std::string_view no_command_answer_message = "Discord didn't answer the command";

// {"v":1,"client_id":"<application id>"}
json::Value handshake_payload(std::string_view application_id);

// Sends the handshake and waits for READY, until now + the command timeout.
Result<void> handshake(DiscordConnection& connection, std::string_view application_id);

// Sends SET_ACTIVITY for `process_id` with the next nonce of the connection and waits for the
// reply carrying that nonce, until now + the command timeout.
Result<void> set_activity(DiscordConnection& connection, std::uint32_t process_id,
                          json::Value activity);

}  // namespace nurvo::discord
