#pragma once
// A streaming HTTPS GET, one implementation per platform (libcurl on Linux, WinHTTP on
// Windows): https only (redirects included, at most `max_redirects`), certificates checked, the
// body of a 200 answer handed on chunk by chunk with the length the server declared, failures
// told apart by where they happened.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/expected.h"

namespace nurvo::desktop {

enum class StreamFailure : unsigned char {
    connect,    // no connection: the name did not resolve, the port refused or was unreachable
    transfer,   // the TLS handshake, the request or the body broke off, timed out or stalled
    refused,    // not an https URL, a redirect to another scheme, too many redirects
    status,     // an answer other than 200
    too_large,  // a body, declared or received, above the limit
    stopped,    // the chunk sink asked to stop
};

struct StreamError {
    StreamFailure failure = StreamFailure::transfer;
    std::uint32_t status = 0;  // the last answer's status; 0 before any answer
    std::string text;
    // For `too_large`: the declared length, else the bytes the body had reached.
    std::optional<std::uint64_t> length;
};

struct StreamOptions {
    std::uint64_t max_body_bytes = 0;
    // A transfer that moves less than one byte a second for this long fails.
    std::chrono::seconds stall_limit{30};
    long max_redirects = 5;
    // Tests only. Linux: a CA bundle trusted instead of the system's store.
    std::optional<std::string> ca_file;
    // Tests only. Linux: where "HOST:PORT" really connects ("HOST:PORT:ADDRESS:PORT").
    std::optional<std::string> connect_to;
    // Tests only. Windows: the one server certificate (DER) accepted from an authority the
    // system does not know; any other certificate is still refused.
    std::optional<std::vector<std::uint8_t>> pinned_certificate;
};

// Receives each chunk of the body and the declared length, if any; false stops the transfer.
using ChunkSink =
    std::function<bool(std::span<const std::uint8_t> chunk, std::optional<std::uint64_t> total)>;

tl::expected<void, StreamError> https_stream(std::string_view url, const StreamOptions& options,
                                             const ChunkSink& sink);

// A streaming transport of that shape: `https_stream`, or a script in tests.
using HttpsStream = std::function<tl::expected<void, StreamError>(
    std::string_view url, const StreamOptions& options, const ChunkSink& sink)>;

}  // namespace nurvo::desktop
