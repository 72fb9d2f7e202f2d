// The clipboard owner on a private X server, read back by xclip.
#include <dirent.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include "core/testing/temp_dir.h"
#include "media/linux/linux_platform.h"
#include "media/linux/testing/child_process.h"
#include "media/linux/testing/xvfb_server.h"
#include "media/linux/x11/connection.h"

namespace nurvo::media {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Threads of this process named "nurvo-clipboard".
int clipboard_threads() {
    int count = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        count += name == "nurvo-clipboard" ? 1 : 0;
    }
    return count;
}

// Polls every 20 ms until the count equals `wanted`, and gives false once `limit` has passed; the
// owner thread ends on its own after it loses the clipboard or its connection.
bool wait_for_threads(int wanted, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (clipboard_threads() != wanted) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// What `xclip -o -selection clipboard -t TARGET` prints, or none when it fails.
std::optional<std::string> xclip_out(const std::string& target) {
    const std::string command =
        "timeout 10 xclip -o -selection clipboard -t " + target + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        text.append(buffer, got);
    }
    const int status = ::pclose(pipe);
    // A non-zero exit, a timeout or a death by signal all give none, which is how a refused target
    // shows.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return text;
}

class ClipboardOnX : public ::testing::Test {
  protected:
    void SetUp() override {
        // A missing xclip skips the suite, while a missing Xvfb fails it through
        // XvfbServer::start.
        if (std::system("command -v xclip >/dev/null") != 0) {
            GTEST_SKIP() << "xclip is missing: run scripts/setup";
        }
        auto server = testing::XvfbServer::start();
        ASSERT_TRUE(server) << server.error().message;
        server_ = std::move(*server);
        ::setenv("DISPLAY", server_->display().c_str(), 1);
        testing::write_file(dir_ / "clip one.mp4", "1");
        // A name with a space, a percent sign and non-ASCII bytes exercises the percent-encoding
        // of the URIs.
        testing::write_file(dir_ / "100% caf\xc3\xa9.mp4", "2");
    }
    void TearDown() override {
        // server_ may be empty when a test has already stopped and reset it.
        if (server_) {
            server_->stop();
        }
    }
    // Builds the file URI the owner must offer; the caller passes the name already
    // percent-encoded.
    std::string uri(std::string_view encoded_name) const {
        return "file://" + dir_.path().native() + "/" + std::string(encoded_name);
    }

    testing::TempDir dir_;
    std::unique_ptr<testing::XvfbServer> server_;
};

TEST_F(ClipboardOnX, TwoFilesAsUriListsAndTextUntilAnotherClientTakesIt) {
    LinuxPlatform platform;
    ASSERT_TRUE(
        platform.copy_file_to_clipboard({dir_ / "clip one.mp4", dir_ / "100% caf\xc3\xa9.mp4"}));
    EXPECT_EQ(clipboard_threads(), 1);

    const auto targets = xclip_out("TARGETS");
    ASSERT_TRUE(targets);
    EXPECT_NE(targets->find("text/uri-list\n"), std::string::npos) << *targets;
    EXPECT_NE(targets->find("x-special/gnome-copied-files\n"), std::string::npos) << *targets;
    EXPECT_NE(targets->find("UTF8_STRING\n"), std::string::npos) << *targets;
    const std::string first = uri("clip%20one.mp4");
    const std::string second = uri("100%25%20caf%C3%A9.mp4");
    // text/uri-list ends every line with CRLF; gnome-copied-files starts with "copy" and has no
    // newline after the last URI; UTF8_STRING is the plain paths joined by newlines.
    EXPECT_EQ(xclip_out("text/uri-list"), first + "\r\n" + second + "\r\n");
    EXPECT_EQ(xclip_out("x-special/gnome-copied-files"), "copy\n" + first + "\n" + second);
    EXPECT_EQ(xclip_out("UTF8_STRING"),
              (dir_ / "clip one.mp4").native() + "\n" + (dir_ / "100% caf\xc3\xa9.mp4").native());
    EXPECT_FALSE(xclip_out("image/png")) << "a target it does not offer is refused";

    // xclip takes the clipboard (in the foreground, so it can be stopped by its pid).
    testing::SpawnOptions input;
    input.pipe_stdin = true;
    auto taker =
        testing::ChildProcess::spawn({"xclip", "-quiet", "-selection", "clipboard", "-i"}, input);
    ASSERT_TRUE(taker) << taker.error().message;
    taker->write_line("theirs");
    taker->close_stdin();
    // Once xclip owns the clipboard, the owner thread must end by itself within 10 s.
    EXPECT_TRUE(wait_for_threads(0, 10s)) << "the owner thread ends once it lost the clipboard";
    EXPECT_EQ(xclip_out("UTF8_STRING"), "theirs\n");
    taker->stop();
}

TEST_F(ClipboardOnX, ANewCopyReplacesTheList) {
    LinuxPlatform platform;
    ASSERT_TRUE(
        platform.copy_file_to_clipboard({dir_ / "clip one.mp4", dir_ / "100% caf\xc3\xa9.mp4"}));
    // A second copy must reuse the single owner thread, not add another, and must offer only the
    // new list.
    ASSERT_TRUE(platform.copy_file_to_clipboard({dir_ / "clip one.mp4"}));
    EXPECT_EQ(clipboard_threads(), 1);
    EXPECT_EQ(xclip_out("text/uri-list"), uri("clip%20one.mp4") + "\r\n");
}

TEST_F(ClipboardOnX, TheOwnerEndsWithThePlatformAndALostServerIsAnError) {
    {
        LinuxPlatform platform;
        ASSERT_TRUE(platform.copy_file_to_clipboard({dir_ / "clip one.mp4"}));
    }
    // The count is checked at once, so destroying the platform must have ended its owner thread.
    EXPECT_EQ(clipboard_threads(), 0);

    LinuxPlatform platform;
    ASSERT_TRUE(platform.copy_file_to_clipboard({dir_ / "clip one.mp4"}));
    // SIGKILL ends the server without closing its connections, so the owner sees a broken
    // connection.
    server_->stop(9);
    EXPECT_TRUE(wait_for_threads(0, 10s)) << "a broken connection ends the thread";
    const Result<void> copied = platform.copy_file_to_clipboard({dir_ / "clip one.mp4"});
    ASSERT_FALSE(copied);
    // A new copy with no server must fail with exactly this message.
    EXPECT_EQ(copied.error().message, "clipboard: cannot connect to the X display");
    // The reset keeps TearDown from stopping the server a second time.
    server_.reset();
}

// A paste request naming a window that does not exist makes the owner's answer fail with an X
// error: it stays on the owner's connection, the process goes on and so does the owner.
TEST_F(ClipboardOnX, AnXErrorInAnAnswerEndsNothing) {
    LinuxPlatform platform;
    ASSERT_TRUE(platform.copy_file_to_clipboard({dir_ / "clip one.mp4"}));
    auto connection = x11::Connection::open(nullptr);
    ASSERT_TRUE(connection);
    xcb_connection_t* c = connection->get();
    const xcb_atom_t clipboard = connection->atom("CLIPBOARD");
    const auto owner =
        x11::reply(c, xcb_get_selection_owner_reply, xcb_get_selection_owner(c, clipboard));
    ASSERT_TRUE(owner);
    ASSERT_NE(owner->owner, static_cast<xcb_window_t>(XCB_WINDOW_NONE));
    // A SelectionRequest built by hand; sent with an empty event mask, it goes only to the client
    // that created the owner window.
    xcb_selection_request_event_t request{};
    request.response_type = XCB_SELECTION_REQUEST;
    request.owner = owner->owner;
    request.requestor = connection->root() + 0x7FFFF;  // no such window
    request.selection = clipboard;
    request.target = connection->atom("text/uri-list");
    request.property = connection->atom("NURVO_TEST_PASTE");
    request.time = XCB_CURRENT_TIME;
    // xcb_send_event takes a 32-byte event, so the request is copied into a zeroed buffer of that
    // size.
    char bytes[32] = {};
    std::memcpy(bytes, &request, sizeof request);
    // Three requests, each of whose answers targets the missing requestor window.
    for (int sent = 0; sent < 3; ++sent) {
        xcb_send_event(c, 0, owner->owner, XCB_EVENT_MASK_NO_EVENT, bytes);
    }
    xcb_flush(c);
    // A normal paste afterwards must still get the list, and exactly one owner thread must remain.
    EXPECT_EQ(xclip_out("text/uri-list"), uri("clip%20one.mp4") + "\r\n");
    EXPECT_EQ(clipboard_threads(), 1);
}

}  // namespace
}  // namespace nurvo::media
