#pragma once
// Failures as values: every fallible operation returns Result<T>, whose error carries a
// human-readable message that can reach the user as it stands. A Result cannot be dropped
// unlooked-at (see expected.h); where ignoring a failure is right, say why:
//     std::ignore = remove_file(path);  // best effort: a leftover is cleaned up on next start

#include <string>
#include <utility>

#include "core/support/expected.h"

namespace nurvo {

// What went wrong, coarsely, for callers that must tell cases apart (a missing file is often
// not a failure). The message is what users see.
enum class ErrorKind {
    other,
    not_found,
    already_exists,
    invalid_data,   // content that cannot be understood (a damaged or foreign file)
    invalid_input,  // the caller's values cannot be represented or processed
    permission_denied,
    unexpected_eof,
    busy,
    timed_out,
};

struct Error {
    std::string message;
    ErrorKind kind = ErrorKind::other;

    bool is_not_found() const noexcept { return kind == ErrorKind::not_found; }
};

template <class T>
using Result = tl::expected<T, Error>;

inline tl::unexpected<Error> fail(std::string message, ErrorKind kind = ErrorKind::other) {
    return tl::unexpected<Error>(Error{std::move(message), kind});
}

inline tl::unexpected<Error> fail(Error error) {
    return tl::unexpected<Error>(std::move(error));
}

}  // namespace nurvo
