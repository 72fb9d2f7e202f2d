/*
 * Carries out the two request/reply exchanges over a DiscordConnection. handshake and set_activity
 * each reset the connection's deadline, write one frame, and then pass await_reply a decision
 * function. That function judges each opcode-1 reply. Meanwhile await_reply answers pings, turns a
 * close frame into an error and gives up once the deadline has passed. set_activity tags its
 * command with a nonce from the connection's counter, so events and other replies can be told
 * apart and skipped.
 */
#include "shell/discord/exchange.h"

#include <string>

#include "core/json/writer.h"
#include "shell/discord/json_build.h"

namespace nurvo::discord {
namespace {

// What one frame means while a reply is awaited.
enum class Step { go_on, done };

// The compact JSON text of `value`, or "null" when there is none.
std::string json_text(const json::Value* value) {
    std::string text;
    json::write(text, value != nullptr ? *value : json::Value(), json::Layout::compact);
    return text;
}

const json::Value* member_of(const json::Value& value, std::string_view key) {
    // A non-object yields nullptr instead of a lookup, so callers may apply member_of to any reply
    // shape.
    return value.is_object() ? value.find(key) : nullptr;
}

bool is_string_equal(const json::Value* value, std::string_view text) {
    return value != nullptr && value->is_string() && value->as_string() == text;
}

// Reads frames until `decide` settles one opcode-1 frame: pings are answered, a close frame
// fails with its message, other frames are skipped.
template <class Decide>
Result<void> await_reply(DiscordConnection& connection, Decide decide) {
    for (;;) {
        // Checked before every read, so a stream of pings or unrelated frames cannot stretch the
        // wait past the deadline.
        if (connection.timing.now() >= connection.deadline) {
            return fail(std::string(no_command_answer_message), ErrorKind::timed_out);
        }
        auto frame = read_frame(connection);
        if (!frame) {
            return fail(std::move(frame.error()));
        }
        switch (static_cast<Opcode>(frame->opcode)) {
            case Opcode::ping:
                // The pong carries the ping's raw payload bytes, not a re-serialised value.
                if (auto pong = write_frame_bytes(connection, Opcode::pong, frame->payload);
                    !pong) {
                    return pong;
                }
                break;
            case Opcode::close: {
                const json::Value* message = member_of(frame->value, "message");
                // The close frame's "message" string is used when present, otherwise "closed";
                // either way the exchange ends as unexpected_eof.
                return fail(message != nullptr && message->is_string() ? message->as_string()
                                                                       : std::string("closed"),
                            ErrorKind::unexpected_eof);
            }
            case Opcode::frame: {
                auto step = decide(frame->value);
                if (!step) {
                    return fail(std::move(step.error()));
                }
                if (*step == Step::done) {
                    return {};
                }
                break;
            }
            // Handshake, pong and unknown opcodes are ignored, and reading goes on.
            default:
                break;
        }
    }
}

}  // namespace

json::Value handshake_payload(std::string_view application_id) {
    return json::Value::object(
        {member("v", json::Value::unsigned_integer(1)),
         member("client_id", json::Value::string(std::string(application_id)))});
}

Result<void> handshake(DiscordConnection& connection, std::string_view application_id) {
    // The deadline is kept on the connection so await_reply can see it. Resetting it here gives
    // each exchange its own full timeout.
    connection.deadline = connection.timing.now() + connection.timing.command_timeout;
    if (auto sent = write_frame(connection, Opcode::handshake, handshake_payload(application_id));
        !sent) {
        return sent;
    }
    // The first opcode-1 frame decides.
    return await_reply(connection, [](const json::Value& reply) -> Result<Step> {
        const json::Value* event = member_of(reply, "evt");
        // Any first opcode-1 frame other than READY ends the handshake. For example,
        // {"evt":"ERROR"} fails with the text: no READY: "ERROR".
        if (!is_string_equal(event, "READY")) {
            return fail("no READY: " + json_text(event), ErrorKind::invalid_data);
        }
        return Step::done;
    });
}

Result<void> set_activity(DiscordConnection& connection, std::uint32_t process_id,
                          json::Value activity) {
    connection.deadline = connection.timing.now() + connection.timing.command_timeout;
    // The counter is pre-incremented, so a connection whose counter starts at 0 sends "1", then
    // "2", and so on.
    const std::string nonce = std::to_string(++connection.nonce);
    json::Value command = json::Value::object(
        {member("cmd", json::Value::string("SET_ACTIVITY")),
         member("args",
                json::Value::object({member("pid", json::Value::unsigned_integer(process_id)),
                                     member("activity", std::move(activity))})),
         member("nonce", json::Value::string(nonce))});
    if (auto sent = write_frame(connection, Opcode::frame, command); !sent) {
        return sent;
    }
    // nonce is captured by reference, which holds because await_reply returns before set_activity
    // does.
    return await_reply(connection, [&nonce](const json::Value& reply) -> Result<Step> {
        if (!is_string_equal(member_of(reply, "nonce"), nonce)) {
            return Step::go_on;  // an event or another command's reply
        }
        // A reply carrying our nonce with evt ERROR is a refusal. Its data.message is quoted, or
        // null when absent.
        if (is_string_equal(member_of(reply, "evt"), "ERROR")) {
            const json::Value* data = member_of(reply, "data");
            const json::Value* message = data != nullptr ? member_of(*data, "message") : nullptr;
            return fail("Discord refused activity: " + json_text(message),
                        ErrorKind::invalid_input);
        }
        // Any other reply carrying our nonce counts as accepted.
        return Step::done;
    });
}

}  // namespace nurvo::discord
