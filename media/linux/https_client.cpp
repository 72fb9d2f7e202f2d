#include "media/linux/https_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <mutex>

#include "media/desktop/https_get.h"
#include "media/desktop/https_rules.h"
#include "media/desktop/https_stream.h"

namespace nurvo {
namespace {

// Lets unique_ptr release the easy handle on every return path of https_stream, the early ones
// included.
struct EasyDeleter {
    void operator()(CURL* easy) const noexcept { curl_easy_cleanup(easy); }
};

struct ListDeleter {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};

// curl_global_init runs once per process, however many callers fetch at the same time, and is
// never paired with a cleanup.
void initialise_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Per-transfer state that both callbacks reach through curl's user pointers; it lives on
// https_stream's stack and must outlive curl_easy_perform.
struct Transfer {
    CURL* easy = nullptr;
    const desktop::ChunkSink* sink = nullptr;
    std::uint64_t limit = 0;
    std::uint64_t received = 0;
    long status = 0;                        // of the answer whose body arrives
    std::optional<std::uint64_t> declared;  // the last answer's Content-Length
    // over_limit is set when a chunk would pass the limit, and stopped when the sink returns
    // false; https_stream reads both after the transfer.
    bool over_limit = false;
    bool stopped = false;
};

// Only a 200 answer's body reaches the sink; curl does not hand on the bodies of redirects it
// follows.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    // A status of 0 means it has not been read yet, so it is fetched once at the first body chunk
    // and reused for the rest of that body.
    if (transfer->status == 0) {
        curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &transfer->status);
    }
    if (transfer->status != 200) {
        // Taking fewer bytes than offered makes curl abort with CURLE_WRITE_ERROR, which
        // https_stream then reports as the non-200 status.
        return 0;
    }
    // Comparing against limit minus received avoids overflowing received plus length. With limit
    // 1000, received 900 and length 200, 200 > 100, so the chunk is dropped and received becomes
    // 1100. That count is the reported size when no Content-Length was seen.
    if (length > transfer->limit - transfer->received) {
        transfer->over_limit = true;
        transfer->received += length;
        return 0;
    }
    transfer->received += length;
    // curl leaves -1 when no length is known, which reaches the sink as a total of nullopt.
    curl_off_t declared = -1;
    curl_easy_getinfo(transfer->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
    const std::optional<std::uint64_t> total =
        declared >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(declared))
                      : std::nullopt;
    // Returning false from the sink ends the transfer, and it is reported as stopped.
    if (!(*transfer->sink)({reinterpret_cast<const std::uint8_t*>(data), length}, total)) {
        transfer->stopped = true;
        return 0;
    }
    return length;
}

// Keeps the latest answer's Content-Length: curl does not report it when it refuses the size.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    constexpr std::string_view name = "content-length:";
    // Each answer begins with a status line, so a redirect's Content-Length does not carry over to
    // the answer that follows it.
    if (line.starts_with("HTTP/")) {
        transfer->declared.reset();
    } else if (line.size() > name.size() &&
               std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
                   // Only the header's character is lower-cased (ASCII, plus 32), since name is
                   // already lower case; "Content-Length: 42" matches.
                   return a == (b >= 'A' && b <= 'Z' ? b + 32 : b);
               })) {
        std::string_view value = line.substr(name.size());
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
            value.remove_prefix(1);
        }
        std::uint64_t number = 0;
        // from_chars stops at the first non-digit, so "42\r\n" gives 42. A value with no leading
        // digit leaves declared as the status line left it.
        const auto [end, error] =
            std::from_chars(value.data(), value.data() + value.size(), number);
        if (error == std::errc() && end != value.data()) {
            transfer->declared = number;
        }
    }
    // Returning the full length accepts the header line; any other count would make curl abort.
    return length;
}

bool is_connect_failure(CURLcode code) {
    return code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_CONNECT ||
           code == CURLE_COULDNT_RESOLVE_PROXY;
}

// Whether curl refused to follow an answer (a redirect to another scheme, too many of them).
bool is_refusal(CURLcode code) {
    return code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_TOO_MANY_REDIRECTS;
}

}  // namespace

namespace desktop {

tl::expected<void, StreamError> https_stream(std::string_view url, const StreamOptions& options,
                                             const ChunkSink& sink) {
    // Non-https URLs are refused before curl is set up at all.
    if (!url.starts_with("https://")) {
        return tl::unexpected(
            StreamError{StreamFailure::refused, 0, "only https:// URLs are fetched", std::nullopt});
    }
    initialise_once();
    const std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) {
        return tl::unexpected(
            StreamError{StreamFailure::transfer, 0, "cannot create a transfer", std::nullopt});
    }
    // curl uses this list itself during the transfer rather than a copy, so it is held until the
    // function returns.
    std::unique_ptr<curl_slist, ListDeleter> connect_to;
    if (options.connect_to) {
        connect_to.reset(curl_slist_append(nullptr, options.connect_to->c_str()));
    }
    const std::string full_url(url);
    const std::string agent = user_agent();
    Transfer transfer;
    transfer.easy = easy.get();
    transfer.sink = &sink;
    transfer.limit = options.max_body_bytes;
    char details[CURL_ERROR_SIZE] = {};

    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_URL, full_url.c_str());
    // The path goes out as written, without curl collapsing "/../" or "/./" segments.
    curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
    // The first request and every redirect target are both limited to https, so a redirect to http
    // ends in CURLE_UNSUPPORTED_PROTOCOL, reported as refused.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, options.max_redirects);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, 10'000L);
    // Together with the next line, a transfer moving under one byte a second for stall_limit
    // seconds is aborted.
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_limit.count()));
    // Keeps curl from using signals for its timeouts; signals would affect the whole process.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // curl_off_t is signed, so a limit above INT64_MAX is clamped. curl refuses an answer whose
    // declared size exceeds the limit before any body arrives.
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(std::min<std::uint64_t>(
                         options.max_body_bytes, static_cast<std::uint64_t>(INT64_MAX))));
    curl_easy_setopt(e, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, details);
    // Large bodies arrive in large pieces: fewer calls into the sink.
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 512L * 1024L);
    if (options.ca_file) {
        curl_easy_setopt(e, CURLOPT_CAINFO, options.ca_file->c_str());
    }
    if (connect_to) {
        curl_easy_setopt(e, CURLOPT_CONNECT_TO, connect_to.get());
    }

    const CURLcode code = curl_easy_perform(e);
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    const auto seen = static_cast<std::uint32_t>(status);
    const std::string text = details[0] != '\0' ? std::string(details) : curl_easy_strerror(code);
    const auto failed = [&](StreamFailure failure, std::string why) {
        return tl::unexpected(StreamError{failure, seen, std::move(why), std::nullopt});
    };

    // Size is checked first, because an over-limit transfer also ends in an error code that would
    // otherwise read as a plain transfer failure. The reported size is the declared
    // Content-Length, or else the counted bytes.
    if (code == CURLE_FILESIZE_EXCEEDED || transfer.over_limit) {
        return tl::unexpected(StreamError{StreamFailure::too_large, seen,
                                          std::string(response_too_large),
                                          transfer.declared.value_or(transfer.received)});
    }
    // Checked before the status, because a sink that stops also produces CURLE_WRITE_ERROR.
    if (transfer.stopped) {
        return failed(StreamFailure::stopped, "stopped");
    }
    // CURLE_WRITE_ERROR together with a non-200 status is on_body refusing that body, so the
    // status is the real cause.
    if (status != 0 && status != 200 && (code == CURLE_OK || code == CURLE_WRITE_ERROR)) {
        return failed(StreamFailure::status, status_error(seen, url));
    }
    if (code == CURLE_OK) {
        return {};
    }
    if (is_connect_failure(code)) {
        return failed(StreamFailure::connect, text);
    }
    if (is_refusal(code)) {
        return failed(StreamFailure::refused, text);
    }
    return failed(StreamFailure::transfer, text);
}

}  // namespace desktop

namespace https {

Result<std::vector<std::uint8_t>> get(std::string_view url, std::size_t max_body_bytes,
                                      const ClientOptions& options) {
    desktop::StreamOptions stream;
    stream.stall_limit = options.stall_limit;
    stream.ca_file = options.ca_file;
    if (options.localhost_443_goes_to) {
        stream.connect_to = "localhost:443:" + *options.localhost_443_goes_to;
    }
    // libcurl's texts are bare reasons ("Couldn't connect to server").
    constexpr desktop::TransportWording curl_wording{.connect_names_host = true,
                                                     .step_before_text = true};
    return desktop::https_get(url, max_body_bytes, std::move(stream), curl_wording,
                              desktop::https_stream);
}

}  // namespace https
}  // namespace nurvo
