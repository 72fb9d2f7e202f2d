/*
 * Tries the pipe numbers in order. A non-fatal open failure is remembered and the next pipe is
 * tried, while a fatal one ends the attempt at once. The first pipe that opens gets a connection
 * and a handshake, whose result is final: no later pipe is tried.
 */
#include "shell/discord/connect.h"

#include "shell/discord/exchange.h"

namespace nurvo::discord {

Result<std::unique_ptr<DiscordConnection>> connect(PipeOpener& opener, const Timing& timing,
                                                   std::string_view application_id,
                                                   std::uint32_t process_id) {
    Error last{"no Discord pipe", ErrorKind::not_found};
    for (unsigned index = 0; index < pipe_count; ++index) {
        auto opened = opener.open(index);
        if (!opened) {
            if (opened.error().fatal) {
                return fail(std::move(opened.error().error));
            }
            last = std::move(opened.error().error);
            continue;
        }
        auto connection = std::make_unique<DiscordConnection>(std::move(*opened), timing);
        connection->process_id = process_id;
        if (auto made = handshake(*connection, application_id); !made) {
            // On a failed handshake the connection is destroyed here, and the stream closes with
            // it.
            return fail(std::move(made.error()));  // the pipe closes with the connection
        }
        return connection;
    }
    return fail(std::move(last));
}

}  // namespace nurvo::discord
