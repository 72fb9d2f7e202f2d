// The local files of a drag's URI list.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "shell/webview/gtk/file_drops.h"

namespace nurvo::webview::gtk {
namespace {

// Percent escapes decode to raw bytes, so %FF becomes byte 0xFF and not a UTF-8 character. Lines
// starting with "#", other schemes, and file URIs with a host other than empty or "localhost" are
// skipped. The order of the list is kept, and empty input gives an empty list.
TEST(FileDrops, LocalFilesInOrderOtherUrisSkipped) {
    const std::vector<std::filesystem::path> expected = {"/clips/b clip.mp4", "/clips/a\xff.mp4",
                                                         "/clips/c.mp4"};
    EXPECT_EQ(files_of_uri_list("file:///clips/b%20clip.mp4\r\n"
                                "# a comment line\r\n"
                                "https://example.com/x.mp4\r\n"
                                "file:///clips/a%FF.mp4\r\n"
                                "file://localhost/clips/c.mp4\r\n"
                                "file://other-host/clips/d.mp4\r\n"),
              expected);
    EXPECT_TRUE(files_of_uri_list("").empty());
}

}  // namespace
}  // namespace nurvo::webview::gtk
