/*
 * Reads and writes Discord frames over a DiscordConnection. write_frame serializes compact JSON
 * and hands it to write_frame_bytes, which encodes the frame and loops on try_write. read_frame
 * reads the header and then the payload through read_exact, and parses the payload as JSON. Every
 * loop sleeps for poll_interval when it makes no progress and fails with timed_out once now()
 * reaches connection.deadline, which the caller must set before calling.
 */
#include "shell/discord/connection.h"

#include <algorithm>
#include <span>
#include <string>

#include "core/json/parse.h"
#include "core/json/writer.h"

namespace nurvo::discord {
namespace {

// Fills `into` with bytes from the stream: asks what waits, reads up to the missing count, and
// polls while nothing waits.
Result<void> read_exact(DiscordConnection& connection, std::span<char> into) {
    std::size_t filled = 0;
    while (filled < into.size()) {
        // The stream is asked what waits before each read, because try_read is called only after
        // bytes are reported.
        auto waiting = connection.stream->bytes_waiting();
        if (!waiting) {
            return fail(std::move(waiting.error()));
        }
        if (*waiting == 0) {
            if (connection.timing.now() >= connection.deadline) {
                return fail(std::string(no_answer_message), ErrorKind::timed_out);
            }
            connection.timing.sleep(connection.timing.poll_interval);
            continue;
        }
        // For example, with an 8-byte buffer, 3 bytes filled and 9 waiting, it reads min(9, 5) =
        // 5.
        const std::size_t wanted = std::min(*waiting, into.size() - filled);
        auto got = connection.stream->try_read(into.subspan(filled, wanted));
        if (!got) {
            return fail(std::move(got.error()));
        }
        // A zero read here is the peer ending the stream, not a lack of data.
        if (*got == 0) {
            return fail(std::string(end_of_data_message), ErrorKind::unexpected_eof);
        }
        filled += *got;
    }
    return {};
}

}  // namespace

Result<void> write_frame(DiscordConnection& connection, Opcode opcode, const json::Value& payload) {
    std::string text;
    json::write(text, payload, json::Layout::compact);
    return write_frame_bytes(connection, opcode, text);
}

Result<void> write_frame_bytes(DiscordConnection& connection, Opcode opcode,
                               std::string_view payload_bytes) {
    const std::string bytes = encode_frame(static_cast<std::uint32_t>(opcode), payload_bytes);
    std::string_view rest = bytes;
    while (!rest.empty()) {
        auto moved = connection.stream->try_write(rest);
        if (!moved) {
            return fail(std::move(moved.error()));
        }
        if (*moved > 0) {
            // min keeps a stream that reports more than it was offered from overrunning rest.
            rest.remove_prefix(std::min(*moved, rest.size()));
            continue;
        }
        // The deadline is checked only when nothing was taken, so a write that keeps making
        // progress is not cut off.
        if (connection.timing.now() >= connection.deadline) {
            return fail(std::string(not_reading_message), ErrorKind::timed_out);
        }
        connection.timing.sleep(connection.timing.poll_interval);
    }
    return {};
}

Result<Frame> read_frame(DiscordConnection& connection) {
    std::array<char, header_bytes> header_bytes_read{};
    if (auto header = read_exact(connection, header_bytes_read); !header) {
        return fail(std::move(header.error()));
    }
    const FrameHeader header = decode_header(header_bytes_read);
    // The length is checked before the resize, so an oversized announced length never allocates a
    // buffer.
    if (header.length > max_payload_bytes) {
        return fail(std::string(frame_too_big_message), ErrorKind::invalid_data);
    }
    Frame frame;
    frame.opcode = header.opcode;
    frame.payload.resize(header.length);
    if (auto payload = read_exact(connection, frame.payload); !payload) {
        return fail(std::move(payload.error()));
    }
    auto value = json::parse(frame.payload, json::Form::pipe);
    if (!value) {
        // A parse failure keeps the parser's message but is marked invalid_data.
        return fail(value.error().message, ErrorKind::invalid_data);
    }
    frame.value = std::move(*value);
    return frame;
}

}  // namespace nurvo::discord
