// Files a user or another program can put in place of the ones Nurvo reads: a pipe, a link to
// an endless device, a folder, a huge file. Each reader gives its error at once (a read that
// waited for a pipe's writer would hang this test until its time-out) and goes on as for an
// unreadable file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include <fmt/format.h>

#include "core/config/settings_file.h"
#include "core/library/library.h"
#include "core/os/bounded_read.h"
#include "core/testing/temp_dir.h"
#include "export/run.h"
#include "service/games/gamedb.h"

namespace nurvo::service {
namespace {

namespace fs = std::filesystem;

// What stands where the file should be.
struct Kind {
    std::string label;
    std::function<void(const fs::path&, std::uint64_t limit)> make;
    std::string error;  // the reader's text for it ("{}" is the limit in MiB)
};

const Kind kinds[] = {
    {"pipe",
     [](const fs::path& path, std::uint64_t) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
     "not a regular file"},
    {"link to /dev/zero",
     [](const fs::path& path, std::uint64_t) { fs::create_symlink("/dev/zero", path); },
     "not a regular file"},
    {"folder", [](const fs::path& path, std::uint64_t) { fs::create_directory(path); },
     "not a regular file"},
    {"over the limit",
     [](const fs::path& path, std::uint64_t limit) {
         nurvo::testing::write_file(path, "");
         fs::resize_file(path, limit + 1);  // sparse: nothing is written
     },
     "larger than {} MiB"},
};

// A reader of one kind of file: where the file goes in `folder`, its limit (none: no limit),
// and the error it reports for `expected`.
struct Reader {
    std::string label;
    std::string file_name;
    std::uint64_t limit;  // 0: none
    std::function<void(const fs::path& folder, const std::string& expected)> check;
};

nurvo::games::GameDbFile carried() {
    nurvo::games::GameDbFile db;
    db.version = 3;
    return db;
}

TEST(FileKinds, EachReaderRefusesAtOnceWhatIsNoRegularFileOrTooLarge) {
    const Reader readers[] = {
        {"settings", "config.toml", 1 * os::mebibyte,
         [](const fs::path& folder, const std::string& expected) {
             const config::LoadedSettings loaded = config::load_settings(folder / "config.toml");
             ASSERT_FALSE(loaded.warnings.empty());
             EXPECT_EQ(loaded.warnings.front(),
                       fmt::format("could not read config ({}); using defaults", expected));
             EXPECT_EQ(loaded.config, config::Config{});
         }},
        {"library", "library.json", 256 * os::mebibyte,
         [](const fs::path& folder, const std::string& expected) {
             library::Library library(folder);
             const Result<void> saved = library.save();
             ASSERT_FALSE(saved.has_value());
             EXPECT_EQ(saved.error().message,
                       fmt::format("cannot read {}: {}, so it is not overwritten",
                                   (folder / "library.json").string(), expected));
         }},
        {"games list", "games.json", 16 * os::mebibyte,
         [](const fs::path& folder, const std::string&) {
             // An unreadable saved list is passed over for the carried one.
             const games::GameDbSigning signing{"production", "", ""};
             EXPECT_EQ(games::load_saved(folder, signing, carried()).version, 3U);
         }},
        {"export input", "clip.mp4", 0,
         [](const fs::path& folder, const std::string& expected) {
             exporter::Job job;
             job.input = (folder / "clip.mp4").string();
             job.output = (folder / "out.mp4").string();
             for (const exporter::ExportMode mode :
                  {exporter::ExportMode::full, exporter::ExportMode::compact}) {
                 job.mode = mode;
                 const auto ran = exporter::run(
                     job, [](float) {}, exporter::PauseState{});
                 ASSERT_FALSE(ran.has_value());
                 EXPECT_EQ(ran.error().message,
                           fmt::format("cannot open {}: {}", job.input, expected));
                 EXPECT_FALSE(fs::exists(folder / "out.mp4"));
             }
         }},
    };
    for (const Reader& reader : readers) {
        for (const Kind& kind : kinds) {
            if (reader.limit == 0 && kind.error.find("{}") != std::string::npos) {
                continue;  // clips have no size limit
            }
            SCOPED_TRACE(reader.label + ", " + kind.label);
            nurvo::testing::TempDir folder;
            kind.make(folder / reader.file_name, reader.limit);
            reader.check(folder.path(),
                         fmt::format(fmt::runtime(kind.error), reader.limit / os::mebibyte));
        }
    }
}

// The limits sit far above real files: one just at its limit is read whole.
TEST(FileKinds, AFileAtItsLimitIsReadWhole) {
    nurvo::testing::TempDir folder;
    const fs::path path = folder / "config.toml";
    nurvo::testing::write_file(path, "");
    fs::resize_file(path, 1 * os::mebibyte);
    const Result<std::string> read = os::read_regular_file(path, 1 * os::mebibyte);
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_EQ(read->size(), 1 * os::mebibyte);
}

}  // namespace
}  // namespace nurvo::service
