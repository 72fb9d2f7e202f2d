// Opening and revealing files: a fake `xdg-open` first on PATH records the arguments it gets,
// and a fake file manager (org.freedesktop.FileManager1, written here with GDBus) on a private
// session bus records ShowItems.
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/testing/temp_dir.h"
#include "media/linux/desktop/xdg_open.h"
#include "media/linux/linux_platform.h"
#include "media/linux/testing/child_process.h"
#include "media/linux/testing/fake_bus_service.h"

namespace nurvo::media {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each argument the fake got, as it got it (NUL-separated in its record), or none when it did
// not run.
std::optional<std::vector<std::string>> recorded(const fs::path& record) {
    // A missing record means the fake never ran. That case is kept apart from a run with no
    // arguments, which gives an empty vector.
    if (!fs::exists(record)) {
        return std::nullopt;
    }
    const std::string text = testing::read_file(record);
    std::vector<std::string> arguments;
    std::string::size_type start = 0;
    // The fake ends every argument with a NUL, so each piece up to a NUL is one argument. For
    // "a\0b c\0" the result is "a" and "b c", and nothing follows the last NUL.
    for (std::string::size_type end; (end = text.find('\0', start)) != std::string::npos;
         start = end + 1) {
        arguments.push_back(text.substr(start, end - start));
    }
    return arguments;
}

// Puts a shell-script xdg-open first on PATH for each test, and puts PATH back afterwards.
class FakeXdgOpen : public ::testing::Test {
  protected:
    // DBUS_SESSION_BUS_ADDRESS is removed, so these tests do not use the session bus named in the
    // environment they were started from.
    void SetUp() override {
        fs::create_directories(dir_ / "bin");
        const fs::path fake = dir_ / "bin" / "xdg-open";
        // The script writes each argument followed by a NUL into the record, and its own pid into
        // the record name plus ".pid". It then sleeps and exits with FAKE_XDG_OPEN_SLEEP and
        // FAKE_XDG_OPEN_STATUS, each 0 when unset.
        testing::write_file(fake,
                            "#!/bin/sh\n"
                            "printf '%s\\0' \"$@\" > \"$FAKE_XDG_OPEN_RECORD\"\n"
                            "echo $$ > \"$FAKE_XDG_OPEN_RECORD.pid\"\n"
                            "sleep \"${FAKE_XDG_OPEN_SLEEP:-0}\"\n"
                            "exit \"${FAKE_XDG_OPEN_STATUS:-0}\"\n");
        // owner_all includes execute permission, so the fake can run.
        fs::permissions(fake, fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        // An unset PATH is saved as an empty string and restored as one.
        saved_path_ = path != nullptr ? path : "";
        ::setenv("PATH", ((dir_ / "bin").native() + ":" + saved_path_).c_str(), 1);
        ::setenv("FAKE_XDG_OPEN_RECORD", record().c_str(), 1);
        ::unsetenv("FAKE_XDG_OPEN_STATUS");
        ::unsetenv("FAKE_XDG_OPEN_SLEEP");
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    // Only PATH is restored here; the FAKE_XDG_OPEN variables are set or unset again by the next
    // SetUp.
    void TearDown() override { ::setenv("PATH", saved_path_.c_str(), 1); }

    fs::path record() const { return dir_ / "record"; }

    testing::TempDir dir_;
    std::string saved_path_;
};

TEST_F(FakeXdgOpen, APathWithShellCharactersArrivesAsOneArgument) {
    // Quotes, a semicolon, a command substitution, backquotes, an ampersand and a glob. If any
    // shell parsed this path, touch pwned would create a file.
    const fs::path file = dir_ / "it's a \"clip\"; $(touch pwned) `id` & *.mp4";
    testing::write_file(file, "x");
    ASSERT_TRUE(LinuxPlatform().open_file(file));
    // The record must hold exactly one argument, byte for byte the path.
    EXPECT_EQ(recorded(record()), (std::vector<std::string>{file.native()}));
    // Checked in both dir_ and the working directory, since a shell could have run in either.
    EXPECT_FALSE(fs::exists(dir_ / "pwned"));
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}

TEST_F(FakeXdgOpen, ANonZeroExitStatusIsTheError) {
    const fs::path file = dir_ / "clip.mp4";
    testing::write_file(file, "x");
    ::setenv("FAKE_XDG_OPEN_STATUS", "3", 1);
    const Result<void> opened = LinuxPlatform().open_file(file);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message,
              "could not open " + file.native() + " (xdg-open exit status 3)");
}

TEST_F(FakeXdgOpen, ARunLongerThanTheWaitSucceedsAndIsReapedLater) {
    ::setenv("FAKE_XDG_OPEN_SLEEP", "1", 1);
    ::setenv("FAKE_XDG_OPEN_STATUS", "7", 1);
    // The fake sleeps 1 s and would exit with 7, but the wait is only 200 ms. launch_xdg_open must
    // return success at its deadline, well under 900 ms, without seeing that status.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(xdg::launch_xdg_open(dir_.path(), 200ms));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 900ms);
    // The pid line the fake wrote. Everything from the newline on is cut off below.
    const std::string pid = testing::read_file(record().native() + ".pid");
    const fs::path process = "/proc/" + pid.substr(0, pid.find('\n'));
    // Still ours while it is our child: the number may meanwhile name another process.
    const auto ours = [&] {
        // In /proc/PID/stat the name is in parentheses and may itself contain spaces or ')', so
        // the last ')' marks its end.
        const std::string stat = testing::read_file(process / "stat");
        const std::size_t name_end = stat.rfind(')');
        if (name_end == std::string::npos) {
            return false;  // gone
        }
        // After the name: the state, then the parent's id.
        std::istringstream fields(stat.substr(name_end + 1));
        std::string state;
        long parent = 0;
        // For example, from "1234 (sh) S 999 ..." the fields after the name give state "S" and
        // parent 999.
        fields >> state >> parent;
        return parent == static_cast<long>(::getpid());
    };
    // Polls up to 100 times, 100 ms apart (10 s in all), until the process is no longer this
    // process's child.
    for (int waited = 0; waited < 100 && ours(); ++waited) {
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_FALSE(ours()) << "the background thread reaped it";
}

TEST_F(FakeXdgOpen, NoXdgOpenAtAll) {
    ::setenv("PATH", (dir_ / "nowhere").c_str(), 1);
    // PATH names a directory that does not exist, so xdg-open cannot be found at all.
    const Result<void> opened = LinuxPlatform().open_file(dir_ / "clip.mp4");
    ASSERT_FALSE(opened);
    // rfind at position 0 works as a starts-with check: the message must begin with the path and
    // the start-failure text, followed by a reason.
    EXPECT_EQ(
        opened.error().message.rfind(
            "could not open " + (dir_ / "clip.mp4").native() + " (cannot start xdg-open: ", 0),
        0u)
        << opened.error().message;
}

// The one method the fake serves: ShowItems, taking an array of URI strings and a startup id
// string.
constexpr const char* file_manager_xml = R"(
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems">
      <arg type="as" name="URIs" direction="in"/><arg type="s" name="StartupId" direction="in"/>
    </method>
  </interface>
</node>)";

// org.freedesktop.FileManager1 on its own thread and main context; it notes each ShowItems.
class FakeFileManager {
  public:
    // The lambda captures this. mutex_ and calls_ are declared before service_, so they are
    // constructed before any call can arrive.
    explicit FakeFileManager(const std::string& address)
        : service_(address, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                   file_manager_xml,
                   [this](std::string_view, GVariant* parameters,
                          GDBusMethodInvocation* invocation) { on_call(parameters, invocation); }) {
    }

    bool owns_name() const { return service_.owns_name(); }
    // Returns a copy taken under the lock, because on_call runs on the service's own thread.
    std::vector<std::vector<std::string>> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

  private:
    void on_call(GVariant* parameters, GDBusMethodInvocation* invocation) {
        GVariantIter* uris = nullptr;
        const gchar* startup = nullptr;
        // "as" yields a new iterator that must be freed. "&s" yields a string borrowed from
        // parameters, valid only while parameters lives, which is why it is copied into call.
        g_variant_get(parameters, "(as&s)", &uris, &startup);
        std::vector<std::string> call;
        for (const gchar* uri = nullptr; g_variant_iter_next(uris, "&s", &uri);) {
            call.emplace_back(uri);
        }
        g_variant_iter_free(uris);
        // The startup id is appended after the URIs, so a call with one URI and an empty id is
        // recorded as {uri, ""}.
        call.emplace_back(startup);
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(std::move(call));
        }
        // Replies with no values, since ShowItems declares no out arguments, and this completes
        // the caller's method call.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    std::mutex mutex_;
    std::vector<std::vector<std::string>> calls_;
    // Last: it stops calling on_call before the calls above are destroyed.
    testing::FakeBusService service_;
};

// A private session bus (dbus-daemon) beside the fake xdg-open, stopped by its pid.
class RevealOnABus : public FakeXdgOpen {
  protected:
    void SetUp() override {
        FakeXdgOpen::SetUp();
        // A bus of its own configuration, without the system's service folders: nothing on it
        // can be started on demand, so no file manager installed here answers.
        const fs::path config = dir_ / "bus.conf";
        // The bus listens on a fresh socket under the test's directory and allows any destination,
        // sender and name owner, so the fake file manager can take its name.
        testing::write_file(config,
                            "<busconfig><type>session</type>"
                            "<listen>unix:dir=" +
                                dir_.path().native() +
                                "</listen>"
                                "<auth>EXTERNAL</auth><policy context=\"default\">"
                                "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
                                "<allow own=\"*\"/>"
                                "</policy></busconfig>");
        testing::SpawnOptions spawn;
        spawn.pipe_stdout = true;
        // --print-address=1 writes the bus address to standard output, and its first line is read
        // below.
        auto daemon =
            testing::ChildProcess::spawn({"dbus-daemon", "--config-file=" + config.native(),
                                          "--nofork", "--nopidfile", "--print-address=1"},
                                         spawn);
        ASSERT_TRUE(daemon) << daemon.error().message;
        daemon_.emplace(std::move(*daemon));
        const auto line = daemon_->read_line(5s);
        ASSERT_TRUE(line) << "dbus-daemon printed no address";
        // Setting DBUS_SESSION_BUS_ADDRESS just below makes this bus the session bus for the
        // platform's calls.
        address_ = *line;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
        fs::create_directories(dir_ / "My Clips");
        testing::write_file(clip(), "x");
    }
    void TearDown() override {
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        // The daemon is stopped before the base TearDown restores PATH.
        daemon_.reset();
        FakeXdgOpen::TearDown();
    }
    // The folder and file names contain spaces, a percent sign and two non-ASCII bytes, all of
    // which the URI must escape.
    fs::path clip() const { return dir_ / "My Clips" / "Boss 100% caf\xc3\xa9.mp4"; }

    std::optional<testing::ChildProcess> daemon_;
    std::string address_;
};

TEST_F(RevealOnABus, TheFileManagerGetsTheFilesUri) {
    FakeFileManager manager(address_);
    ASSERT_TRUE(manager.owns_name());
    ASSERT_TRUE(LinuxPlatform().reveal_in_folder(clip()));
    // A space becomes %20, the percent sign becomes %25, and each of the two non-ASCII bytes gets
    // its own %XX, giving %C3%A9.
    const std::string uri =
        "file://" + dir_.path().native() + "/My%20Clips/Boss%20100%25%20caf%C3%A9.mp4";
    EXPECT_EQ(manager.calls(), (std::vector<std::vector<std::string>>{{uri, ""}}));
    // The file manager answered, so xdg-open never ran and no record exists.
    EXPECT_FALSE(recorded(record())) << "no fallback";
    // The URI names the file as GLib would find it again.
    GFile* again = g_file_new_for_uri(uri.c_str());
    // GLib must decode the URI back to exactly the clip's path.
    char* path = g_file_get_path(again);
    EXPECT_EQ(std::string(path), clip().native());
    g_free(path);
    g_object_unref(again);
}

TEST_F(RevealOnABus, WithoutAFileManagerTheFolderIsOpened) {
    // No one owns the file manager's name on this bus, so the platform falls back to xdg-open on
    // the containing folder rather than the file.
    ASSERT_TRUE(LinuxPlatform().reveal_in_folder(clip()));
    EXPECT_EQ(recorded(record()), (std::vector<std::string>{(dir_ / "My Clips").native()}));
}

TEST_F(RevealOnABus, BothWaysFailingOrAMissingPath) {
    ::setenv("FAKE_XDG_OPEN_STATUS", "4", 1);
    // With no file manager and xdg-open exiting with 4, the error starts with the clip's path and
    // later includes the xdg-open status.
    const Result<void> shown = LinuxPlatform().reveal_in_folder(clip());
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error().message.rfind("could not show " + clip().native() + ": ", 0), 0u)
        << shown.error().message;
    EXPECT_NE(shown.error().message.find("xdg-open exit status 4"), std::string::npos);

    // A path that does not exist gets its own "not found" error.
    const Result<void> missing = LinuxPlatform().reveal_in_folder(dir_ / "gone.mp4");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "not found: " + (dir_ / "gone.mp4").native());
}

}  // namespace
}  // namespace nurvo::media
