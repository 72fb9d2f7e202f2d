// The media answers and the thumbnail store over a Daemon: the hand-off before and after the
// service starts, the clips-folder check, and the store's checks in their order.
#include "shell/clip_server/library_media.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

#include "core/library/thumbs.h"
#include "core/testing/python.h"
#include "service/library/clip_library.h"
#include "service/tests/library_test_support.h"

namespace nurvo::media_serving {
namespace {

namespace fs = std::filesystem;
using nurvo::testing::read_file;
using nurvo::testing::write_file;
using service::testing::LibraryBench;

// The pages' origin passed to every answer in these tests; the tests only need it to stay the same
// throughout.
constexpr std::string_view origin = "app://localhost";
// The refusal text the library gives when the clips folder in force is not the one it last listed.
// It is held as a std::string so the Case tables below can store it by value next to the other
// messages.
const std::string refresh_text(service::library::folder_changed_text);

// Reads an answer's body as text, so status messages and small clip contents compare directly with
// literals.
std::string text(const MediaResponse& response) {
    return {response.body.begin(), response.body.end()};
}

std::vector<std::uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// Jobs kept until run, to show that nothing is served on the caller's thread.
struct QueuedPool {
    // Each job the spawner was handed, in order. run_all moves the list out before running it, so
    // a job that queues another adds to a fresh list rather than the one being walked.
    std::vector<std::function<void()>> jobs;
    // Queues the job and ignores the abandoned callback, so this pool never drops a job. The
    // lambda captures this, so the pool must outlive every media_protocol call that used its
    // spawner.
    BlockingSpawner spawner() {
        return [this](std::function<void()> job, std::function<void(std::string_view)>) {
            jobs.push_back(std::move(job));
        };
    }
    void run_all() {
        for (auto& job : std::exchange(jobs, {})) {
            job();
        }
    }
};

// Before the service is registered, the answer comes back at once on the caller's thread and
// nothing is queued. Afterwards the answer appears only once the queued job runs.
TEST(MediaProtocol, AnswersStartingUntilTheServiceIsThereThenServesOnThePool) {
    LibraryBench bench;
    write_file(bench.clips / "a.mp4", "clip");
    QueuedPool pool;
    std::shared_ptr<service::Daemon> registered;
    // The lookup reads `registered` by reference on every call, so the later assignment is what
    // makes the service appear to media_protocol.
    const LibraryLookup core = [&] { return service::testing::shared_library(registered); };
    std::vector<MediaResponse> answers;
    const MediaResponder respond = [&](MediaResponse answer) {
        answers.push_back(std::move(answer));
    };

    media_protocol(core, pool.spawner(), std::string(origin), {"GET", "/clip/a.mp4", {}}, respond);
    ASSERT_EQ(answers.size(), 1U);
    EXPECT_EQ(answers[0].status, 503);
    EXPECT_EQ(text(answers[0]), "starting");
    EXPECT_TRUE(pool.jobs.empty());

    registered = bench.daemon;
    media_protocol(core, pool.spawner(), std::string(origin), {"GET", "/clip/a.mp4", {}}, respond);
    EXPECT_EQ(answers.size(), 1U);  // nothing yet: the pool has not run
    pool.run_all();
    ASSERT_EQ(answers.size(), 2U);
    EXPECT_EQ(answers[1].status, 200);
    EXPECT_EQ(text(answers[1]), "clip");
}

// A spawner that refuses the job calls the abandoned callback with its reason. media_protocol
// turns that into a 503 whose body is that reason, so the responder still gets exactly one answer.
TEST(MediaProtocol, AnswersAJobThePoolDropped) {
    LibraryBench bench;
    std::vector<MediaResponse> answers;
    const BlockingSpawner dropping = [](std::function<void()>,
                                        std::function<void(std::string_view)> abandoned) {
        abandoned("cancelled: Nurvo is shutting down");
    };
    media_protocol([&] { return service::testing::shared_library(bench.daemon); }, dropping,
                   std::string(origin), {"GET", "/clip/a.mp4", {}},
                   [&](MediaResponse answer) { answers.push_back(std::move(answer)); });
    ASSERT_EQ(answers.size(), 1U);
    EXPECT_EQ(answers[0].status, 503);
    EXPECT_EQ(text(answers[0]), "cancelled: Nurvo is shutting down");
}

// A clip id resolves in the folder the library last listed. After the setting moves to Other, the
// same id is refused with the refresh text until list() runs again; then it resolves to Other's
// file.
TEST(MediaProtocol, RefusesClipsOfAnotherFolderUntilTheLibraryIsListedAgain) {
    LibraryBench bench;
    write_file(bench.clips / "a.mp4", "old");
    (void)bench.daemon->library().list();
    const fs::path other = bench.data / "Other";
    fs::create_directories(other);
    write_file(other / "a.mp4", "new");
    bench.daemon->settings_in_force().with(
        [&](auto& settings) { settings.storage.clips_dir = os::path_to_utf8(other); });
    // The lookup is built once and used for both requests, so only the library's listed state
    // changes between them.
    const MediaLookup lookup = library_lookup(service::testing::shared_library(bench.daemon));
    MediaResponse answer = serve_media(lookup, {"GET", "/clip/a.mp4", {}}, origin);
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(text(answer), refresh_text);
    (void)bench.daemon->library().list();
    answer = serve_media(lookup, {"GET", "/clip/a.mp4", {}}, origin);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(text(answer), "new");
}

// Runs both steps of a thumbnail upload: first parsing the header and body, then storing through
// the library. Each Case can then name the first error that either step gives.
Result<std::string> save(LibraryBench& bench, std::optional<std::string> header, bool json,
                         const std::vector<std::uint8_t>& body) {
    auto upload = read_thumb_upload(header, json, body);
    if (!upload) {
        return fail(upload.error());
    }
    return library_save_thumb_blocking(bench.daemon->library(), upload->id, upload->jpeg);
}

TEST(ThumbnailStore, ChecksInTheirOrder) {
    LibraryBench bench;
    write_file(bench.clips / "a b.mp4", "clip");
    const std::vector<std::uint8_t> jpeg{0xFF, 0xD8, 0xFF};
    const std::vector<std::uint8_t> json = bytes("{\"id\":\"a b.mp4\"}");
    // One byte over 1'048'576 and starting like a JPEG, so its length is the only thing that sets
    // it apart from the accepted three-byte picture.
    std::vector<std::uint8_t> too_large(1'048'577, 0);
    too_large[0] = 0xFF, too_large[1] = 0xD8, too_large[2] = 0xFF;
    const std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    struct Case {
        std::optional<std::string> header;
        bool json;
        std::vector<std::uint8_t> body;
        std::string error;
    };
    // Faults in the request itself. A header holding a raw non-ASCII byte counts as missing; a
    // cut-off escape, escaped bytes that are not UTF-8, and a JSON body where raw bytes are
    // expected each have their own message.
    const std::vector<Case> before_folder_change = {
        {std::nullopt, true, json, "missing x-clip-id"},
        {"a\xE9.mp4", false, jpeg, "missing x-clip-id"},
        {"a%4", false, jpeg, "bad escape"},
        {"a%C3.mp4", false, jpeg, "bad UTF-8"},
        {"a%20b.mp4", true, json, "expected raw JPEG bytes"},
    };
    // With the setting no longer matching the listed folder, a request that is otherwise well
    // formed gets the refresh text.
    const std::vector<Case> after_folder_change = {
        {"a%20b.mp4", false, jpeg, refresh_text},
    };
    // Faults found once the folder is in hand: content failing the JPEG check (too short, too
    // long, or a PNG), an id that decodes to a path leaving the folder, and a clip that does not
    // exist.
    const std::vector<Case> in_the_folder = {
        {"a%20b.mp4", false, {0xFF, 0xD8}, "not a JPEG thumbnail"},
        {"a%20b.mp4", false, too_large, "not a JPEG thumbnail"},
        {"a%20b.mp4", false, png, "not a JPEG thumbnail"},
        {"..%2Fx.mp4", false, jpeg, "not a clip: ../x.mp4"},
        {"none.mp4", false, jpeg, "clip not found: none.mp4"},
    };
    // Every case must fail with exactly its message. SCOPED_TRACE names the header, or "(none)",
    // so a failing case can be told apart.
    const auto check = [&](const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.header.value_or("(none)"));
            const auto saved = save(bench, c.header, c.json, c.body);
            ASSERT_FALSE(saved);
            EXPECT_EQ(saved.error().message, c.error);
        }
    };
    check(before_folder_change);
    check(in_the_folder);
    (void)bench.daemon->library().list();
    // Saved so the setting can be restored. The library still lists bench.clips, so restoring it
    // makes the folder match again for the successful saves below.
    const std::string old_setting = bench.daemon->settings_in_force().with(
        [&](auto& settings) { return settings.storage.clips_dir.value(); });
    fs::create_directories(bench.data / "Other");
    bench.daemon->settings_in_force().with([&](auto& settings) {
        settings.storage.clips_dir = os::path_to_utf8(bench.data / "Other");
    });
    check(before_folder_change);  // the request's own faults come first
    check(after_folder_change);
    bench.daemon->settings_in_force().with(
        [&](auto& settings) { settings.storage.clips_dir = old_setting; });
    // Every refused case stopped before the thumbs folder under the clips folder was created.
    EXPECT_FALSE(fs::exists(bench.clips / "thumbs"));  // no refused save got that far

    // Exactly the three bytes of a JPEG's start are a thumbnail.
    const auto key = save(bench, "a%20b.mp4", false, jpeg);
    ASSERT_TRUE(key) << key.error().message;
    // The picture is stored as thumbs/{key}.jpg under the clips folder, byte for byte as uploaded.
    EXPECT_EQ(read_file(bench.clips / "thumbs" / (*key + ".jpg")), "\xFF\xD8\xFF");
    // The scheme serves it back under its key.
    const MediaResponse served =
        serve_media(library_lookup(service::testing::shared_library(bench.daemon)),
                    {"GET", "/thumb/" + *key, {}}, origin);
    // The /thumb/{key} path resolves that same file through library_lookup.
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(text(served), "\xFF\xD8\xFF");
}

// The key follows the clip's size and modification time. Saving the unchanged file again gives the
// same key, and rewriting it with a new length gives a new key.
TEST(ThumbnailStore, KeysFollowTheClipsSizeAndTime) {
    LibraryBench bench;
    const fs::path clip = bench.clips / "a.mp4";
    write_file(clip, "first");
    const std::vector<std::uint8_t> jpeg{0xFF, 0xD8, 0xFF, 1};
    // Runs the Python helper as an independent reference for the key. If the run cannot start or
    // exits non-zero, it returns nothing and that comparison is skipped. Only the first 16
    // characters count, which is the key length checked elsewhere.
    const auto oracle = [&](std::vector<std::string> arguments) -> std::optional<std::string> {
        const auto run = nurvo::testing::run_python(
            nurvo::testing::source_dir() / "shell" / "media" / "tests" / "thumb_key.py", arguments);
        if (!run || run->exit_code != 0) {
            return std::nullopt;
        }
        return run->output.substr(0, 16);
    };
    const auto first = save(bench, "a.mp4", false, jpeg);
    ASSERT_TRUE(first);
    EXPECT_EQ(save(bench, "a.mp4", false, jpeg).value_or(""), *first);  // unchanged: same key
    if (const auto expected = oracle({os::path_to_utf8(clip)})) {
        EXPECT_EQ(*first, *expected);
    }
    write_file(clip, "second, longer");
    const auto second = save(bench, "a.mp4", false, jpeg);
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *first);
    EXPECT_TRUE(fs::exists(bench.clips / "thumbs" / (*first + ".jpg")));  // left for pruning
    // Dated before 1970: the time counts as 0.
    if (const auto expected = oracle({os::path_to_utf8(clip), "-86400"})) {
        const auto old = save(bench, "a.mp4", false, jpeg);
        ASSERT_TRUE(old);
        EXPECT_EQ(*old, *expected);
        // 14 is the length of "second, longer", so a clip dated before 1970 keys as thumb_key(its
        // size, 0).
        EXPECT_EQ(*old, library::thumb_key(14, 0));
    }
}

// A leftover .jpg.tmp is not a picture to prune. The next save of the same key replaces it, and
// the result holds exactly the new four bytes, with nothing left over from the longer leftover.
TEST(ThumbnailStore, ReusesALeftoverTemporaryFile) {
    LibraryBench bench;
    write_file(bench.clips / "a.mp4", "clip");
    const auto key = save(bench, "a.mp4", false, {0xFF, 0xD8, 0xFF});
    ASSERT_TRUE(key);
    const fs::path temporary = bench.clips / "thumbs" / (*key + ".jpg.tmp");
    write_file(temporary, "an earlier write that failed, much longer than the new picture");
    library::prune_thumbs(bench.clips / "thumbs", 0);
    EXPECT_TRUE(fs::exists(temporary));  // never counted as a picture
    // The clip is unchanged, so this save has the same key and must land on that .jpg, leaving no
    // temporary behind.
    ASSERT_TRUE(save(bench, "a.mp4", false, {0xFF, 0xD8, 0xFF, 2}));
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_EQ(read_file(bench.clips / "thumbs" / (*key + ".jpg")), "\xFF\xD8\xFF\x02");
}

// "c{i}.mp4", built without the temporaries that mingw's string warning trips on.
std::string clip_name(int i) {
    return fmt::format("c{}.mp4", i);
}

// Eight threads save at once, each for its own clip of a distinct length (1 to 8 bytes), so their
// keys differ. Each picture's fourth byte is its thread's index.
TEST(ThumbnailStore, ConcurrentSavesEachStoreTheirPicture) {
    LibraryBench bench;
    for (int i = 0; i < 8; ++i) {
        write_file(bench.clips / clip_name(i), std::string(static_cast<std::size_t>(i + 1), 'x'));
    }
    std::vector<std::string> keys(8);
    std::vector<std::thread> savers;
    for (int i = 0; i < 8; ++i) {
        savers.emplace_back([&, i] {
            const std::vector<std::uint8_t> jpeg{0xFF, 0xD8, 0xFF, static_cast<std::uint8_t>(i)};
            // Each thread writes only its own slot, so the vector needs no lock. A failed save
            // leaves an empty key, which the size check below catches.
            keys[static_cast<std::size_t>(i)] =
                library_save_thumb_blocking(bench.daemon->library(), clip_name(i), jpeg)
                    .value_or("");
        });
    }
    for (std::thread& saver : savers) {
        saver.join();
    }
    for (int i = 0; i < 8; ++i) {
        const std::string& key = keys[static_cast<std::size_t>(i)];
        ASSERT_EQ(key.size(), 16U);
        EXPECT_EQ(read_file(bench.clips / "thumbs" / (key + ".jpg")),
                  std::string("\xFF\xD8\xFF") + static_cast<char>(i));
    }
    // Eight distinct keys, so no two saves wrote the same file.
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), 8U);
}

}  // namespace
}  // namespace nurvo::media_serving
