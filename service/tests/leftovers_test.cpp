// What a killed run left in the clips folder: which part files are whose, what the next start
// removes, keeps and logs, and what daemon::start hands the shell for the abnormal-exit report.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/os/file.h"
#include "core/os/file_info.h"
#include "core/testing/captured_log.h"
#include "core/testing/temp_dir.h"
#include "ipc/testing/example_handler.h"
#include "ipc/tests/pipe_test_support.h"
#include "service/export/outside_records.h"
#include "service/leftovers.h"
#include "service/tests/daemon_test_support.h"

namespace nurvo::service {
namespace {

using leftovers::PartKind;
using nurvo::testing::CapturedLog;
using nurvo::testing::TempDir;
using nurvo::testing::write_file;

// `part_kind` judges a name alone, without the disk. Clip and session parts need "Nurvo " or
// "Nurvo Session " with the exact capitalisation, a stamp of exactly the shown shape, and
// ".mp4.part". A name marked as an export output counts as one even when it starts like a session.
// A marker needs a non-empty base and a count of 1 or more, and "(part N)" is not a marker.
TEST(Leftovers, WhosePartFileANameIs) {
    struct Case {
        std::string name;
        PartKind kind;
    };
    const Case cases[] = {
        {"Nurvo 2026-01-02 03-04-05.mp4.part", PartKind::clip},
        {"Nurvo 2026-01-02 03-04-05 Counter-Strike 2 (2).mp4.part", PartKind::clip},
        {"Nurvo Session 2026-01-02 03-04-05.mp4.part", PartKind::session},
        {"Nurvo Session 2026-01-02 03-04-05 Game (part 2).mp4.part", PartKind::session},
        {"Nurvo 2026-01-02 03-04-05.mp4", PartKind::none},      // a finished clip
        {"video.mp4.part", PartKind::none},                     // a browser's download
        {"Nurvo holiday.mp4.part", PartKind::none},             // no stamp
        {"Nurvo 2026-1-02 03-04-05.mp4.part", PartKind::none},  // not the stamp's shape
        {"Nurvo Session holiday.mp4.part", PartKind::none},
        {"nurvo 2026-01-02 03-04-05.mp4.part", PartKind::none},
        {"Nurvo 2026-01-02 03-04-05.mkv.part", PartKind::none},
        // What exports reserve their outputs with, of any clip's name.
        {"Nurvo Session 2026-01-02 03-04-05 (trim).mp4.part", PartKind::export_output},
        {"Nurvo 2026-01-02 03-04-05 (trim 2).mp4.part", PartKind::export_output},
        {"big (trim).mp4.part", PartKind::export_output},
        {"big (clip 12).mp4.part", PartKind::export_output},
        {"big (Discord).mp4.part", PartKind::export_output},
        {"big.trim.part", PartKind::export_output},
        {"(trim).mp4.part", PartKind::none},
        {"big (trim 0).mp4.part", PartKind::none},
        {"big (trim x).mp4.part", PartKind::none},
        {"big (part 2).mp4.part", PartKind::none},
        {".trim.part", PartKind::none},
    };
    // Streams the name on failure, so a failing case shows which entry it was.
    for (const Case& c : cases) {
        EXPECT_EQ(leftovers::part_kind(c.name), c.kind) << c.name;
    }
}

// `find` reads the folder and reports session parts. `tidy` then removes the clip parts. A
// finished clip, a part file that isn't Nurvo's, and a directory with a clip part's name all stay.
TEST(Leftovers, ClipPartsAreRemovedSessionPartsKeptAndNamed) {
    TempDir clips;
    const std::vector<std::string> kept = {"Nurvo Session 2026-01-02 03-04-05.mp4.part",
                                           "Nurvo 2026-01-02 03-04-05.mp4", "video.mp4.part"};
    const std::vector<std::string> removed = {"Nurvo 2026-01-02 03-04-06 Game.mp4.part",
                                              "Nurvo 2026-01-02 03-04-07.mp4.part"};
    for (const auto& name : kept) {
        write_file(clips / name, "data");
    }
    for (const auto& name : removed) {
        write_file(clips / name, "data");
    }
    // A folder is nobody's part file.
    std::filesystem::create_directory(clips / "Nurvo 2026-01-02 03-04-08.mp4.part");

    // Captured before `find`, so both the session warning and `tidy`'s removal lines are recorded.
    CapturedLog& log = CapturedLog::fresh();
    const leftovers::Leftovers found = leftovers::find(clips.path());
    EXPECT_EQ(found.session_parts, std::vector<std::filesystem::path>{clips / kept[0]});
    leftovers::tidy(found);

    // Directory listing order is unspecified, so both lists are sorted before they are compared.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(clips.path())) {
        left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected = kept;
    expected.push_back("Nurvo 2026-01-02 03-04-08.mp4.part");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    // The session warning comes first, then one INFO line per removed clip part in name order:
    // 03-04-06 before 03-04-07.
    EXPECT_EQ(testing::service_lines(log),
              (std::vector<std::string>{
                  "davive::clips WARN an unfinished full-session recording was left: " +
                      os::path_to_utf8(clips / kept[0]),
                  "davive::clips INFO removed an unfinished clip file of an earlier run: " +
                      os::path_to_utf8(clips / removed[0]),
                  "davive::clips INFO removed an unfinished clip file of an earlier run: " +
                      os::path_to_utf8(clips / removed[1])}));
    // A folder that doesn't exist gives no session parts rather than an error.
    EXPECT_TRUE(leftovers::find(clips / "missing").session_parts.empty());
}

// Export reservations in the clips folder and in its Exports subfolder are removed. So are worker
// temporaries, named as the reservation plus "." plus a process id, optionally "-N", plus
// ".partial". A temporary whose process still runs stays, and so does a ".partial" that doesn't
// follow that shape.
TEST(Leftovers, ExportFilesGoButARunningWorkersTemporaryStays) {
    TempDir clips;
    std::filesystem::create_directories(clips / "Exports");
    const std::vector<std::string> removed = {"big (trim).mp4.part",
                                              "big (trim).mp4.part.4242.partial",
                                              "X.trim.part",
                                              "X.trim.part.4242-2.partial",
                                              "Exports/big (clip).mp4.part",
                                              "Exports/big (clip).mp4.part.4343.partial"};
    const std::vector<std::string> kept = {
        "Exports/big (Discord).mp4.part.7.partial",  // its worker runs
        "Nurvo Session 2026-01-02 03-04-05.mp4.part", "notes.partial", "big (trim).mp4"};
    for (const auto& name : removed) {
        write_file(clips / name, "data");
    }
    for (const auto& name : kept) {
        write_file(clips / name, "data");
    }
    CapturedLog& log = CapturedLog::fresh();
    // The second argument answers whether a process id is running. Only 7 is reported as running,
    // so the temporaries of 4242 and 4343 count as left by dead workers. The "-2" suffix does not
    // change the id that is checked.
    leftovers::tidy(leftovers::find(clips.path()),
                    [](std::uint32_t process) { return process == 7; });
    for (const auto& name : removed) {
        EXPECT_FALSE(std::filesystem::exists(clips / name)) << name;
    }
    for (const auto& name : kept) {
        EXPECT_TRUE(std::filesystem::exists(clips / name)) << name;
    }
    // The folder's own separator throughout, as the listing of the folder gives it.
    auto path = [&](const char* name) {
        // `make_preferred` turns the "/" in "Exports/..." into the platform's separator, as the
        // folder listing writes it in the logged paths.
        return os::path_to_utf8(std::filesystem::path(clips / name).make_preferred());
    };
    // After the session warning, reservations are logged in byte order of their paths, then
    // temporaries in the same order. "Exports/…" and "X…" come before "big…" because capitals sort
    // first.
    EXPECT_EQ(testing::service_lines(log),
              (std::vector<std::string>{
                  "davive::clips WARN an unfinished full-session recording was left: " +
                      path("Nurvo Session 2026-01-02 03-04-05.mp4.part"),
                  "davive::clips INFO removed an unfinished export of an earlier run: " +
                      path("Exports/big (clip).mp4.part"),
                  "davive::clips INFO removed an unfinished export of an earlier run: " +
                      path("X.trim.part"),
                  "davive::clips INFO removed an unfinished export of an earlier run: " +
                      path("big (trim).mp4.part"),
                  "davive::clips INFO removed the temporary file of an export worker of an "
                  "earlier run: " +
                      path("Exports/big (clip).mp4.part.4343.partial"),
                  "davive::clips INFO removed the temporary file of an export worker of an "
                  "earlier run: " +
                      path("X.trim.part.4242-2.partial"),
                  "davive::clips INFO removed the temporary file of an export worker of an "
                  "earlier run: " +
                      path("big (trim).mp4.part.4242.partial")}));
}

// What exports to a file left in the user's folders, found through their records: each
// record's own reservation and worker temporaries go, and only while they are still the
// export's; a running worker's files, and every other file, stay.
TEST(OutsideLeftovers, EachRecordsOwnFilesGoWhileTheyAreStillTheExports) {
    namespace fs = std::filesystem;
    using Files = std::vector<std::string>;
    // Each JSON file in the records folder names an export's reservation outside the clips folder
    // and, optionally, the millisecond time it was made. `tidy_outside` removes a reservation only
    // while it still looks like the export's, removes that export's dead workers' temporaries, and
    // removes the record.
    TempDir data;
    const fs::path records = data / exporter::outside_records_folder;
    fs::create_directories(records);
    // The only process id the running check reports as alive.
    constexpr std::uint32_t live_worker = 7;
    int serial = 0;
    // Records are named 01.json, 02.json and so on in call order. Recorder is 01 and running is
    // 08, which is why only 08.json is expected to remain.
    auto record = [&](const fs::path& reservation, std::optional<std::int64_t> reserved_ms) {
        write_file(records / fmt::format("{:02}.json", ++serial),
                   exporter::outside_record_text(reservation, reserved_ms));
    };
    // Takes the entry's own modification time without following links; the dereference assumes the
    // file exists.
    auto modified_ms = [](const fs::path& file) {
        return os::metadata_no_follow(file)->modified_ms;
    };
    // Someone else's files, in every folder: never touched.
    const Files others = {"out.mp4",                          // the user's
                          "out.mp4.part.old",                 // not a name exports make
                          "other.mp4.part.4242.partial",      // another output's temporary
                          "out.mp4.part.x.partial",           // no worker's id
                          "out.mp4.part.4242.partial.keep"};  // not the temporary's name
    // A folder of the user's with the other files and `files` (name → content).
    auto folder = [&](const std::string& name, const std::map<std::string, std::string>& files) {
        const fs::path path = data / name;
        fs::create_directories(path);
        // Every folder gets all the foreign files, so each case also checks that none of them is
        // ever touched.
        for (const std::string& other : others) {
            write_file(path / other, "");
        }
        for (const auto& [file, content] : files) {
            write_file(path / file, content);
        }
        return path;
    };

    // The recorder killed: its empty reservation.
    const fs::path recorder = folder("recorder", {{"out.mp4.part", ""}});
    // The noted time equals the reservation's own modification time, the state an export leaves
    // right after making it.
    record(recorder / "out.mp4.part", modified_ms(recorder / "out.mp4.part"));
    // Recorder and worker killed: the reservation and the worker's temporaries.
    const fs::path both = folder("both", {{"out.mp4.part", ""},
                                          {"out.mp4.part.4242.partial", "data"},
                                          {"out.mp4.part.4242-2.partial", "data"}});
    record(both / "out.mp4.part", modified_ms(both / "out.mp4.part"));
    // The worker finished after its parent had gone: its result renamed over the reservation.
    const fs::path finished = folder("finished", {{"out.mp4.part", ""}});
    record(finished / "out.mp4.part", modified_ms(finished / "out.mp4.part"));
    // Written after the time was noted, then renamed over the reservation. The reservation is now
    // 500 bytes and not older than the record's time, and it is still removed as the export's.
    write_file(finished / "result", std::string(500, 'x'));
    fs::rename(finished / "result", finished / "out.mp4.part");
    // Killed before the reservation's time was noted: an empty reservation is still the export's.
    const fs::path untimed = folder("untimed", {{"out.mp4.part", ""}});
    // No time was noted. An empty file is taken as the export's, but a non-empty one, as in
    // `unknown`, is not.
    record(untimed / "out.mp4.part", std::nullopt);
    // A file of the user's at that name: older than the reservation, or not empty without its
    // time; a folder at the name.
    const fs::path older = folder("older", {{"out.mp4.part", "the user's own"}});
    // The time is noted first and the file is then pushed back an hour. The file is older than its
    // record says, so it is treated as the user's and kept.
    const std::int64_t made_ms = modified_ms(older / "out.mp4.part");
    fs::last_write_time(older / "out.mp4.part",
                        fs::last_write_time(older / "out.mp4.part") - std::chrono::hours(1));
    record(older / "out.mp4.part", made_ms);
    const fs::path unknown = folder("unknown", {{"out.mp4.part", "the user's own"}});
    record(unknown / "out.mp4.part", std::nullopt);
    const fs::path folder_there = folder("folder", {});
    fs::create_directories(folder_there / "out.mp4.part");
    // A directory at the reservation's name is never removed, whatever time the record gives.
    record(folder_there / "out.mp4.part", 0);
    // A worker that still runs: nothing of its export is touched, its record stays.
    const fs::path running =
        folder("running", {{"out.mp4.part", ""}, {"out.mp4.part.7.partial", "data"}});
    record(running / "out.mp4.part", modified_ms(running / "out.mp4.part"));
    // A record whose folder has gone, one that cannot be read, and an unfinished write.
    record(data / "gone" / "out.mp4.part", 0);
    // JSON cut short. The record is removed with a WARN line.
    write_file(records / "torn.json", "{\"reservation\":\"/a");
    // A name that doesn't end in ".json" is also gone afterwards, and it is not logged.
    write_file(records / "09.json.new", "{}");

    CapturedLog& log = CapturedLog::fresh();
    // The check reports only `live_worker` as running. That keeps everything of `running`,
    // including its record.
    leftovers::tidy_outside(records, [](std::uint32_t process) { return process == live_worker; });

    auto names = [](const fs::path& path) {
        Files found;
        for (const auto& entry : fs::directory_iterator(path)) {
            found.push_back(os::path_to_utf8(entry.path().filename()));
        }
        std::sort(found.begin(), found.end());
        return found;
    };
    auto others_and = [&](Files files) {
        files.insert(files.end(), others.begin(), others.end());
        std::sort(files.begin(), files.end());
        return files;
    };
    // Reservation and temporaries removed; only the foreign files remain.
    for (const fs::path& path : {recorder, both, finished, untimed}) {
        EXPECT_EQ(names(path), others_and({})) << path;
    }
    // The user's file, or a directory, at the reservation's name stays.
    for (const fs::path& path : {older, unknown, folder_there}) {
        EXPECT_EQ(names(path), others_and({"out.mp4.part"})) << path;
    }
    EXPECT_EQ(names(running), others_and({"out.mp4.part", "out.mp4.part.7.partial"}));
    // Only the running worker's record is left, for a later start.
    const auto left = exporter::find_outside_records(records);
    // Only the running worker's record survives, so a later start can handle it once the worker is
    // gone.
    ASSERT_EQ(left.size(), 1U);
    EXPECT_EQ(left[0].reservation, running / "out.mp4.part");
    EXPECT_EQ(names(records), Files{"08.json"});

    auto path = [](const fs::path& file) { return os::path_to_utf8(file); };
    const std::string unfinished =
        "davive::clips INFO removed an unfinished export of an earlier run: ";
    const std::string temporary =
        "davive::clips INFO removed the temporary file of an export worker of an earlier run: ";
    // Lines follow record order. Within `both`, the temporaries come before their reservation and
    // are in byte order: "-2" sorts before "." there. The torn record's warning comes last.
    EXPECT_EQ(testing::service_lines(log),
              (Files{unfinished + path(recorder / "out.mp4.part"),
                     temporary + path(both / "out.mp4.part.4242-2.partial"),
                     temporary + path(both / "out.mp4.part.4242.partial"),
                     unfinished + path(both / "out.mp4.part"),
                     unfinished + path(finished / "out.mp4.part"),
                     unfinished + path(untimed / "out.mp4.part"),
                     "davive::clips WARN removed an export record that cannot be read: " +
                         path(records / "torn.json")}));
}

// `write` makes a new record file on each call, even for the same reservation, with no time until
// `note_created`. Move-assigning one handle over another keeps the moved record's file and deletes
// the replaced one. A handle that is destroyed or replaced deletes its file.
TEST(OutsideLeftovers, ARecordIsOnTheDiskWhileItsExportHoldsItAndGoneAfter) {
    namespace fs = std::filesystem;
    TempDir data;
    const fs::path reservation = data / "Videos" / "out.mp4.part";
    exporter::OutsideRecords book(data / "records");
    auto first = book.write(reservation);
    auto second = book.write(reservation);
    ASSERT_TRUE(first && second);
    auto found = exporter::find_outside_records(data / "records");
    ASSERT_EQ(found.size(), 2U);
    EXPECT_NE(found[0].file, found[1].file);
    EXPECT_EQ(found[0].reservation, reservation);
    EXPECT_EQ(found[0].reserved_ms, std::nullopt);
    // The time is noted on `first` before the move, so the surviving record shows 1234.
    ASSERT_TRUE(first->note_created(1234));
    *second = std::move(*first);  // the record moved to holds on; the one it replaced goes
    found = exporter::find_outside_records(data / "records");
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found[0].reserved_ms, 1234);
    // Replacing `second`'s record with one written by another book deletes the file `second` held,
    // leaving this folder empty.
    second.value() = exporter::OutsideRecords(fs::path()).write(reservation).value();
    EXPECT_TRUE(exporter::find_outside_records(data / "records").empty());
    // A record dropped at once (its export refused) leaves nothing.
    EXPECT_TRUE(book.write(reservation)->note_created(5));
    EXPECT_TRUE(exporter::find_outside_records(data / "records").empty());
}

// `daemon::start` with the fake platform uses data/Videos as its clips folder. On start it removes
// the clip part and keeps the session part. It hands the kept part on through
// `left_session_parts`.
TEST(Leftovers, TheServiceStartTidiesTheClipsFolderInEffectAndHandsOnTheSessionParts) {
    // Held for the whole test so the service's runtime files stay in a private folder.
    [[maybe_unused]] ipc::testing::PrivateRuntimeFolder runtime;
    TempDir data;
    const std::filesystem::path clips = data / "Videos";  // the default folder
    std::filesystem::create_directories(clips);
    write_file(clips / "Nurvo Session 2026-01-02 03-04-05.mp4.part", "data");
    write_file(clips / "Nurvo 2026-01-02 03-04-06.mp4.part", "data");
    auto handle = daemon::start(testing::fake_platform(data), {}, ipc::testing::unique_pipe_name(),
                                ipc::testing::example_handler());
    ASSERT_TRUE(handle) << handle.error().message;
    EXPECT_EQ(
        handle->left_session_parts(),
        std::vector<std::filesystem::path>{clips / "Nurvo Session 2026-01-02 03-04-05.mp4.part"});
    EXPECT_FALSE(std::filesystem::exists(clips / "Nurvo 2026-01-02 03-04-06.mp4.part"));
    // Stops the service before `data` and `runtime` are destroyed.
    handle->shutdown();
}

// `start` also tidies from the records folder under the data folder. The empty, untimed
// reservation goes. The temporary goes because its id isn't reported as running. The record goes
// too.
TEST(Leftovers, TheServiceStartRemovesWhatAnExportLeftOutsideTheClipsFolder) {
    [[maybe_unused]] ipc::testing::PrivateRuntimeFolder runtime;
    TempDir data;
    const std::filesystem::path chosen = data / "Chosen";
    std::filesystem::create_directories(chosen);
    write_file(chosen / "out.mp4.part", "");
    write_file(chosen / "out.mp4.part.4000000000.partial", "data");  // no such process
    std::filesystem::create_directories(data / exporter::outside_records_folder);
    write_file(data / exporter::outside_records_folder / "1-1.json",
               exporter::outside_record_text(chosen / "out.mp4.part", std::nullopt));
    CapturedLog& log = CapturedLog::fresh();
    auto handle = daemon::start(testing::fake_platform(data), {}, ipc::testing::unique_pipe_name(),
                                ipc::testing::example_handler());
    ASSERT_TRUE(handle) << handle.error().message;
    // Both files in the user's folder are gone; the folder itself remains.
    EXPECT_TRUE(std::filesystem::is_empty(chosen));
    EXPECT_TRUE(exporter::find_outside_records(data / exporter::outside_records_folder).empty());
    const auto lines = testing::service_lines(log);
    // Checked by searching rather than comparing the whole log, since the service may also log
    // other lines at start.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "davive::clips INFO removed an unfinished export of an earlier run: " +
                            os::path_to_utf8(chosen / "out.mp4.part")),
              lines.end());
    handle->shutdown();
}

}  // namespace
}  // namespace nurvo::service
