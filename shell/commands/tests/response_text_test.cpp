// The debug text of pipe responses: kinds and fields as the service events write them.

#include <gtest/gtest.h>

#include "shell/commands/response_text.h"

namespace nurvo::commands {
namespace {

using ipc::Response;

TEST(ResponseText, Table) {
    // Quotes and backslashes in the path and name test the escaping: each gets a backslash in
    // front, so C:\a "b".mp4 is written "C:\\a \"b\".mp4".
    ipc::ClipEntry clip{"C:\\a \"b\".mp4", "a \"b\".mp4", 1, 2, 3, 4, 5};
    // The title's newline comes out as \n, and the absent monitor as None.
    records::WindowInfo window{7, "C:\\g.exe", "G\nx", true, false, std::nullopt};
    // Status prints as "Status { .. }" without its fields. Records without fields print as bare
    // names, and empty lists print as [].
    const std::pair<Response, std::string> cases[] = {
        {Response{Response::Ok{}}, "Ok"},
        {Response{Response::Pong{"1.1.0", 1}}, "Pong { version: \"1.1.0\", protocol: 1 }"},
        {Response{ipc::Status{}}, "Status { .. }"},
        {Response{clip},
         "Clip(ClipEntry { path: \"C:\\\\a \\\"b\\\".mp4\", file_name: \"a \\\"b\\\".mp4\", "
         "bytes: 1, duration_ms: 2, modified: 3, width: 4, height: 5 })"},
        {Response{Response::Recording{}}, "Recording { clip: None }"},
        {Response{Response::RecordingStarted{}}, "RecordingStarted"},
        {Response{Response::Monitors{{{"D1", 1920, 1080, -1920, 0, true, 60}}}},
         "Monitors { monitors: [MonitorInfo { id: \"D1\", width: 1920, height: 1080, x: -1920, "
         "y: 0, primary: true, refresh_hz: 60 }] }"},
        {Response{Response::AudioDevices{{{"m", "Mic", true, false}, {"n", "Two", false, true}}}},
         "AudioDevices { devices: [AudioDevice { id: \"m\", name: \"Mic\", is_default: true, "
         "is_default_communications: false }, AudioDevice { id: \"n\", name: \"Two\", "
         "is_default: false, is_default_communications: true }] }"},
        {Response{Response::RunningApps{{window}}},
         "RunningApps { apps: [WindowInfo { hwnd: 7, exe: \"C:\\\\g.exe\", title: \"G\\nx\", "
         "fullscreen: true, maximized: false, monitor: None }] }"},
        {Response{Response::Clips{}}, "Clips { clips: [] }"},
        {Response{Response::Error{"starting"}}, "Error { message: \"starting\" }"},
    };
    for (const auto& [response, text] : cases) {
        EXPECT_EQ(debug_text(response), text);
    }
}

}  // namespace
}  // namespace nurvo::commands
