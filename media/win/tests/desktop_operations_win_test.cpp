// The desktop operations under Wine: the recycle bin, the pre-check, the clipboard's file drop
// read back through the clipboard API, opening a file type nothing handles, revealing a path
// that is not there. The dialogs and the drag need a user and are not run here.
#include <windows.h>

#include <shellapi.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/os/file.h"
#include "core/os/win/own_window.h"
#include "core/testing/temp_dir.h"
#include "media/win/windows_platform.h"

namespace nurvo::media {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Answers a confirmation box of this process with `button` while `running`: Wine asks before
// it moves a file to the trash (Windows only when the user asked it to).
void answer_confirmations(const std::atomic<bool>& running, int button) {
    // Polls every 50 ms for a dialog-class window (#32770) of this process and clicks the button,
    // so the same box may receive the click more than once before it closes.
    while (running) {
        if (HWND box = nurvo::os::own_window(L"#32770")) {
            ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
        }
        std::this_thread::sleep_for(50ms);
    }
}

// move_to_recycle_bin runs synchronously while the answering thread runs; the thread is joined
// before returning because it reads running by reference.
Result<void> recycle_answering(const fs::path& file, int button) {
    std::atomic<bool> running = true;
    std::thread answering([&running, button] { answer_confirmations(running, button); });
    Result<void> moved = WindowsPlatform().move_to_recycle_bin(file);
    running = false;
    answering.join();
    return moved;
}

TEST(WindowsRecycle, ATemporaryFileGoes) {
    testing::TempDir dir;
    testing::write_file(dir / "clip.mp4", "x");
    // IDYES confirms the move, so the file is gone afterwards.
    const Result<void> moved = recycle_answering(dir / "clip.mp4", IDYES);
    ASSERT_TRUE(moved) << moved.error().message;
    EXPECT_FALSE(fs::exists(dir / "clip.mp4"));
}

TEST(WindowsRecycle, AnsweringNoCancels) {
    testing::TempDir dir;
    testing::write_file(dir / "kept.mp4", "x");
    // IDNO makes the move fail with a cancel message and leaves the file in place.
    const Result<void> moved = recycle_answering(dir / "kept.mp4", IDNO);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().message, "deleting was cancelled");
    EXPECT_TRUE(fs::exists(dir / "kept.mp4"));
}

TEST(WindowsRecycle, PrecheckTexts) {
    testing::TempDir dir;
    fs::create_directory(dir / "folder");
    // A relative path, a drive-relative path, a root-relative path, a folder and a missing file
    // are each refused with the same "not a file" text, and the folder stays where it is.
    const fs::path refused[] = {os::path_from_utf8("clip.mp4"), os::path_from_utf8(R"(C:clip.mp4)"),
                                os::path_from_utf8(R"(\clip.mp4)"), dir / "folder",
                                dir / "missing.mp4"};
    for (const fs::path& path : refused) {
        const Result<void> moved = WindowsPlatform().move_to_recycle_bin(path);
        ASSERT_FALSE(moved) << os::path_to_utf8(path);
        EXPECT_EQ(moved.error().message, "not a file: " + os::path_to_utf8(path));
    }
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
}

struct DropRead {
    std::vector<std::wstring> files;
    std::optional<DWORD> effect;
};

// If the clipboard cannot be opened, the result is returned empty, with no files and no effect.
DropRead read_clipboard() {
    DropRead read;
    if (!::OpenClipboard(nullptr)) {
        return read;
    }
    if (HANDLE drop = ::GetClipboardData(CF_HDROP); drop != nullptr) {
        // Index 0xFFFFFFFF asks DragQueryFileW for the file count. With a null buffer it returns a
        // name's length without the terminator, so the string is sized to that and the buffer
        // passed is one larger, for the null.
        const UINT count = ::DragQueryFileW(static_cast<HDROP>(drop), 0xFFFFFFFF, nullptr, 0);
        for (UINT index = 0; index < count; ++index) {
            std::wstring name(::DragQueryFileW(static_cast<HDROP>(drop), index, nullptr, 0), L'\0');
            ::DragQueryFileW(static_cast<HDROP>(drop), index, name.data(),
                             static_cast<UINT>(name.size() + 1));
            read.files.push_back(name);
        }
    }
    // Preferred DropEffect is a registered format that holds a DWORD; 1 is DROPEFFECT_COPY, which
    // the test expects.
    const UINT format = ::RegisterClipboardFormatW(L"Preferred DropEffect");
    if (HANDLE effect = ::GetClipboardData(format); effect != nullptr) {
        if (const void* bytes = ::GlobalLock(effect); bytes != nullptr) {
            read.effect = *static_cast<const DWORD*>(bytes);
            ::GlobalUnlock(effect);
        }
    }
    ::CloseClipboard();
    return read;
}

TEST(WindowsClipboard, TwoFilesReadBackAsAFileDropWithCopyPreferred) {
    testing::TempDir dir;
    const fs::path first = dir / "clip one.mp4";
    // The second name is made of non-ASCII UTF-8 bytes, so the test exercises path conversion
    // beyond plain ASCII.
    const fs::path second = dir.path() / os::path_from_utf8("caf\xc3\xa9 \xf0\x9f\x8e\xae.mp4");
    testing::write_file(first, "1");
    testing::write_file(second, "2");
    const Result<void> copied = WindowsPlatform().copy_file_to_clipboard({first, second});
    ASSERT_TRUE(copied) << copied.error().message;
    const DropRead read = read_clipboard();
    // Both files come back as full native paths, in the order they were given.
    EXPECT_EQ(read.files, (std::vector<std::wstring>{first.native(), second.native()}));
    EXPECT_EQ(read.effect, DWORD{1});
}

// Starts a Unix program from Wine (Wine runs a non-PE file as a Unix process; it gives no
// handle to wait on).
bool start_unix(std::wstring command_line) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                         &startup, &process) == 0) {
        return false;
    }
    if (process.hProcess != nullptr) {
        ::CloseHandle(process.hProcess);
    }
    if (process.hThread != nullptr) {
        ::CloseHandle(process.hThread);
    }
    return true;
}

// What `xclip -o -selection clipboard -t TARGET` prints on Wine's X display, through a file
// under /tmp (Z: in Wine); none when xclip does not finish within 10 s.
std::optional<std::string> xclip_output(const std::string& target) {
    // The process id and tick count make the file name differ between calls, so repeated or
    // parallel tests do not share a file.
    const std::string name = "nurvo-wine-xclip-" + std::to_string(::GetCurrentProcessId()) + "-" +
                             std::to_string(::GetTickCount64());
    // Output goes to a .part file and is renamed only after xclip ends, so the final name appears
    // only with its whole content.
    const std::wstring command = L"/bin/sh -c \"xclip -o -selection clipboard -t " +
                                 std::wstring(target.begin(), target.end()) + L" > /tmp/" +
                                 std::wstring(name.begin(), name.end()) + L".part 2>&1; mv /tmp/" +
                                 std::wstring(name.begin(), name.end()) + L".part /tmp/" +
                                 std::wstring(name.begin(), name.end()) + L"\"";
    if (!start_unix(command)) {
        return std::nullopt;
    }
    const fs::path done = os::path_from_utf8("Z:\\tmp\\" + name);
    // Up to 200 waits of 50 ms make up the 10 s limit.
    for (int waited = 0; waited < 200 && !fs::exists(done); ++waited) {
        std::this_thread::sleep_for(50ms);
    }
    if (!fs::exists(done)) {
        return std::nullopt;
    }
    std::string text = testing::read_file(done);
    fs::remove(done);
    return text;
}

std::string percent_decoded(std::string_view text) {
    std::string decoded;
    for (std::size_t at = 0; at < text.size(); ++at) {
        // A % takes the next two characters as hex only when both exist; for example, clip%20one
        // becomes "clip one", while a trailing "%2" is kept as is.
        if (text[at] == '%' && at + 2 < text.size()) {
            decoded.push_back(
                static_cast<char>(std::stoi(std::string(text.substr(at + 1, 2)), nullptr, 16)));
            at += 2;
        } else {
            decoded.push_back(text[at]);
        }
    }
    return decoded;
}

// Wine hands the file drop to X11 clients itself: text/uri-list (each byte of the Unix path
// percent-encoded, lines ended by CR LF) beside "Preferred DropEffect"; it offers no
// x-special/gnome-copied-files.
TEST(WindowsClipboard, XclipSeesTheUrisWineExports) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no X display for Wine's clipboard";
    }
    testing::TempDir dir;
    testing::write_file(dir / "clip one.mp4", "1");
    testing::write_file(dir / "two.mp4", "2");
    ASSERT_TRUE(WindowsPlatform().copy_file_to_clipboard({dir / "clip one.mp4", dir / "two.mp4"}));
    const auto targets = xclip_output("TARGETS");
    ASSERT_TRUE(targets) << "xclip did not run";
    EXPECT_NE(targets->find("text/uri-list\n"), std::string::npos) << *targets;
    const auto uris = xclip_output("text/uri-list");
    ASSERT_TRUE(uris);
    // Only the temporary folder's last component is matched, as "/name/" followed by the file name
    // and CR LF.
    const std::string folder = fmt::format("/{}/", os::path_to_utf8(dir.path().filename()));
    const std::string decoded = percent_decoded(*uris);
    const auto first = decoded.find(folder + "clip one.mp4\r\n");
    const auto second = decoded.find(folder + "two.mp4\r\n");
    EXPECT_EQ(decoded.rfind("file:///", 0), 0u) << decoded;
    EXPECT_NE(first, std::string::npos) << decoded;
    EXPECT_NE(second, std::string::npos) << decoded;
    // The URIs keep the order in which the files were given.
    EXPECT_LT(first, second);
}

TEST(WindowsClipboard, NoFilesLeavesTheClipboardAlone) {
    testing::TempDir dir;
    testing::write_file(dir / "kept.mp4", "1");
    ASSERT_TRUE(WindowsPlatform().copy_file_to_clipboard({dir / "kept.mp4"}));
    // An empty list succeeds without replacing the earlier file drop.
    ASSERT_TRUE(WindowsPlatform().copy_file_to_clipboard({}));
    EXPECT_EQ(read_clipboard().files, (std::vector<std::wstring>{(dir / "kept.mp4").native()}));
}

TEST(WindowsOpen, AFileTypeWithoutAnAssociatedProgram) {
    testing::TempDir dir;
    // An extension that no program is registered for makes open_file fail; only the start of the
    // message is checked, because the error number follows it.
    const fs::path file = dir / "clip.nurvo-unassociated";
    testing::write_file(file, "x");
    const Result<void> opened = WindowsPlatform().open_file(file);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message.rfind(
                  "Windows could not open " + os::path_to_utf8(file) + " (error ", 0),
              0u)
        << opened.error().message;
}

TEST(WindowsReveal, AMissingPathIsNotFound) {
    testing::TempDir dir;
    const fs::path missing = dir / "gone" / "clip.mp4";
    // The parent folder is missing too, so the whole path is reported as not found.
    const Result<void> shown = WindowsPlatform().reveal_in_folder(missing);
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error().message, "not found: " + os::path_to_utf8(missing));
}

}  // namespace
}  // namespace nurvo::media
