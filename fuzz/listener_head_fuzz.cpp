// The loopback listener's request heads on any bytes, as a connection receives them: nothing is
// served to a request without the secret, every refusal closes its connection, the answer's
// head is one well-formed head, and a streamed answer sends exactly the length it promised.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/require.h"
#include "shell/clip_server/listener_rules.h"
#include "shell/clip_server/range.h"
#include "shell/clip_server/serve.h"

namespace {

using namespace nurvo;
using namespace nurvo::media_serving;
using nurvo::fuzz::require;

const ListenerSettings settings{4242, "0123456789abcdef0123456789abcdef", "app://localhost"};

// A clip larger than one whole answer, so the streamed form is reached too; its bytes are never
// looked at.
class BlankClip final : public ClipReader {
  public:
    Result<std::uint64_t> size() override { return whole_file_limit + 1; }
    Result<void> read_at(std::uint64_t, std::span<std::uint8_t>) override { return {}; }
};

MediaLookup blank_lookup() {
    MediaLookup lookup;
    lookup.clip_path = [](std::string_view) -> Result<std::filesystem::path> {
        return std::filesystem::path("/nurvo-fuzz/clips/a.mp4");
    };
    lookup.thumb_path = [](std::string_view) { return std::nullopt; };
    lookup.open_clip = [](const std::filesystem::path&) -> Result<std::unique_ptr<ClipReader>> {
        return std::make_unique<BlankClip>();
    };
    return lookup;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view received(reinterpret_cast<const char*>(data), size);
    static const MediaLookup lookup = blank_lookup();
    // Every complete head in the bytes, as one connection would take them in turn.
    for (std::size_t length = head_length(received); length != 0;
         received.remove_prefix(length), length = head_length(received)) {
        const std::string_view head = received.substr(0, length);
        bool served = false;
        const MediaServer serve = [&](const MediaRequest& request,
                                      std::vector<std::uint8_t> storage) {
            served = true;
            return serve_media(lookup, request, settings.origin, std::move(storage));
        };
        ListenerAnswer answer = answer_request(head, settings, serve);
        const int status = answer.response.status;
        require(!served || shows_secret(head, settings), "served without the secret");
        require(shows_secret(head, settings) || !answer.keep_alive,
                "a connection without the secret kept alive");
        require(status < 400 || status >= 500 || !answer.keep_alive, "kept alive after a refusal");
        const std::string wire = response_head(answer);
        require(wire.ends_with("\r\n\r\n") && wire.find("\r\n\r\n") == wire.size() - 4,
                "not one well-formed head");
        for (std::size_t i = 0; i < wire.size(); ++i) {
            require((wire[i] == '\r') == (i + 1 < wire.size() && wire[i + 1] == '\n') &&
                        (wire[i] != '\n' || (i > 0 && wire[i - 1] == '\r')),
                    "a bare carriage return or line feed in the head");
        }
        std::uint64_t sent = answer.send_body ? answer.response.body.size() : 0;
        const bool whole = send_rest(answer, serve, [&](std::span<const std::uint8_t> bytes) {
            sent += bytes.size();
            return true;
        });
        require(whole, "a streamed answer broke off");
        if (answer.rest_of && answer.send_body) {
            require(sent == answer.length, "a streamed answer of another length than promised");
        }
    }
    return 0;
}
