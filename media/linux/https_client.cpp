#include "media/linux/https_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "media/desktop/https_rules.h"

namespace nurvo::https {
namespace {

struct EasyDeleter {
    void operator()(CURL* easy) const noexcept { curl_easy_cleanup(easy); }
};

struct ListDeleter {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};

void initialise_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
    explicit Transfer(std::size_t limit) : body(limit) {}
    desktop::BodyCollector body;
    bool body_started = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    transfer->body_started = true;
    const std::size_t length = size * count;
    if (!transfer->body.append({reinterpret_cast<const std::uint8_t*>(data), length})) {
        return 0;  // past the limit: stop the transfer
    }
    return length;
}

bool is_connect_failure(CURLcode code) {
    return code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_CONNECT ||
           code == CURLE_COULDNT_RESOLVE_PROXY;
}

// Whether curl refused to follow an answer (a redirect to another scheme, too many of them).
bool is_response_failure(CURLcode code) {
    return code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_TOO_MANY_REDIRECTS;
}

}  // namespace

Result<std::vector<std::uint8_t>> get(std::string_view url, std::size_t max_body_bytes,
                                      const ClientOptions& options) {
    Result<desktop::HttpsTarget> target = desktop::split_https_url(url);
    if (!target) {
        return fail(target.error());
    }
    // The port is always 443, and the host is never a place for credentials.
    if (target->host.empty() || target->host.find_first_of(":@") != std::string::npos) {
        return fail(fmt::format("cannot connect to {}", target->host));
    }
    initialise_once();
    const std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) {
        return fail("HTTP send: cannot create a transfer");
    }
    std::unique_ptr<curl_slist, ListDeleter> connect_to;
    if (options.localhost_443_goes_to) {
        const std::string mapping = "localhost:443:" + *options.localhost_443_goes_to;
        connect_to.reset(curl_slist_append(nullptr, mapping.c_str()));
    }
    const std::string full_url = fmt::format("https://{}{}", target->host, target->path);
    const std::string agent = desktop::user_agent();
    Transfer transfer(max_body_bytes);
    char details[CURL_ERROR_SIZE] = {};

    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_URL, full_url.c_str());
    curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, 10'000L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_limit.count()));
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_body_bytes));
    curl_easy_setopt(e, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, details);
    if (options.ca_file) {
        curl_easy_setopt(e, CURLOPT_CAINFO, options.ca_file->c_str());
    }
    if (connect_to) {
        curl_easy_setopt(e, CURLOPT_CONNECT_TO, connect_to.get());
    }

    const CURLcode code = curl_easy_perform(e);
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    const std::string text = details[0] != '\0' ? std::string(details) : curl_easy_strerror(code);

    if (code == CURLE_FILESIZE_EXCEEDED || transfer.body.over_limit()) {
        return fail(std::string(desktop::response_too_large));
    }
    if (code != CURLE_OK) {
        if (is_connect_failure(code)) {
            return fail(fmt::format("cannot connect to {}", target->host));
        }
        if (status == 0) {
            return fail(fmt::format("HTTP send: {}", text));
        }
        if (is_response_failure(code)) {
            return fail(fmt::format("HTTP response: {}", text));
        }
        if (status != 200) {
            return fail(desktop::status_error(static_cast<std::uint32_t>(status), url));
        }
        return fail(fmt::format("HTTP read: {}", text));
    }
    if (status != 200) {
        return fail(desktop::status_error(static_cast<std::uint32_t>(status), url));
    }
    return std::move(transfer.body).take();
}

}  // namespace nurvo::https
