#include "media/desktop/clipboard_text.h"

#include "core/os/file.h"
#include "media/desktop/file_uri.h"

namespace nurvo::desktop {

ClipboardTexts clipboard_texts(const std::vector<std::filesystem::path>& files) {
    ClipboardTexts texts;
    // "copy" is what a paste should do: the counterpart of a copy drop effect.
    texts.gnome_copied = "copy";
    for (const std::filesystem::path& file : files) {
        const std::string path = os::path_to_utf8(file);
        const std::string uri = file_uri(path);
        texts.uri_list += uri + "\r\n";
        texts.gnome_copied += "\n" + uri;
        if (!texts.plain.empty()) {
            texts.plain += "\n";
        }
        texts.plain += path;
    }
    return texts;
}

}  // namespace nurvo::desktop
