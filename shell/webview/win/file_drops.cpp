/*
 * Supplies the page script that posts dropped files to the host, and reads that message back into
 * file paths. dropped_paths accepts a message only when its JSON is the drop marker and its source
 * lies under the pages' origin. It then walks the additional objects through the newer args
 * interface, and keeps each object that is a file and yields a path.
 */
#include "shell/webview/win/file_drops.h"

#include "shell/webview/win/com.h"

namespace nurvo::webview::win {

std::string_view drop_script() noexcept {
    // The script does nothing in subframes, or where the page API lacks
    // postMessageWithAdditionalObjects. The listener runs in the capture phase and posts nothing
    // for a drop without files.
    return R"JS((() => {
  const webview = window.chrome && window.chrome.webview;
  if (window !== window.top || !webview || !webview.postMessageWithAdditionalObjects) {
    return;
  }
  window.addEventListener("drop", (event) => {
    const files = event.dataTransfer ? Array.from(event.dataTransfer.files) : [];
    if (files.length > 0) {
      webview.postMessageWithAdditionalObjects("nurvo:drop", files);
    }
  }, true);
})();)JS";
}

std::optional<std::vector<std::filesystem::path>> dropped_paths(
    abi::WebMessageReceivedArgs& message, std::string_view pages_origin) {
    TaskString source;
    TaskString json;
    if (FAILED(message.vtbl->get_source(&message, source.put())) ||
        FAILED(message.vtbl->get_web_message_as_json(&message, json.put()))) {
        return std::nullopt;
    }
    const std::string from = source.utf8();
    if (json.utf8() != drop_message_json || from.size() <= pages_origin.size() ||
        !from.starts_with(pages_origin) || from[pages_origin.size()] != '/') {
        return std::nullopt;
    }
    const ComPtr<abi::WebMessageReceivedArgs> with_objects =
        query<abi::WebMessageReceivedArgs>(&message, abi::iid_web_message_received_args2);
    if (!with_objects) {
        return std::nullopt;
    }
    ComPtr<abi::ObjectCollectionView> objects;
    if (FAILED(with_objects->vtbl->get_additional_objects(with_objects.get(), objects.put())) ||
        !objects) {
        return std::nullopt;
    }
    UINT32 count = 0;
    if (FAILED(objects->vtbl->get_count(objects.get(), &count))) {
        return std::nullopt;
    }
    std::vector<std::filesystem::path> paths;
    for (UINT32 i = 0; i < count; ++i) {
        IUnknown* item = nullptr;
        if (FAILED(objects->vtbl->get_value_at_index(objects.get(), i, &item)) || item == nullptr) {
            continue;  // null or undefined in the page's list
        }
        abi::File* file = nullptr;
        // The item from get_value_at_index is released right after this query. On success, the
        // query's own reference is adopted by the ComPtr below.
        const HRESULT is_file =
            item->QueryInterface(abi::iid_file, reinterpret_cast<void**>(&file));
        item->Release();
        if (FAILED(is_file) || file == nullptr) {
            continue;
        }
        const ComPtr<abi::File> owned(file);
        TaskString path;
        if (SUCCEEDED(owned->vtbl->get_path(owned.get(), path.put()))) {
            paths.emplace_back(std::filesystem::path(path.wide()));
        }
    }
    return paths;
}

}  // namespace nurvo::webview::win
