#pragma once
// Files dropped onto a WebKit view: WebKitGTK gives pages no dropped files, so the host reads
// the drag's URI list itself and hands the file paths on. WebKit still handles the drop for the
// page.

#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <vector>

namespace nurvo::webview::gtk {

using FilesDropped = std::function<void(std::vector<std::filesystem::path>)>;

// Calls `dropped` (on the loop's thread) with the local files of each drop onto `view`, in the
// order of the drag's URI list; a drag that leaves or ends without a drop reports nothing.
// Lives as long as the view.
void watch_file_drops(WebKitWebView* view, FilesDropped dropped);

// The local files of a text/uri-list, in order; other URIs are skipped.
std::vector<std::filesystem::path> files_of_uri_list(const char* uri_list);

}  // namespace nurvo::webview::gtk
