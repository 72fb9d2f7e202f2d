#pragma once
// One connection to the Discord client and the frames that go over it: every read and write is
// non-blocking, polled until the connection's deadline, so the caller can never hang on the
// client.

#include <cstdint>
#include <memory>
#include <string_view>

#include "core/json/value.h"
#include "core/support/result.h"
#include "shell/discord/byte_stream.h"
#include "shell/discord/frame.h"
#include "shell/discord/timing.h"

namespace nurvo::discord {

inline constexpr std::string_view not_reading_message = "Discord isn't reading";
inline constexpr std::string_view no_answer_message = "Discord didn't answer";
inline constexpr std::string_view end_of_data_message = "Discord ended the connection";

struct DiscordConnection {
    DiscordConnection(std::unique_ptr<ByteStream> opened, const Timing& clock) noexcept
        : stream(std::move(opened)), timing(clock) {}

    std::unique_ptr<ByteStream> stream;
    const Timing& timing;
    MonotonicTime deadline{};      // reads and writes give up after this moment
    std::uint32_t process_id = 0;  // the process the handshake was made for
    std::uint64_t nonce = 0;       // the last command's number on this connection
};

// Writes the whole frame of `payload` serialized compactly, before the deadline.
Result<void> write_frame(DiscordConnection& connection, Opcode opcode, const json::Value& payload);

// Writes a frame whose payload is `payload_bytes` as they are (a pong echoing its ping).
Result<void> write_frame_bytes(DiscordConnection& connection, Opcode opcode,
                               std::string_view payload_bytes);

// Reads one whole frame before the deadline: a payload announced longer than
// max_payload_bytes fails with "frame too big" before it is read, one that is not JSON with the
// reader's error.
Result<Frame> read_frame(DiscordConnection& connection);

}  // namespace nurvo::discord
