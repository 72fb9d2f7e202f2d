// The runner's pipe commands against a scripted instance served on this system's real pipe
// transport, in a private runtime folder.
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ipc/request_server.h"
#include "ipc/tests/pipe_test_support.h"
#include "shell/cli/cli.h"
#include "shell/cli/library_report.h"
#include "shell/cli/tests/cli_support.h"

// GCC 12 takes optional strings copied into the requests' variants for uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace nurvo::cli {
namespace {

using ipc::Request;
using ipc::Response;
using testing::Captured;
using testing::run_captured;

#ifdef _WIN32
// The closing sentence of the not-running message on Windows; the test without an instance checks
// that standard error ends with it, so it must match the runner's text character for character.
constexpr std::string_view start_text = "Start Nurvo.exe first.";
// Writes NURVO_IPC_NAME into this process's environment, where the runner reads it when it
// connects; the environment is process-wide, so each ScriptedInstance overwrites the name the
// previous one set.
void set_pipe_name(const std::string& name) {
    ::_putenv_s("NURVO_IPC_NAME", name.c_str());
}
#else
// The same closing sentence on other systems, where the program is named without the .exe suffix.
constexpr std::string_view start_text = "Start Nurvo first.";
// Overwrites any earlier value (the last argument of setenv is 1), so the most recent instance's
// pipe is the one the runner reaches.
void set_pipe_name(const std::string& name) {
    ::setenv("NURVO_IPC_NAME", name.c_str(), 1);
}
#endif

// An instance that answers each command with the response scripted for it (ok otherwise) and
// keeps the requests it was sent.
class ScriptedInstance {
  public:
    // Members are initialised in declaration order before this body runs, so the private runtime
    // folder exists and name_ is already unique when the variable is set and the pipe is served;
    // setting the variable first means every later run_captured call reaches this server.
    ScriptedInstance() {
        set_pipe_name(name_);
        // The handler is called for each request the server receives, so every access to the map
        // and the request log goes through mutex_; it captures this, and server_ is the last
        // member, so it is destroyed before the mutex and the maps the handler uses.
        auto handler = std::make_shared<const ipc::RequestHandler>([this](Request request) {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            // Answers are looked up by the request's wire command name, for example "save_clip"
            // for the CLI word save; any command without a scripted answer gets Ok. The name is
            // turned into a std::string to match the map's key type.
            const auto found = answers_.find(std::string(request.command()));
            return found != answers_.end() ? found->second : Response{Response::Ok{}};
        });
        // When serving fails, the EXPECT marks the test failed but construction goes on with a
        // default server_, so the runs that follow report the not-running error instead of
        // crashing.
        auto started = ipc::serve(name_, handler);
        EXPECT_TRUE(started.has_value()) << started.error().message;
        if (started) {
            server_ = std::move(*started);
        }
    }

    // Replaces any earlier answer for the same command, which lets one instance change its reply
    // partway through a test; the key is the wire command name, not the word typed on the command
    // line.
    void answer(const std::string& command, Response response) {
        std::lock_guard lock(mutex_);
        answers_[command] = std::move(response);
    }

    // Returns a copy taken under the lock, so the caller can inspect the requests while the
    // handler keeps appending.
    std::vector<Request> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    // Declared before name_ so that the private folder exists before unique_pipe_name is called
    // and the pipe is made inside it.
    ipc::testing::PrivateRuntimeFolder runtime_;
    // A fresh name for each instance keeps tests from reaching a pipe left behind by another test.
    std::string name_ = ipc::testing::unique_pipe_name();
    std::mutex mutex_;
    // The scripted answers, keyed by wire command name; a later answer() call for a command
    // overwrites the earlier one.
    std::map<std::string, Response> answers_;
    // Every request received, in arrival order, so back() is the latest one.
    std::vector<Request> requests_;
    ipc::IpcServer server_;
};

// The exact standard output the runner gives for a JSON answer: the pretty form followed by one
// newline. The result of to_json_pretty is dereferenced without a check.
std::string pretty(const Response& response) {
    return *response.to_json_pretty() + "\n";
}

// The "save" cases pin the seconds parser: "+30" is accepted, 4294967295 (the largest 32-bit
// unsigned value) is kept, 4294967296 overflows and gives a SaveClip with no length, and "abc",
// "30s" and a missing argument do the same; "settings extra" shows that trailing arguments are
// ignored.
TEST(CliRequests, EachCommandSendsItsRequestAndPrintsTheAnswerAsPrettyJson) {
    ScriptedInstance instance;
    // Only ping is scripted, so each of the other commands receives the handler's default Ok.
    const Response pong{Response::Pong{"1.1.0", 1}};
    instance.answer("ping", pong);
    const struct {
        std::vector<std::string> arguments;
        bool json;
        Request request;
    } cases[] = {
        {{"status"}, false, Request{Request::Status{}}},
        {{"status"}, true, Request{Request::Status{}}},
        {{"start"}, false, Request{Request::StartBuffer{}}},
        {{"stop"}, false, Request{Request::StopBuffer{}}},
        {{"auto"}, false, Request{Request::ResumeAuto{}}},
        {{"record"}, false, Request{Request::ToggleRecording{}}},
        {{"save", "30"}, false, Request{Request::SaveClip{30}}},
        {{"save", "+30"}, false, Request{Request::SaveClip{30}}},
        {{"save", "4294967295"}, false, Request{Request::SaveClip{4'294'967'295U}}},
        {{"save", "4294967296"}, false, Request{Request::SaveClip{}}},
        {{"save", "abc"}, false, Request{Request::SaveClip{}}},
        {{"save", "30s"}, false, Request{Request::SaveClip{}}},
        {{"save"}, false, Request{Request::SaveClip{}}},
        {{"list"}, false, Request{Request::ListClips{}}},
        {{"settings", "extra"}, false, Request{Request::GetSettings{}}},
        {{"apps"}, false, Request{Request::RunningApps{}}},
        {{"quit"}, false, Request{Request::Shutdown{}}},
        {{"ping"}, false, Request{Request::Ping{}}},
    };
    // Runs happen one after another, so the last request recorded is always the one this case just
    // sent.
    for (const auto& c : cases) {
        const Captured captured = run_captured(c.arguments, c.json);
        // Picks the answer this case should print: the scripted pong for ping and Ok for
        // everything else, with the JSON switch making no difference to the output.
        const Response expected = c.request.command() == "ping" ? pong : Response{Response::Ok{}};
        EXPECT_EQ(captured, (Captured{pretty(expected), "", 0})) << c.arguments[0];
        ASSERT_FALSE(instance.requests().empty());
        EXPECT_EQ(instance.requests().back(), c.request) << c.arguments[0];
    }
    // One request per run over all eighteen cases: no command sends a second request or retries.
    EXPECT_EQ(instance.requests().size(), std::size(cases));
}

// The error answer is still printed as pretty JSON on standard output; only the exit code changes,
// to 1. It is scripted under "save_clip", the request's wire name.
TEST(CliRequests, AnErrorAnswerExitsWithOne) {
    ScriptedInstance instance;
    const Response refused{Response::Error{"the replay buffer is empty"}};
    instance.answer("save_clip", refused);
    EXPECT_EQ(run_captured({"save", "10"}, false), (Captured{pretty(refused), "", 1}));
}

// No ScriptedInstance here: a private runtime folder and a fresh pipe name make sure nothing is
// listening, so the runner exits with 3, prints nothing on standard output and writes one line to
// standard error.
TEST(CliRequests, WithoutAnInstanceTheNotRunningLineGoesToStandardErrorWithThree) {
    // Only the folder's lifetime matters, which is why the variable is never read.
    [[maybe_unused]] ipc::testing::PrivateRuntimeFolder runtime;
    set_pipe_name(ipc::testing::unique_pipe_name());
    const Captured captured = run_captured({"ping"}, false);
    EXPECT_EQ(captured.code, 3);
    EXPECT_EQ(captured.out, "");
    EXPECT_TRUE(captured.err.starts_with("Nurvo is not running (")) << captured.err;
    EXPECT_TRUE(captured.err.ends_with(std::string("). ") + std::string(start_text) + "\n"))
        << captured.err;
    // The fixed parts come to 25 characters plus the start text plus the newline, 44 with "Start
    // Nurvo first." (18 characters); a longer line proves that an OS error text sits inside the
    // parentheses.
    EXPECT_GT(captured.err.size(),
              std::string_view("Nurvo is not running (). ").size() + start_text.size() + 1)
        << "the error text is missing";
}

// Matching is exact and case-sensitive: "STATUS", "Ping", the empty string, "saves" and
// "audio_test" (underscore instead of hyphen) each give exit 2, empty standard output, and the
// quoted word followed by the full command list on standard error.
TEST(CliCommands, AnythingElseIsNotACommand) {
    for (const std::string command : {"STATUS", "Ping", "", "saves", "audio_test"}) {
        EXPECT_EQ(run_captured({command}, false),
                  (Captured{"",
                            "unknown command '" + command +
                                "' (commands: status | start | stop | auto | record | save "
                                "[SECONDS] | list | library [--json] | settings | monitors | apps "
                                "| quit | ping | audio-test [SECONDS] [--json] | audio-devices)\n",
                            2}));
    }
}

// Builds a clip whose title is the file name without its last four characters, so "bad.mp4" gets
// the title "bad"; the name must be at least four characters long, or the substring length wraps
// around.
library::LibraryClip clip(std::string file_name, std::uint64_t bytes, std::uint64_t duration_ms) {
    library::LibraryClip clip;
    clip.id = file_name;
    clip.title = file_name.substr(0, file_name.size() - 4);
    // Moved only after the id and the title have been taken from it.
    clip.file_name = std::move(file_name);
    clip.bytes = bytes;
    clip.duration_ms = duration_ms;
    return clip;
}

// A listing with one normal clip and one clip that is both unreadable and a favourite, one
// collection, and scan counts chosen to appear verbatim in the report.
library::Listing small_listing() {
    library::Listing listing;
    listing.dir = "/home/u/Videos/Nurvo";
    listing.stamp = "0123456789abcdef";
    listing.scan.dir = "/home/u/Videos/Nurvo";
    listing.scan.exists = true;
    listing.scan.entries = 5;
    listing.scan.mp4 = 2;
    listing.scan.listed = 2;
    listing.scan.probed = 1;
    listing.scan.took_ms = 12;
    listing.clips.push_back(clip("Game 2027-02-03 09-05-07.mp4", 123'456'789, 30'049));
    listing.clips.push_back(clip("bad.mp4", 0, 0));
    listing.clips.back().readable = false;
    listing.clips.back().favorite = true;
    listing.collections.push_back(library::Collection{"c1", "Best", {}, 1, 2});
    return listing;
}

// 123'456'789 bytes print as 123.5 MB (millions of bytes, one decimal) and 30'049 ms as 30.0 s;
// the 28-character name is padded to 60 columns before the right-aligned size, and an unreadable
// clip gets "(unreadable)" and a favourite gets "*".
TEST(CliLibrary, TheTextReportShowsTheScanAndOneLinePerClip) {
    ScriptedInstance instance;
    instance.answer("library", Response{Response::Library{small_listing()}});
    const std::string expected =
        "clips folder: /home/u/Videos/Nurvo\n"
        "  exists:     yes\n"
        "  entries:    5 (files and folders)\n"
        "  MP4 files:  2\n"
        "  listed:     2\n"
        "  scan took:  12 ms (1 file(s) read)\n"
        "collections: 1\n"
        "\n"
        "  Game 2027-02-03 09-05-07.mp4                                   123.5 MB   30.0 s\n"
        "  bad.mp4                                                          0.0 MB    0.0 s"
        "  (unreadable)  *\n";
    EXPECT_EQ(run_captured({"library"}, false), (Captured{expected, "", 0}));
}

// A missing folder prints "NO" and the scan error prints an ERROR line; the unreadable and
// other-video counts list their names in parentheses, and each entry of errors gets a line of its
// own. With no clips the report ends at the blank line, and this listing exits with 1 even though
// it was delivered.
TEST(CliLibrary, AScanErrorAndTheOptionalCountsAreReportedAndAnErrorExitsWithOne) {
    ScriptedInstance instance;
    library::Listing listing = small_listing();
    listing.clips.clear();
    listing.scan.exists = false;
    listing.scan.error = "No such file or directory (os error 2)";
    listing.scan.unreadable = 2;
    listing.scan.unreadable_names = {"a.mp4", "b.mp4"};
    listing.scan.other_videos = 1;
    listing.scan.other_video_names = {"x.mov"};
    listing.scan.errors = {"first", "second"};
    instance.answer("library", Response{Response::Library{listing}});
    const std::string expected =
        "clips folder: /home/u/Videos/Nurvo\n"
        "  exists:     NO\n"
        "  ERROR:      No such file or directory (os error 2)\n"
        "  entries:    5 (files and folders)\n"
        "  MP4 files:  2\n"
        "  listed:     2\n"
        "  unreadable: 2 (a.mp4, b.mp4)\n"
        "  not MP4 (not shown): 1 (x.mov)\n"
        "  error: first\n"
        "  error: second\n"
        "  scan took:  12 ms (1 file(s) read)\n"
        "collections: 1\n"
        "\n";
    EXPECT_EQ(run_captured({"library"}, false), (Captured{expected, "", 1}));
}

// With 31 clips, 30 lines are printed in the order given and one more line counts the rest; the
// last clip line is "clip 29.mp4" (11 characters plus 49 spaces makes 60), with 1'000'000 bytes as
// 1.0 MB and 1000 ms as 1.0 s.
TEST(CliLibrary, ThirtyClipsAreShownAndTheRestCounted) {
    ScriptedInstance instance;
    library::Listing listing = small_listing();
    listing.clips.clear();
    for (int i = 0; i < 31; ++i) {
        listing.clips.push_back(clip("clip " + std::to_string(i) + ".mp4", 1'000'000, 1000));
    }
    instance.answer("library", Response{Response::Library{listing}});
    const Captured captured = run_captured({"library"}, false);
    EXPECT_EQ(captured.code, 0);
    const std::string out = captured.out;
    // The first blank line ends the scan header, so the clip lines start two characters after it.
    const auto clip_lines = out.substr(out.find("\n\n") + 2);
    std::size_t lines = 0;
    for (char c : clip_lines) {
        lines += c == '\n' ? 1 : 0;
    }
    EXPECT_EQ(lines, 31U) << clip_lines;  // 30 clips and the rest
    EXPECT_TRUE(out.ends_with("  clip 29.mp4" + std::string(60 - 11, ' ') +
                              "     1.0 MB    1.0 s\n  \u2026 and 1 more\n"))
        << out;
}

// Padding counts Unicode scalar values, not bytes or display width: the name has 13 scalars, so 47
// spaces take it to 60, whereas its 25 UTF-8 bytes would have given only 35 spaces. A name already
// wider than the width is returned unchanged, not cut. 2'000'000 bytes print as 2.0 MB and 2500 ms
// as 2.5 s.
TEST(CliLibrary, FileNamesArePaddedByCharactersNotByDisplayWidth) {
    // Thirteen scalar values, of which six are wide CJK ones that a terminal shows twice as wide.
    const std::string name = "\u52D5\u753B\u30AF\u30EA\u30C3\u30D7 01.mp4";
    EXPECT_EQ(pad_to_scalars(name, 60), name + std::string(47, ' '));
    EXPECT_EQ(pad_to_scalars(name, 5), name);
    ScriptedInstance instance;
    library::Listing listing = small_listing();
    listing.clips = {clip(name, 2'000'000, 2500)};
    instance.answer("library", Response{Response::Library{listing}});
    const std::string out = run_captured({"library"}, false).out;
    EXPECT_TRUE(out.ends_with("\n  " + name + std::string(47, ' ') + "     2.0 MB    2.5 s\n"))
        << out;
}

// With the JSON switch, the Listing's own pretty JSON is printed without the response wrapper;
// once the same key is rescripted to an error, the report prints that response's pretty JSON and
// exits with 1.
TEST(CliLibrary, JsonPrintsTheListingAloneAndAnotherAnswerExitsWithOne) {
    ScriptedInstance instance;
    const library::Listing listing = small_listing();
    instance.answer("library", Response{Response::Library{listing}});
    EXPECT_EQ(run_captured({"library"}, true), (Captured{listing.to_json_pretty() + "\n", "", 0}));
    const Response refused{Response::Error{"the clips folder changed"}};
    instance.answer("library", refused);
    EXPECT_EQ(run_captured({"library"}, false), (Captured{pretty(refused), "", 1}));
}

}  // namespace
}  // namespace nurvo::cli
