/*
 * Decodes a media path's percent escapes in refusing mode, then rejects a result that is not valid
 * UTF-8, so callers get well-formed text or an invalid_input failure naming the failed check.
 */
#include "shell/clip_server/percent.h"

#include "core/support/percent.h"
#include "core/support/utf8.h"

namespace nurvo::media_serving {

Result<std::string> percent_decode(std::string_view text) {
    std::optional<std::string> out = percent::decode(text, percent::BadEscape::refuse);
    if (!out) {
        return fail("bad escape", ErrorKind::invalid_input);
    }
    if (!utf8::is_valid(*out)) {
        return fail("bad UTF-8", ErrorKind::invalid_input);
    }
    return std::move(*out);
}

}  // namespace nurvo::media_serving
