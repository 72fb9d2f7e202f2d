// The file dialogs and the drag out of a window on GTK's loop, on a private X server with
// openbox, driven by xdotool: the platform is lent the loop's thread as the shell lends it.
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/testing/temp_dir.h"
#include "media/linux/linux_platform.h"
#include "media/linux/testing/child_process.h"
#include "media/linux/testing/gtk_loop_thread.h"
#include "media/linux/testing/xvfb_server.h"
#include "media/native_platform.h"

// Last: Xlib's macros (None, Status) would clash with the names above.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace nurvo::media {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What a shell command prints, or none when it fails.
std::optional<std::string> output_of(const std::string& command) {
    // popen runs the command through the shell; only its standard output is read here.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    // fread returns 0 at the end of the output, or on an error, which ends the loop.
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        text.append(buffer, got);
    }
    // pclose gives the wait status; a command that did not exit normally with status 0 yields no
    // text, even if it printed some.
    const int status = ::pclose(pipe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return text;
}

// The arguments pass through the shell as they are, so any free text in them must go through
// quoted(); output and errors are discarded and only the exit status counts.
bool xdotool(const std::string& arguments) {
    return std::system(("xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

// Wraps text in single quotes for the shell; each quote inside becomes '\'' (close, escaped quote,
// reopen), so it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// The title is anchored with ^ and $ so a longer title containing it does not match; of several
// matches the first id listed is kept.
std::optional<std::string> visible_window(const std::string& title) {
    auto found = output_of("xdotool search --onlyvisible --name " + quoted("^" + title + "$") +
                           " 2>/dev/null");
    if (!found || found->empty()) {
        return std::nullopt;
    }
    return found->substr(0, found->find('\n'));
}

// The id of the visible window titled `title`, once it shows (20 s at most), focused.
std::optional<std::string> focused_window(const std::string& title) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    std::optional<std::string> id;
    // Polls every 100 ms; the assignment inside the condition keeps the last search, so the id
    // found is the one returned.
    while (!(id = visible_window(title)) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(100ms);
    }
    if (id) {
        // --sync makes xdotool wait until the window is active before the pause starts.
        xdotool("windowactivate --sync " + *id);
        std::this_thread::sleep_for(500ms);  // mapped is not yet drawn and taking keys
    }
    return id;
}

// Waits (10 s at most) until no window titled `title` shows: a dialog that answered is gone.
bool gone(const std::string& title) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Polls every 100 ms; a dialog must be gone before the next one with the same title is
    // searched for, or the old window would be found.
    while (visible_window(title)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

// Gives the dialog time to handle each key before the next one arrives.
void pause() {
    std::this_thread::sleep_for(300ms);
}

// Into the focused dialog's location (Ctrl+L opens it in an open dialog; a save dialog's name
// has the focus already): the whole text replaced by `text`, then `key`.
void enter(const std::string& text, const std::string& key, bool open_location) {
    if (open_location) {
        xdotool("key ctrl+l");
        pause();
    }
    // Ctrl+A selects all, so the typed text replaces whatever the field held, such as a save
    // dialog's suggested name.
    xdotool("key ctrl+a");
    pause();
    // 30 ms between keystrokes.
    xdotool("type --delay 30 " + quoted(text));
    pause();
    xdotool("key " + key);
}

// Waits up to `limit` for the call on the other thread; get() leaves the future invalid, which
// tells Closer the dialog has answered.
template <class T>
std::optional<T> answer_within(std::future<T>& pending, std::chrono::seconds limit) {
    if (pending.wait_for(limit) != std::future_status::ready) {
        return std::nullopt;
    }
    return pending.get();
}

// A dialog a failed check left open is cancelled, so the waiting call returns.
template <class T>
struct Closer {
    // Refers to the test's future variable, so a later assignment to that variable is covered too;
    // it is declared after that variable and so destroyed first.
    std::future<T>& pending;
    // Each round waits 500 ms, then presses Escape, for 20 rounds (about 10 s) at most. It has to
    // run before the std::async future is destroyed, since that destructor blocks until the
    // dialog's call returns.
    ~Closer() {
        for (int i = 0;
             i < 20 && pending.valid() && pending.wait_for(500ms) != std::future_status::ready;
             ++i) {
            xdotool("key Escape");
        }
    }
};

// Tells `begun` when a drag from `source` has begun (on the loop's thread).
void on_drag_begin(GtkWidget*, GdkDragContext*, gpointer begun) {
    // Runs on the loop's thread and sets the promise that the pointer thread waits on.
    static_cast<std::promise<void>*>(begun)->set_value();
}

// One X server, window manager and GTK loop serve every test of the suite; they are released from
// their owners into these static pointers and deleted in TearDownTestSuite. If any fails to start,
// gtk_loop stays null and every test is skipped with skip_reason.
class GtkDesktopUi : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (std::system("command -v xdotool >/dev/null && command -v openbox >/dev/null") != 0) {
            skip_reason = "xdotool or openbox is missing: run scripts/setup";
            return;
        }
        auto server = testing::XvfbServer::start();
        if (!server) {
            skip_reason = server.error().message;
            return;
        }
        x_server = std::move(*server).release();
        private_home = new testing::TempDir();
        // GTK keeps recent files and settings: in a private home, in memory, without a bus.
        ::setenv("DISPLAY", x_server->display().c_str(), 1);
        ::setenv("HOME", private_home->path().c_str(), 1);
        // Unset, these default to folders under the private HOME.
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
            ::unsetenv(name);
        }
        ::setenv("GSETTINGS_BACKEND", "memory", 1);
        ::setenv("NO_AT_BRIDGE", "1", 1);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        // The environment above is set first so openbox and the GTK loop both use the private
        // display and home.
        auto openbox =
            testing::OpenboxSession::start(x_server->display(), private_home->path().string());
        auto loop = testing::GtkLoopThread::start();
        if (!openbox || !loop) {
            skip_reason = !openbox ? openbox.error().message : loop.error().message;
            return;
        }
        window_manager = std::move(*openbox).release();
        gtk_loop = std::move(*loop).release();
    }
    static void TearDownTestSuite() {
        delete gtk_loop;  // GTK's loop ends before its display
        delete window_manager;
        // x_server is null when starting it failed.
        if (x_server != nullptr) {
            x_server->stop();
        }
        delete x_server;
        delete private_home;
    }
    void SetUp() override {
        if (gtk_loop == nullptr) {
            GTEST_SKIP() << skip_reason;
        }
        // Hands the platform the GTK loop's thread, on which its dialogs and drags run.
        lend_ui_thread(platform_, gtk_loop->runner());
    }

    static inline testing::XvfbServer* x_server = nullptr;
    static inline testing::OpenboxSession* window_manager = nullptr;
    static inline testing::GtkLoopThread* gtk_loop = nullptr;
    static inline testing::TempDir* private_home = nullptr;
    static inline std::string skip_reason;

    LinuxPlatform platform_;
    // A fresh temporary folder for each test.
    testing::TempDir dir_;
};

TEST_F(GtkDesktopUi, TheOpenDialogGivesTheTypedFileAndNothingWhenCancelled) {
    const fs::path clip = dir_ / "a clip.mp4";
    testing::write_file(clip, "1");
    // pick_paths blocks until the dialog answers, so it runs on another thread while this one
    // drives the dialog with xdotool.
    auto pending = std::async(std::launch::async, [&] {
        return platform_.pick_paths(std::nullopt, PickKind::files, "Import clips");
    });
    // decltype(pending.get()) names the result type the future holds.
    const Closer<decltype(pending.get())> closer{pending};
    ASSERT_TRUE(focused_window("Import clips"));
    // The open dialog needs Ctrl+L to show its location field.
    enter(clip.string(), "Return", true);
    // picked is empty on a timeout, holds an error when the call failed, and otherwise the chosen
    // paths.
    auto picked = answer_within(pending, 20s);
    ASSERT_TRUE(picked) << "the dialog did not answer";
    ASSERT_TRUE(*picked) << picked->error().message;
    EXPECT_EQ(**picked, std::vector<fs::path>{clip});

    // The first dialog must be gone so the search below finds the new one.
    ASSERT_TRUE(gone("Import clips"));
    pending = std::async(std::launch::async, [&] {
        return platform_.pick_paths(std::nullopt, PickKind::files, "Import clips");
    });
    ASSERT_TRUE(focused_window("Import clips"));
    // Escape cancels: a success with no paths, not an error.
    xdotool("key Escape");
    picked = answer_within(pending, 20s);
    ASSERT_TRUE(picked && *picked);
    EXPECT_TRUE((*picked)->empty());
}

TEST_F(GtkDesktopUi, TheFolderDialogGivesTheTypedFolder) {
    const fs::path folder = dir_ / "new clips";
    fs::create_directories(folder);
    auto pending = std::async(std::launch::async, [&] {
        return platform_.pick_paths(std::nullopt, PickKind::folders, "Clips folder");
    });
    const Closer<decltype(pending.get())> closer{pending};
    ASSERT_TRUE(focused_window("Clips folder"));
    enter(folder.string(), "Return", true);
    auto picked = answer_within(pending, 20s);
    ASSERT_TRUE(picked) << "the dialog did not answer";
    ASSERT_TRUE(*picked) << picked->error().message;
    EXPECT_EQ(**picked, std::vector<fs::path>{folder});
}

TEST_F(GtkDesktopUi, TheSaveDialogAddsTheExtensionAndComesBackForATakenName) {
    testing::write_file(dir_ / "taken.mp4", "1");
    auto pending = std::async(std::launch::async, [&] {
        // Title, suggested name and an empty folder.
        return platform_.pick_save_path(std::nullopt, "Export clip", "Nurvo: round*1.mp4", {});
    });
    const Closer<decltype(pending.get())> closer{pending};
    ASSERT_TRUE(focused_window("Export clip"));
    // "taken" becomes taken.mp4, which exists: the dialog comes back, and "fresh" is taken.
    enter((dir_ / "taken").string(), "Return", false);
    // The dialog shows again instead of answering, because taken.mp4 exists.
    ASSERT_TRUE(focused_window("Export clip"));
    // A zero wait proves the call has not returned yet.
    EXPECT_EQ(pending.wait_for(0s), std::future_status::timeout) << "the dialog came back";
    enter((dir_ / "fresh").string(), "Return", false);
    auto target = answer_within(pending, 20s);
    ASSERT_TRUE(target) << "the dialog did not answer";
    ASSERT_TRUE(*target) << target->error().message;
    EXPECT_EQ(**target, std::optional<fs::path>(dir_ / "fresh.mp4"));
}

TEST_F(GtkDesktopUi, TheSaveDialogStartsFromTheCleanedNameInTheFolderAndEscapeGivesNone) {
    auto pending = std::async(std::launch::async, [&] {
        // Outer spaces are dropped and ':' and '*' become spaces, so " Nurvo: round*1.mp4 "
        // becomes "Nurvo  round 1.mp4", two spaces where ": " was.
        return platform_.pick_save_path(std::nullopt, "Export clip", " Nurvo: round*1.mp4 ",
                                        dir_.path());
    });
    const Closer<decltype(pending.get())> closer{pending};
    ASSERT_TRUE(focused_window("Export clip"));
    // Return accepts the suggested name in the given folder unchanged.
    xdotool("key Return");
    auto target = answer_within(pending, 20s);
    ASSERT_TRUE(target) << "the dialog did not answer";
    // An empty optional means cancelled; an error carries its message.
    ASSERT_TRUE(*target && **target) << (*target ? "cancelled" : target->error().message);
    EXPECT_EQ(**target, std::optional<fs::path>(dir_ / "Nurvo  round 1.mp4"))
        << "the dialog opens in the folder it is given";

    ASSERT_TRUE(gone("Export clip"));
    pending = std::async(std::launch::async, [&] {
        return platform_.pick_save_path(std::nullopt, "Export clip", "clip.mp4", {});
    });
    ASSERT_TRUE(focused_window("Export clip"));
    // Escape gives a success with no path.
    xdotool("key Escape");
    target = answer_within(pending, 20s);
    ASSERT_TRUE(target && *target);
    EXPECT_FALSE(**target);
}

TEST_F(GtkDesktopUi, ADragFromTheWindowDeliversTheFileToADropWindow) {
    // The space and % in the name must come out percent-encoded in the dropped URI, as %20 and
    // %25.
    const fs::path clip = dir_ / "drag me 100%.mp4";
    testing::write_file(clip, "1");
    testing::SpawnOptions options;
    options.pipe_stdout = true;
    // NURVO_DROP_WINDOW names a helper program; its first line is its window's id, and a later
    // line reports the drop.
    auto target = testing::ChildProcess::spawn({NURVO_DROP_WINDOW}, options);
    ASSERT_TRUE(target) << target.error().message;
    const auto target_id = target->read_line(20s);
    ASSERT_TRUE(target_id) << "the drop window did not map";

    // The application's window, on GTK's loop.
    GtkWidget* source = nullptr;
    std::uint64_t source_id = 0;
    // GTK calls are made on the loop's thread; run_and_wait blocks here until the lambda has run.
    gtk_loop->run_and_wait([&] {
        source = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(source), "nurvo drag source");
        gtk_window_set_default_size(GTK_WINDOW(source), 200, 150);
        gtk_widget_show_all(source);
        source_id = gdk_x11_window_get_xid(gtk_widget_get_window(source));
    });
    ASSERT_TRUE(focused_window("nurvo drag source"));
    // The source goes to (40, 40) and the drop window to (600, 300) so the pointer's path crosses
    // from one to the other.
    xdotool("windowmove --sync " + std::to_string(source_id) + " 40 40");
    xdotool("windowmove --sync " + *target_id + " 600 300");
    // (100, 75) is the centre of the 200 by 150 source window; the button is pressed there before
    // the drag starts.
    xdotool("mousemove --window " + std::to_string(source_id) + " 100 75");
    xdotool("mousedown 1");

    // The window's thread starts the drag, as a drag out of the page does; once it has begun,
    // the pointer moves onto the drop window and lets go there.
    std::promise<void> begun;
    std::future<void> drag_begun = begun.get_future();
    gulong begin_handler = 0;
    gtk_loop->run_and_wait([&] {
        begin_handler = g_signal_connect(source, "drag-begin", G_CALLBACK(on_drag_begin), &begun);
    });
    // The pointer moves on its own thread because the run_and_wait below holds this one while
    // drag_file runs on the loop's thread.
    std::thread pointer([&] {
        if (drag_begun.wait_for(20s) != std::future_status::ready) {
            // If no drag began, releasing the button lets drag_file end rather than wait.
            xdotool("mouseup 1");
            return;
        }
        std::this_thread::sleep_for(200ms);
        // Ten moves in screen coordinates from (155, 128) to (650, 380): step 1 is 100+55, 100+28
        // and step 10 is 100+550, 100+280.
        for (int step = 1; step <= 10; ++step) {
            xdotool("mousemove " + std::to_string(100 + step * 55) + " " +
                    std::to_string(100 + step * 28));
            std::this_thread::sleep_for(50ms);
        }
        // Two positions inside the drop window, each followed by a pause, then the release that
        // drops.
        xdotool("mousemove --window " + *target_id + " 150 100");
        std::this_thread::sleep_for(300ms);
        xdotool("mousemove --window " + *target_id + " 160 110");
        std::this_thread::sleep_for(300ms);
        xdotool("mouseup 1");
    });
    // Starts as a failure so a lambda that never ran cannot pass.
    Result<void> dragged = fail("not run");
    gtk_loop->run_and_wait([&] { dragged = platform_.drag_file(WindowHandle{source_id}, clip); });
    pointer.join();
    EXPECT_TRUE(dragged) << dragged.error().message;
    const auto dropped = target->read_line(10s);
    EXPECT_EQ(dropped, "drop file://" + dir_.path().string() + "/drag%20me%20100%25.mp4");
    // The handler points at `begun`, a local of this test, so it is disconnected before the window
    // is destroyed.
    gtk_loop->run_and_wait([&] {
        g_signal_handler_disconnect(source, begin_handler);
        gtk_widget_destroy(source);
    });
    target->stop();
}

}  // namespace
}  // namespace nurvo::media
