/*
 * Client side of one request: request_line connects, with a deadline for a busy server, and
 * exchange_line writes the request line, ends the sending side and reads one answer line through a
 * LineReader.
 */
#include "ipc/client.h"

#include <limits>

#include "core/support/utf8.h"
#include "core/support/white_space.h"
#include "ipc/line_reader.h"
#include "ipc/transport.h"

namespace nurvo::ipc {

Result<std::string> exchange_line(Stream& stream, std::string_view request_json,
                                  Deadline answer_deadline) {
    std::string request;
    // Room for the request and its line feed, so one write_all call sends both.
    request.reserve(request_json.size() + 1);
    request.append(request_json);
    request.push_back('\n');
    if (auto written = stream.write_all(request); !written) {
        return fail(std::move(written.error()));
    }
    // One request per connection: the server sees the end of the stream as soon as it has
    // read the request, and so need not wait for the client to close after its answer.
    stream.shutdown_write();
    LineReader reader(stream);
    std::string answer;
    if (auto read =
            reader.read_line(answer, std::numeric_limits<std::size_t>::max(), answer_deadline);
        !read) {
        // A timed-out read gets its own message but keeps the timed_out kind, so a caller can tell
        // a stuck instance from a broken connection.
        if (read.error().kind == ErrorKind::timed_out) {
            return fail(std::string(answer_timed_out_message), ErrorKind::timed_out);
        }
        return fail(std::move(read.error()));
    }
    if (!utf8::is_valid(answer)) {
        return fail(std::string(answer_not_utf8_message), ErrorKind::invalid_data);
    }
    // Checked after the UTF-8 test: an empty answer means the stream ended before any byte
    // arrived.
    if (answer.empty()) {
        return fail(std::string(connection_closed_message), ErrorKind::unexpected_eof);
    }
    // Drops the line feed and any trailing white space in place, e.g. {"ok":true} followed by CR
    // LF keeps only {"ok":true}.
    answer.resize(unicode::trim_end(answer).size());
    return answer;
}

Result<std::string> request_line(std::string_view base_name, std::string_view request_json,
                                 RequestOptions options) {
    const auto started = std::chrono::steady_clock::now();
    auto stream = transport::connect(base_name, started + busy_wait_limit);
    if (!stream) {
        return fail(std::move(stream.error()));
    }
    Deadline answer_deadline;
    // Measured from after the connect, not from `started`, so time spent waiting for a busy pipe
    // does not shorten the answer time.
    if (options.answer_timeout) {
        answer_deadline = std::chrono::steady_clock::now() + *options.answer_timeout;
    }
    auto answer = exchange_line(**stream, request_json, answer_deadline);
    (*stream)->close();
    return answer;
}

}  // namespace nurvo::ipc
