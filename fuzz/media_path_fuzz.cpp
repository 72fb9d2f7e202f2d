// The percent-decoding of media paths on any bytes, and the clip answers behind it: a decoded
// path is well-formed UTF-8 that escaping every byte again gives back, and whatever the path,
// the only file a clip request may open is a file directly in the clips folder.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/library/clip_id.h"
#include "core/os/file.h"
#include "core/support/utf8.h"
#include "fuzz/require.h"
#include "shell/clip_server/percent.h"
#include "shell/clip_server/serve.h"

namespace {

using namespace nurvo;
using nurvo::fuzz::require;

const std::filesystem::path clips_folder = "/nurvo-fuzz/clips";

// The lookup of the window without its file system: an id the library accepts names a file of
// the clips folder; the reader is refused, so no answer reads anything.
media_serving::MediaLookup confined_lookup() {
    media_serving::MediaLookup lookup;
    lookup.clip_path = [](std::string_view id) -> Result<std::filesystem::path> {
        if (!library::is_clip_id(id)) {
            return fail("not a clip");
        }
        return clips_folder / os::path_from_utf8(id);
    };
    lookup.thumb_path = [](std::string_view) { return std::nullopt; };
    lookup.open_clip = [](const std::filesystem::path& path)
        -> Result<std::unique_ptr<media_serving::ClipReader>> {
        require(path.parent_path() == clips_folder, "a clip path outside the clips folder");
        const std::string name = path.filename().string();
        require(name != "." && name != ".." && !name.empty(), "a clip path naming a folder");
        return fail("no reading here");
    };
    return lookup;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Result<std::string> decoded = media_serving::percent_decode(text);
    if (decoded) {
        require(utf8::is_valid(*decoded), "decoded to broken UTF-8");
        std::string escaped;
        for (const char c : *decoded) {
            escaped += fmt::format("%{:02X}", static_cast<unsigned char>(c));
        }
        const Result<std::string> again = media_serving::percent_decode(escaped);
        require(again && *again == *decoded, "escaping the decoded bytes does not give them back");
    }
    static const media_serving::MediaLookup lookup = confined_lookup();
    for (const std::string_view prefix : {"/clip/", "/thumb/", ""}) {
        const media_serving::MediaRequest request{"GET", std::string(prefix) + std::string(text),
                                                  std::nullopt};
        const media_serving::MediaResponse response =
            media_serving::serve_media(lookup, request, "app://localhost");
        require(response.status == 400 || response.status == 404,
                "an answer other than a refusal without a readable clip");
    }
    return 0;
}
