// The real program on Linux, on a private X server with private folders: second starts handing
// over, the other flavour refused with its message and dialog, a stale lock given up after the
// attempts or won when its holder ends, a runtime folder that is not private named at once, a
// pipe for the settings file, and a lock no child process keeps.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <string>

#include "core/config/config.h"
#include "core/testing/temp_dir.h"
#include "ipc/request_server.h"
#include "ipc/wire/response.h"
#include "media/linux/testing/xvfb_server.h"
#include "shell/handoff.h"
#include "shell/instance.h"
#include "shell/tests/program_support.h"

extern char** environ;  // NOLINT(readability-identifier-naming): the C library's name

namespace nurvo::shell::testing {
namespace {

using namespace std::chrono_literals;
using Environment = std::map<std::string, std::optional<std::string>>;

std::size_t count(const std::string& text, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

class InstanceTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        auto started = nurvo::testing::XvfbServer::start();
        ASSERT_TRUE(started) << started.error().message;
        display_server() = std::move(*started);
    }
    static void TearDownTestSuite() { display_server().reset(); }
    static std::unique_ptr<nurvo::testing::XvfbServer>& display_server() {
        static std::unique_ptr<nurvo::testing::XvfbServer> server;
        return server;
    }

    void SetUp() override {
        std::filesystem::create_directories(home.path() / "home");
        std::filesystem::create_directories(runtime());
        std::filesystem::permissions(runtime(), std::filesystem::perms::owner_all);
        environment = {
            {"HOME", (home / "home").string()},
            {"XDG_DATA_HOME", (home / "data").string()},
            {"XDG_CONFIG_HOME", (home / "config").string()},
            {"XDG_CACHE_HOME", (home / "cache").string()},
            {"XDG_RUNTIME_DIR", runtime().string()},
            {"DISPLAY", display_server()->display()},
            {"NURVO_IPC_NAME", std::nullopt},
            {"PULSE_SERVER", "unix:" + (home / "no-pulse").string()},
            {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
            {"NO_AT_BRIDGE", "1"},
        };
    }

    std::filesystem::path runtime() const { return home / "run"; }
    std::filesystem::path lock_file() const { return runtime() / "nurvo" / "Nurvo.Instance.lock"; }
    std::filesystem::path log_file() const {
        return home / "data" / NURVO_PRODUCT_FOLDER / "logs" / "nurvo.log";
    }
    std::string log_text() const {
        return std::filesystem::exists(log_file()) ? nurvo::testing::read_file(log_file()) : "";
    }

    std::unique_ptr<Program> start(std::vector<std::string> arguments, std::string_view name) {
        arguments.insert(arguments.begin(), NURVO_PROGRAM);
        return std::make_unique<Program>(arguments, environment, home.path(), name);
    }
    // Runs the program to its end (at most `limit`): its exit code, -1 when it did not end.
    int run(std::vector<std::string> arguments, std::string_view name,
            std::chrono::milliseconds limit = 20s) {
        auto program = start(std::move(arguments), name);
        return program->wait(limit).value_or(-1);
    }
    bool answers() { return run({"ping"}, "ping", 10s) == 0; }

    nurvo::testing::TempDir home;
    Environment environment;
};

constexpr std::string_view window_built = "webview: native feel applied";
// A quit ends the program with its window, tray and recorder: on two busy cores that took
// over 5 s. The check is that it ends, and cleanly; a program that hangs still fails it.
constexpr auto quit_ends_within = 30s;

TEST_F(InstanceTest, SecondStartsHandTheWindowOrTheLinkToThePrimaryAndATrayStartSendsNothing) {
    auto primary = start({"--tray"}, "primary");
    ASSERT_TRUE(wait_until([&] { return answers(); }, 20s)) << primary->err();

    EXPECT_EQ(run({}, "second"), 0);
    // The window is built (its web view then gets its settings).
    EXPECT_TRUE(wait_until([&] { return count(log_text(), window_built) == 1; }, 10s))
        << log_text();

    EXPECT_EQ(run({std::string(NURVO_LINK_SCHEME) + "://sign-in?code=1"}, "link"), 0);
    EXPECT_TRUE(wait_until(
        [&] {
            return count(log_text(),
                         "account: ignored a sign-in link (no account in this build)") == 1;
        },
        5s))
        << log_text();

    const auto before_tray = log_text().size();
    EXPECT_EQ(run({"--tray"}, "tray"), 0);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(count(log_text().substr(before_tray), window_built), 0U);
    EXPECT_EQ(count(log_text(), window_built), 1U);

    EXPECT_EQ(run({"quit"}, "quit"), 0);
    EXPECT_EQ(primary->wait(quit_ends_within), 0) << primary->err();
    EXPECT_EQ(count(log_text(), "shutting down"), 1U) << log_text();
    EXPECT_FALSE(std::filesystem::exists(home / "data" / NURVO_PRODUCT_FOLDER / "session.running"));
}

TEST_F(InstanceTest, TheOtherFlavourRunningIsRefusedOnStandardErrorAndWithADialog) {
    // This test process serves the other flavour's pipe in the same private runtime folder.
    ::setenv("XDG_RUNTIME_DIR", runtime().c_str(), 1);
    auto server = ipc::serve(NURVO_OTHER_PIPE, std::make_shared<const ipc::RequestHandler>(
                                                   [](ipc::Request) { return ipc::Response{}; }));
    ::unsetenv("XDG_RUNTIME_DIR");
    ASSERT_TRUE(server) << server.error().message;
    const std::string text =
        startup::other_flavour_text(NURVO_OTHER_PRODUCT, NURVO_PRODUCT_FOLDER) + "\n";

    auto background = start({"--background"}, "background");
    EXPECT_EQ(background->wait(20s), 0);
    EXPECT_EQ(background->err(), text);

    auto shown = start({}, "shown");
    // The dialog, titled with this flavour's name, closed with Return like a user would.
    const std::string close = std::string("xdotool search --sync --onlyvisible --name '^") +
                              NURVO_PRODUCT_FOLDER + "$' windowfocus --sync key Return";
    const std::string command = "DISPLAY=" + display_server()->display() + " timeout 20 " + close;
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(shown->wait(10s), 0);
    EXPECT_EQ(count(shown->err(), text), 1U) << shown->err();
}

TEST_F(InstanceTest, AStaleLockIsGivenUpAfterTheAttemptsAndWonWhenItsHolderEnds) {
    std::filesystem::create_directories(lock_file().parent_path());
    std::filesystem::permissions(lock_file().parent_path(), std::filesystem::perms::owner_all);
    {
        Program holder({"flock", "--no-fork", lock_file().string(), "sleep", "60"}, {}, home.path(),
                       "holder");
        ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(lock_file()); }, 5s));
        const auto began = std::chrono::steady_clock::now();
        auto second = start({"--tray"}, "stale");
        EXPECT_EQ(second->wait(30s), 0);
        const auto took = std::chrono::steady_clock::now() - began;
        EXPECT_EQ(second->err(), std::string(startup::give_up_text) + "\n");
        EXPECT_GE(took, 9500ms);
        EXPECT_LT(took, 20s);
    }
    Program holder({"flock", "--no-fork", lock_file().string(), "sleep", "60"}, {}, home.path(),
                   "holder2");
    std::this_thread::sleep_for(300ms);
    auto waiting = start({"--tray"}, "waiting");
    std::this_thread::sleep_for(4s);
    ASSERT_TRUE(waiting->running());
    holder.signal(SIGKILL);
    ASSERT_TRUE(wait_until([&] { return answers(); }, 20s)) << waiting->err();
    EXPECT_EQ(run({"quit"}, "quit"), 0);
    EXPECT_EQ(waiting->wait(quit_ends_within), 0) << waiting->err();
    EXPECT_EQ(waiting->err().find(startup::give_up_text), std::string::npos);
}

// A runtime folder other users can enter cannot hold the lock safely: the start says what is
// wrong with it at once (not after the ten seconds of waiting for a stuck instance) and ends.
// "At once" is against the program's own start and end timed in the same run (a start that
// finds no display and ends), so a loaded machine slows both alike.
TEST_F(InstanceTest, ARuntimeFolderOthersCanEnterIsNamedAtOnceOnStandardErrorAndInTheLog) {
    const std::filesystem::path folder = runtime() / "nurvo";
    std::chrono::milliseconds reference{0};
    {
        Environment without_display = environment;
        without_display["DISPLAY"] = std::nullopt;
        const auto reference_began = std::chrono::steady_clock::now();
        Program no_display({NURVO_PROGRAM, "--tray"}, without_display, home.path(), "no-display");
        EXPECT_EQ(no_display.wait(20s), 1) << no_display.err();
        reference = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - reference_began);
    }
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, static_cast<std::filesystem::perms>(0755));
    const std::string text = std::string(NURVO_PRODUCT_FOLDER) + " cannot start: the folder " +
                             folder.string() +
                             " is not private to this user: other users have access to it (mode "
                             "0755; it must be 0700); exiting";
    const auto began = std::chrono::steady_clock::now();
    auto refused = start({"--tray"}, "refused");
    const std::optional<int> code = refused->wait(10s);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - began);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(refused->err(), text + "\n");
    std::cout << "a start without a display " << reference.count() << " ms, the refused start "
              << took.count() << " ms\n";
    EXPECT_LT(took, reference * 3 / 2 + 2s)
        << "a start without a display took " << reference.count() << " ms";
    EXPECT_EQ(count(log_text(), text), 1U) << log_text();
    EXPECT_FALSE(std::filesystem::exists(lock_file()));
}

// A pipe where the settings should be (no writer will ever come): the program starts on the
// defaults, says why, and answers as usual, about as soon as it does from a settings file. The
// reference start is timed in the same run, just before and just after the start with the pipe,
// so a load that changes meanwhile slows the reference too, while a start that waits on the pipe
// (a read that blocks until some time-out) stays seconds behind it.
TEST_F(InstanceTest, APipeForTheSettingsFileStartsOnTheDefaultsWithAWarning) {
    const std::filesystem::path data = home / "data" / NURVO_PRODUCT_FOLDER;
    std::filesystem::create_directories(data);
    const std::filesystem::path settings_file = data / "config.toml";
    const auto reference_start = [&](const std::string& name) {
        nurvo::testing::write_file(settings_file, "");
        const auto began = std::chrono::steady_clock::now();
        auto reference = start({"--tray"}, name);
        EXPECT_TRUE(wait_until([&] { return answers(); }, 20s)) << reference->err();
        const auto took = std::chrono::steady_clock::now() - began;
        EXPECT_EQ(run({"quit"}, "quit-" + name), 0);
        EXPECT_EQ(reference->wait(10s), 0) << reference->err();
        std::filesystem::remove(settings_file);
        std::filesystem::remove(log_file());
        return std::chrono::duration_cast<std::chrono::milliseconds>(took);
    };
    const std::chrono::milliseconds reference_before = reference_start("file-settings");
    ASSERT_EQ(::mkfifo(settings_file.c_str(), 0600), 0);
    const auto began = std::chrono::steady_clock::now();
    auto primary = start({"--tray"}, "pipe-settings");
    ASSERT_TRUE(wait_until([&] { return answers(); }, 20s)) << primary->err();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - began);
    EXPECT_EQ(count(log_text(),
                    "config: could not read config (not a regular file); using "
                    "defaults"),
              1U)
        << log_text();
    auto settings = start({"settings"}, "settings");
    EXPECT_EQ(settings->wait(10s), 0);
    const Result<std::string> defaults =
        ipc::Response{ipc::Response::Settings{config::Config{}, {}}}.to_json_pretty();
    ASSERT_TRUE(defaults.has_value());
    EXPECT_EQ(settings->out(), *defaults + "\n");
    EXPECT_EQ(run({"quit"}, "quit"), 0);
    EXPECT_EQ(primary->wait(10s), 0) << primary->err();

    std::filesystem::remove(settings_file);
    const std::chrono::milliseconds reference_after = reference_start("file-settings-after");
    const std::chrono::milliseconds reference = std::max(reference_before, reference_after);
    std::cout << "start with a settings file " << reference_before.count() << " ms before, "
              << reference_after.count() << " ms after; with a pipe there " << took.count()
              << " ms\n";
    EXPECT_LT(took, reference * 3 / 2 + 2s)
        << "the start with a settings file took " << reference.count() << " ms";
}

// The relaunch marker an update leaves is read and deleted before the command line is looked
// at, also when the relaunched program is asked a command and nothing answers.
TEST_F(InstanceTest, AnUpdatedStartWithACommandConsumesTheRelaunchMarker) {
    const std::filesystem::path data = home / "data" / NURVO_PRODUCT_FOLDER;
    std::filesystem::create_directories(data);
    nurvo::testing::write_file(data / "update-relaunch", "show");
    auto asked = start({"--after-update", "status"}, "after-update-status");
    EXPECT_EQ(asked->wait(20s), 3) << asked->err();
    EXPECT_FALSE(std::filesystem::exists(data / "update-relaunch"));
}

TEST_F(InstanceTest, APrimaryWithoutADisplaySaysSoAndExitsWithOne) {
    environment["DISPLAY"] = std::nullopt;
    auto primary = start({"--tray"}, "no-display");
    EXPECT_EQ(primary->wait(20s), 1);
    EXPECT_EQ(
        primary->err(),
        "Nurvo needs an X display: DISPLAY is not set or cannot be opened (scripts/run starts "
        "a virtual one)\n");
    EXPECT_FALSE(std::filesystem::exists(home / "data" / NURVO_PRODUCT_FOLDER / "session.running"));
}

TEST_F(InstanceTest, AChildOfTheLockHolderDoesNotKeepTheLock) {
    // A process takes the lock, starts a long-lived child and ends; the lock must be free.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        ::setenv("XDG_RUNTIME_DIR", runtime().c_str(), 1);
        if (!startup::acquire_instance_lock().value_or(false)) {
            ::_exit(2);
        }
        pid_t child = -1;
        char sleep_name[] = "sleep";
        char seconds[] = "60";
        char* argv[] = {sleep_name, seconds, nullptr};
        if (::posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ) != 0) {
            ::_exit(3);
        }
        std::ignore = ::write(report[1], &child, sizeof(child));
        ::_exit(0);
    }
    ::close(report[1]);
    pid_t child = -1;
    ASSERT_EQ(::read(report[0], &child, sizeof(child)), static_cast<ssize_t>(sizeof(child)));
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The child still runs; the lock file is free for flock.
    ASSERT_EQ(::kill(child, 0), 0);
    const std::string probe = "flock --nonblock '" + lock_file().string() + "' true";
    EXPECT_EQ(std::system(probe.c_str()), 0);
    ::kill(child, SIGKILL);
}

}  // namespace
}  // namespace nurvo::shell::testing
