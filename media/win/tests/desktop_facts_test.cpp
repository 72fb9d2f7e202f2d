// The desktop facts of WindowsPlatform against real windows (under Wine, on the Xvfb display
// that scripts/test starts).
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/os/win/handle.h"
#include "core/os/win/wide.h"
#include "core/support/build_flavour.h"
#include "core/testing/temp_dir.h"
#include "media/win/windows_platform.h"

namespace nurvo::media {
namespace {

using namespace std::chrono_literals;

// GetModuleFileNameW returns the number of characters it wrote, so the path is cut to that length
// before the folder is taken.
std::filesystem::path exe_folder() {
    wchar_t buffer[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    return std::filesystem::path(std::wstring(buffer, length)).parent_path();
}

// A program run with a pipe on its standard input and one on its standard output.
class Child {
  public:
    // Each pipe has an inherited end for the child and a non-inheritable end for the parent, so
    // the child holds no copy of the parent's ends; closing to_child_ then gives the child end of
    // input.
    explicit Child(const std::wstring& command_line) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE child_in = nullptr;
        HANDLE child_out = nullptr;
        ::CreatePipe(&child_in, &to_child_, &inherit, 0);
        ::CreatePipe(&from_child_, &child_out, &inherit, 0);
        ::SetHandleInformation(to_child_, HANDLE_FLAG_INHERIT, 0);
        ::SetHandleInformation(from_child_, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = child_in;
        startup.hStdOutput = child_out;
        startup.hStdError = child_out;
        std::wstring mutable_line = command_line;
        // Inheritance is on so the child receives the pipe ends named in startup; the parent
        // closes its copies of those ends right after, so reading from_child_ ends when the child
        // exits.
        started_ = ::CreateProcessW(nullptr, mutable_line.data(), nullptr, nullptr, TRUE, 0,
                                    nullptr, nullptr, &startup, &process_) != FALSE;
        ::CloseHandle(child_in);
        ::CloseHandle(child_out);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // Closing the input first lets a child that waits for end of input, such as
    // nurvo_test_windows, exit; a child still running after 5 s is killed.
    ~Child() {
        close_input();
        if (started_) {
            if (::WaitForSingleObject(process_.hProcess, 5000) != WAIT_OBJECT_0) {
                ::TerminateProcess(process_.hProcess, 1);
            }
            ::CloseHandle(process_.hProcess);
            ::CloseHandle(process_.hThread);
        }
        ::CloseHandle(from_child_);
    }
    bool started() const { return started_; }
    void close_input() {
        if (to_child_ != nullptr) {
            ::CloseHandle(to_child_);
            to_child_ = nullptr;
        }
    }
    // Everything the child writes until it closes its output.
    std::string read_all() {
        std::string output;
        char buffer[4096];
        DWORD read = 0;
        // ReadFile fails once the child's write end is closed, which ends the loop.
        while (::ReadFile(from_child_, buffer, sizeof buffer, &read, nullptr) && read > 0) {
            output.append(buffer, read);
        }
        return output;
    }
    // Reads one byte at a time so that nothing after the newline is consumed; CR is dropped, so a
    // CR LF line gives the same text as an LF line.
    std::string read_line() {
        std::string line;
        char c = 0;
        DWORD read = 0;
        while (::ReadFile(from_child_, &c, 1, &read, nullptr) && read == 1 && c != '\n') {
            if (c != '\r') {
                line += c;
            }
        }
        return line;
    }

  private:
    HANDLE to_child_ = nullptr;
    HANDLE from_child_ = nullptr;
    PROCESS_INFORMATION process_{};
    bool started_ = false;
};

// Whether this session can show windows at all (Wine without a display cannot).
bool can_make_windows() {
    // A STATIC window needs no class registration, so this checks only whether windows can be
    // created at all; a zero screen width also counts as no display.
    const HWND probe = ::CreateWindowExW(0, L"STATIC", L"probe", WS_POPUP, 0, 0, 10, 10, nullptr,
                                         nullptr, nullptr, nullptr);
    if (probe == nullptr) {
        return false;
    }
    ::DestroyWindow(probe);
    return ::GetSystemMetrics(SM_CXSCREEN) > 0;
}

// Linear search by handle; returns null when the snapshot does not hold the window.
const desktop::TopWindow* find(const desktop::WindowSnapshot& snapshot, std::uint64_t handle) {
    for (const desktop::TopWindow& w : snapshot.windows) {
        if (w.hwnd == WindowHandle{handle}) {
            return &w;
        }
    }
    return nullptr;
}

// The helper's six windows cover the cases that top_windows must keep or drop, and the test's own
// window must also be left out.
TEST(WindowsDesktopFacts, ListsOnlyPlainWindowsOfOtherProcesses) {
    if (!can_make_windows()) {
        GTEST_SKIP() << "no display for windows here";
    }
    const HWND own = ::CreateWindowExW(0, L"STATIC", L"own window", WS_OVERLAPPEDWINDOW, 0, 0, 100,
                                       100, nullptr, nullptr, nullptr, nullptr);
    ::ShowWindow(own, SW_SHOWNOACTIVATE);
    const std::filesystem::path helper = exe_folder() / "nurvo_test_windows.exe";
    Child child(L"\"" + helper.wstring() + L"\"");
    ASSERT_TRUE(child.started());
    std::map<std::string, std::uint64_t> windows;
    // The helper prints exactly six "name handle" lines before it waits on its input.
    for (int i = 0; i < 6; ++i) {
        const std::string line = child.read_line();
        const std::size_t space = line.find(' ');
        ASSERT_NE(space, std::string::npos) << line;
        windows[line.substr(0, space)] = std::stoull(line.substr(space + 1));
    }

    WindowsPlatform platform;
    desktop::WindowSnapshot snapshot;
    // The test retries up to 100 times, 50 ms apart (5 s in all), until narrower, the last window
    // the helper makes, appears in the snapshot.
    for (int attempt = 0; attempt < 100; ++attempt) {
        snapshot = platform.top_windows();
        if (find(snapshot, windows["narrower"]) != nullptr) {
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    const desktop::TopWindow* plain = find(snapshot, windows["plain"]);
    ASSERT_NE(plain, nullptr);
    // The helper's title has 300 characters and the listed title has 255, so top_windows caps
    // titles at that length.
    EXPECT_EQ(plain->title, std::string(255, 'x'));
    EXPECT_TRUE(std::filesystem::equivalent(os::win::widen(plain->exe), helper)) << plain->exe;
    EXPECT_FALSE(plain->fullscreen);
    ASSERT_TRUE(plain->monitor);
    // Monitor names are GDI device names such as \\.\DISPLAY1.
    EXPECT_TRUE(plain->monitor->starts_with("\\\\.\\DISPLAY")) << *plain->monitor;
    const desktop::TopWindow* exact = find(snapshot, windows["exact"]);
    ASSERT_NE(exact, nullptr);
    // exact matches the primary monitor's size and counts as full screen; narrower, one pixel less
    // wide, does not.
    EXPECT_TRUE(exact->fullscreen);
    EXPECT_TRUE(std::filesystem::equivalent(os::win::widen(exact->exe), helper)) << exact->exe;
    const desktop::TopWindow* narrower = find(snapshot, windows["narrower"]);
    ASSERT_NE(narrower, nullptr);
    EXPECT_FALSE(narrower->fullscreen);
    EXPECT_TRUE(std::filesystem::equivalent(os::win::widen(narrower->exe), helper))
        << narrower->exe;
    // The tool window, the minimised window and the owned window must all be left out of the list.
    for (const char* hidden : {"tool", "minimised", "dialog"}) {
        EXPECT_EQ(find(snapshot, windows[hidden]), nullptr) << hidden;
    }
    EXPECT_EQ(find(snapshot, reinterpret_cast<std::uintptr_t>(own)), nullptr);
    ::DestroyWindow(own);
}

TEST(WindowsDesktopFacts, MonitorsGiveTheDisplay) {
    if (!can_make_windows()) {
        GTEST_SKIP() << "no display here";
    }
    const std::vector<records::MonitorInfo> monitors = WindowsPlatform().monitors();
    // The test display has a single monitor, at the origin and primary.
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_TRUE(monitors[0].id.starts_with("\\\\.\\DISPLAY")) << monitors[0].id;
    EXPECT_EQ(monitors[0].width, static_cast<std::uint32_t>(::GetSystemMetrics(SM_CXSCREEN)));
    EXPECT_EQ(monitors[0].height, static_cast<std::uint32_t>(::GetSystemMetrics(SM_CYSCREEN)));
    EXPECT_EQ(monitors[0].x, 0);
    EXPECT_EQ(monitors[0].y, 0);
    EXPECT_TRUE(monitors[0].primary);
}

TEST(WindowsFolderCheck, SystemFoldersAndNewFolders) {
    WindowsPlatform platform;
    EXPECT_EQ(platform.check_folder("C:\\Windows\\Clips"),
              desktop::FolderCheck::rejected("a system folder"));
    testing::TempDir dir;
    // check_folder accepts a folder that does not exist yet, two levels below the temporary
    // folder.
    EXPECT_EQ(platform.check_folder(dir / "new" / "clips"), desktop::FolderCheck::usable())
        << (dir / "new").string();
    EXPECT_EQ(platform.check_folder("relative\\clips"),
              desktop::FolderCheck::rejected("not a full path on a drive letter"));
}

TEST(WindowsAutostart, RunValueRoundTripMatchesTheRegistryTool) {
    // In the dev flavour, the Run value is named "Nurvo Dev"; the production flavour is set again
    // at the end of the test.
    set_build_flavour(BuildFlavour::dev);
    WindowsPlatform platform;
    const std::string command = "\"C:\\Program Files\\Nurvo\\Nurvo.exe\" --background";
    ASSERT_TRUE(platform.set_autostart(command));
    EXPECT_EQ(platform.autostart_command(), command);

    // reg.exe reads the value back so the test can check its name, its REG_SZ type and its exact
    // text as another tool sees them.
    Child reg(
        L"reg.exe query HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run /v \"Nurvo Dev\"");
    ASSERT_TRUE(reg.started());
    // Input is closed so that read_all waits only for the end of reg.exe's output.
    reg.close_input();
    const std::string listed = reg.read_all();
    EXPECT_NE(listed.find("Nurvo Dev"), std::string::npos) << listed;
    EXPECT_NE(listed.find("REG_SZ"), std::string::npos) << listed;
    EXPECT_NE(listed.find(command), std::string::npos) << listed;

    EXPECT_TRUE(platform.set_autostart(std::nullopt));
    EXPECT_EQ(platform.autostart_command(), std::nullopt);
    // Removing a value that is already gone still reports success.
    EXPECT_TRUE(platform.set_autostart(std::nullopt)) << "removing twice succeeds";
    set_build_flavour(BuildFlavour::production);
}

TEST(WindowsHttpGet, RefusesHttpAndReportsTheSendStep) {
    WindowsPlatform platform;
    // A plain http URL is refused before any request is made, with its own message.
    const auto plain = platform.http_get("http://localhost/x", 100);
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error().message, "only https:// URLs are fetched");
    const auto nothing = platform.http_get("https://localhost/x", 100);
    ASSERT_FALSE(nothing);
    EXPECT_TRUE(nothing.error().message.starts_with("HTTP send: ")) << nothing.error().message;
}

}  // namespace
}  // namespace nurvo::media
