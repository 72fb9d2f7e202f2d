#pragma once
// What the clipboard offers X11 clients for a list of copied files.

#include <filesystem>
#include <string>
#include <vector>

namespace nurvo::desktop {

struct ClipboardTexts {
    std::string uri_list;      // text/uri-list: each file URI followed by CR LF (RFC 2483)
    std::string gnome_copied;  // x-special/gnome-copied-files: "copy", then a line per URI
    std::string plain;         // UTF8_STRING: the paths, one per line
};

// `files` are absolute paths.
ClipboardTexts clipboard_texts(const std::vector<std::filesystem::path>& files);

}  // namespace nurvo::desktop
