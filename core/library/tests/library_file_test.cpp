// Loading and saving "library.json".
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/library/library.h"
#include "core/library/state_json.h"
#include "core/os/file.h"
#include "core/testing/captured_log.h"
#include "core/testing/python.h"
#include "core/testing/temp_dir.h"

namespace nurvo::library {
namespace {

using nurvo::testing::CapturedLog;
using nurvo::testing::read_file;
using nurvo::testing::source_dir;
using nurvo::testing::TempDir;
using nurvo::testing::write_file;

// symlink_status counts a dangling link as present. The error_code overload turns a failed query
// into "absent" instead of throwing.
bool present(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// A state that covers every field shape. It has a duplicate favourite that the set merges, ids
// that differ only by case or by a non-ASCII letter, a name with quotes, an empty collection, and
// entries with and without game and recorded. Its saved text must equal the golden file byte for
// byte.
State golden_state() {
    State state;
    state.version = 7;  // every save writes 1
    for (const char* id : {"b.mp4", "B.mp4", "\u00E9.mp4", "a.mp4", "b.mp4"}) {
        state.favorites.insert(id);
    }
    state.collections.push_back(
        Collection{"c1", "Best \"quotes\"", {"b.mp4", "a.mp4"}, 1700000000, 1700000100});
    state.collections.push_back(Collection{"c3", "Empty", {}, 1, 2});
    state.next_collection = 3;
    // IndexEntry fields in order: bytes, modified_ms, duration_ms, width, height, fps,
    // audio_tracks, game, kind, recorded, readable.
    state.index["a.mp4"] = IndexEntry{
        1048576,        30000 + 1735848873000, 30000, 1920, 1080, 60.0f, 2, "Hollow Peak",
        ClipKind::clip, "2025-01-02T20:15:03", true};
    state.index["Z.mp4"] =
        IndexEntry{0, 0, 0, 0, 0, 0.0f, 0, std::nullopt, ClipKind::other, std::nullopt, false};
    state.index["s.mp4"] = IndexEntry{
        5,   1, 2, 1280, 720, 29.97f, 1, std::nullopt, ClipKind::session, "2025-01-02T20:15:03",
        true};
    return state;
}

// The golden file is read from the source tree, so any change to the output format must update it
// in step.
std::string golden_text() {
    return read_file(source_dir() / "core/library/tests/data/library.golden.json");
}

// Python's json module as the outside reader: no duplicate keys, the fixed key order.
void expect_python_accepts(const std::filesystem::path& file) {
    // The script's verdict is its exit code plus the single line "ok". If python cannot be run,
    // the check is skipped rather than failed.
    const auto checked = nurvo::testing::run_python(
        source_dir() / "core/library/tests/check_library_json.py", {file.string()});
    if (!checked) {
        return;  // no python3 here (the Windows build under Wine)
    }
    EXPECT_EQ(checked->exit_code, 0) << checked->output;
    EXPECT_EQ(checked->output, "ok\n");
}

TEST(LibraryFile, MissingFileIsAnEmptyLibraryAndTheFirstSaveCreatesFolderAndFile) {
    // fresh gives a log with no earlier records, so the emptiness check below covers only this
    // constructor.
    CapturedLog& log = CapturedLog::fresh();
    TempDir dir;
    Library library(dir / "clips" / "nested");
    // A missing file loads as the default State with no warning, and creates no folder. Only the
    // save creates both nested folders.
    EXPECT_EQ(library.state(), State{});
    EXPECT_TRUE(log.records().empty());
    EXPECT_FALSE(present(dir / "clips"));

    ASSERT_TRUE(library.save());
    EXPECT_EQ(read_file(dir / "clips" / "nested" / "library.json"),
              R"({"version":1,"favorites":[],"collections":[],"next_collection":0,"index":{}})");
    // A successful save leaves neither its temporary file nor a bad copy behind.
    EXPECT_FALSE(present(dir / "clips" / "nested" / "library.json.tmp"));
    EXPECT_FALSE(present(dir / "clips" / "nested" / "library.json.bad"));
}

TEST(LibraryFile, SavedTextMatchesTheGoldenFile) {
    TempDir dir;
    Library library(dir.path());
    library.state() = golden_state();
    ASSERT_TRUE(library.save());
    EXPECT_EQ(read_file(dir / "library.json"), golden_text());
    // Saving also sets the in-memory version to 1, not just the written one.
    EXPECT_EQ(library.state().version, 1u);
    expect_python_accepts(dir / "library.json");

    // And it reads back as the same state.
    Library reloaded(dir.path());
    State expected = golden_state();
    expected.version = 1;
    // The reloaded state is equal only once the expected version is lowered to what the save
    // wrote.
    EXPECT_EQ(reloaded.state(), expected);
}

TEST(LibraryFile, MarkersKeyOnlyWhenAClipHasMarkers) {
    TempDir dir;
    Library library(dir.path());
    // Markers come after index, keyed in ascending byte order (a before b), each an array of
    // numbers. Once they are cleared, the key disappears entirely.
    library.state().markers["b.mp4"] = {1500, 90000};
    library.state().markers["a.mp4"] = {0};
    ASSERT_TRUE(library.save());
    const std::string text = read_file(dir / "library.json");
    EXPECT_TRUE(text.ends_with(R"(,"index":{},"markers":{"a.mp4":[0],"b.mp4":[1500,90000]}})"))
        << text;
    expect_python_accepts(dir / "library.json");

    library.state().markers.clear();
    ASSERT_TRUE(library.save());
    EXPECT_EQ(read_file(dir / "library.json").find("markers"), std::string::npos);
}

TEST(LibraryFile, FpsIsTheShortestTextOfTheSingleValue) {
    struct Case {
        float fps;
        std::string_view text;
    };
    // Each text is the shortest decimal that reads back as the same float, so 29.97f gives 29.97
    // rather than its longer double expansion. Whole numbers keep ".0". NaN and infinity, which
    // have no JSON number, come out as 0.0.
    const Case cases[] = {
        {60.0f, "60.0"},
        {29.97f, "29.97"},
        {59.94f, "59.94"},
        {23.98f, "23.98"},
        {0.0f, "0.0"},
        {0.01f, "0.01"},
        {144.0f, "144.0"},
        {1234.56f, "1234.56"},
        // Never anything a JSON reader refuses.
        {std::numeric_limits<float>::quiet_NaN(), "0.0"},
        {std::numeric_limits<float>::infinity(), "0.0"},
    };
    for (const Case& c : cases) {
        State state;
        state.index["a.mp4"].fps = c.fps;
        const std::string text = state_to_json(state);
        // The comma after the value makes sure the whole number matched, not a prefix such as 60.0
        // inside 60.01.
        EXPECT_NE(text.find(fmt::format(R"("fps":{},)", c.text)), std::string::npos)
            << c.text << " in " << text;
    }
}

TEST(LibraryFile, ReadsWhatItWritesForAwkwardValues) {
    State state;
    // One id holds characters JSON must escape, DEL, U+2028 and a four-byte emoji. It serves at
    // once as favourite, collection member, index key and marker key.
    const std::string odd_id = "tab\tquote\"back\\slash\x01\x7F\u2028 \U0001F3AE.mp4";
    state.favorites.insert(odd_id);
    // Extreme values in every integer field, so any loss of precision in writing or reading shows
    // up as a mismatch.
    state.collections.push_back(Collection{"c9",
                                           "\u00E9\u00E8 \"x\"",
                                           {odd_id, odd_id},
                                           std::numeric_limits<std::int64_t>::min(),
                                           std::numeric_limits<std::int64_t>::max()});
    state.next_collection = std::numeric_limits<std::uint64_t>::max();
    IndexEntry entry;
    entry.bytes = std::numeric_limits<std::uint64_t>::max();
    entry.modified_ms = -1;
    entry.duration_ms = std::numeric_limits<std::uint64_t>::max();
    entry.width = std::numeric_limits<std::uint32_t>::max();
    entry.height = 1;
    entry.fps = 29.97f;
    entry.audio_tracks = 255;
    entry.game = "";
    entry.kind = ClipKind::session;
    entry.recorded = "2025-01-02T20:15:03";
    entry.readable = false;
    state.index[odd_id] = entry;
    state.markers[odd_id] = {0, std::numeric_limits<std::uint64_t>::max()};

    // Only the codec is exercised, with no file: the text from state_to_json must read back as an
    // equal State.
    auto read = state_from_json(state_to_json(state));
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_EQ(*read, state);
}

struct LoadCase {
    std::string_view what;
    std::string text;
};

// Each of these discards the whole file: it moves to library.json.bad with a warning.
TEST(LibraryFile, UnparsableFilesMoveToBadWithAWarning) {
    // Every field an entry needs except kind; each case appends readable or a bad kind to it.
    const std::string entry_head =
        R"("bytes":1,"modified_ms":2,"duration_ms":3,"width":4,"height":5,"fps":30.0,)"
        R"("audio_tracks":1,)";
    // Besides broken syntax and wrong top-level types, each case breaks one rule of the strict
    // reader. These are duplicate keys, a missing required field and an unknown kind. They include
    // unsigned values that are negative, fractional, or at the first value past their type: 2^64
    // for u64, 256 for the u8 audio_tracks, 2^32 for the u32 width. The last is nesting deeper
    // than allowed, even inside an ignored key.
    const LoadCase cases[] = {
        {"not JSON", "library"},
        {"empty file", ""},
        {"a number", "5"},
        {"a text", R"("library")"},
        {"text after the value", R"({} {})"},
        {"two top-level index keys", R"({"index":{},"index":{}})"},
        {"entry without kind", R"({"index":{"a.mp4":{)" + entry_head + R"("readable":true}}})"},
        {"unknown kind", R"({"index":{"a.mp4":{)" + entry_head + R"("kind":"movie"}}})"},
        {"negative unsigned", R"({"next_collection":-1})"},
        {"fractional unsigned", R"({"version":1.5})"},
        {"unsigned out of range", R"({"next_collection":18446744073709551616})"},
        {"u8 out of range",
         R"({"index":{"a.mp4":{"bytes":1,"modified_ms":2,"duration_ms":3,"width":4,"height":5,)"
         R"("fps":30.0,"audio_tracks":256,"kind":"clip"}}})"},
        {"u32 out of range",
         R"({"index":{"a.mp4":{"bytes":1,"modified_ms":2,"duration_ms":3,"width":4294967296,)"
         R"("height":5,"fps":30.0,"audio_tracks":1,"kind":"clip"}}})"},
        {"text where a number belongs", R"({"version":"1"})"},
        {"favourite that is not text", R"({"favorites":[1]})"},
        {"collection missing a key", R"({"collections":[{"id":"c1","name":"x","clips":[],)"
                                     R"("created":1}]})"},
        {"duplicate key in a collection",
         R"({"collections":[{"id":"c1","id":"c2","name":"x","clips":[],"created":1,)"
         R"("updated":1}]})"},
        {"negative marker", R"({"markers":{"a.mp4":[-1]}})"},
        {"nesting too deep", R"({"extra":)" + std::string(200, '[') + std::string(200, ']') + "}"},
    };
    for (const LoadCase& c : cases) {
        CapturedLog& log = CapturedLog::fresh();
        TempDir dir;
        // An older bad copy already exists, so each case also proves that it gets replaced.
        write_file(dir / "library.json.bad", "older bad copy");
        write_file(dir / "library.json", c.text);
        Library library(dir.path());
        EXPECT_EQ(library.state(), State{}) << c.what;

        // The file is moved, not copied: library.json is gone and the bad copy holds its exact
        // bytes.
        EXPECT_FALSE(present(dir / "library.json")) << c.what;
        EXPECT_EQ(read_file(dir / "library.json.bad"), c.text) << c.what;
        const auto records = log.records();
        ASSERT_EQ(records.size(), 1u) << c.what;
        EXPECT_EQ(records[0].level, log::Level::warn);
        EXPECT_EQ(records[0].target, "nurvo_core::library");
        // The warning is the path, then the parser's reason, then a fixed ending. The length check
        // makes sure the reason in between is not empty.
        const std::string prefix = os::path_to_utf8(dir / "library.json") + ": ";
        EXPECT_TRUE(records[0].message.starts_with(prefix)) << records[0].message;
        EXPECT_TRUE(records[0].message.ends_with("; starting an empty library state"))
            << records[0].message;
        EXPECT_GT(records[0].message.size(),
                  prefix.size() + std::string_view("; starting an empty library state").size())
            << "the parser's reason is missing: " << records[0].message;

        // The next save writes a fresh file.
        ASSERT_TRUE(library.save()) << c.what;
        // After a discard, the next save writes a fresh file in the freed place.
        EXPECT_TRUE(present(dir / "library.json")) << c.what;
    }
}

TEST(LibraryFile, LenientWhereTheFormatAllowsIt) {
    CapturedLog& log = CapturedLog::fresh();
    TempDir dir;
    // All of this is accepted without a warning: white space around the object, a duplicate
    // favourite, an unknown top-level key with nested values, an unknown entry key, a negative
    // modified_ms, and missing readable, game and recorded. readable then defaults to true, and
    // the optional fields to absent.
    write_file(dir / "library.json",
               R"( {"version":7,"favorites":["b.mp4","a.mp4","b.mp4"],"extra":{"x":[1,{}]},)"
               R"("index":{"a.mp4":{"bytes":1,"modified_ms":-2,"duration_ms":3,"width":4,)"
               R"("height":5,"fps":29.97,"audio_tracks":1,"kind":"clip","unknown":null}},)"
               R"("next_collection":4} )"
               "\n");
    Library library(dir.path());
    const State& state = library.state();
    EXPECT_TRUE(log.records().empty());
    // The version is kept as read; only the next save rewrites it to 1.
    EXPECT_EQ(state.version, 7u);
    EXPECT_EQ(state.favorites, (std::set<std::string>{"a.mp4", "b.mp4"}));
    EXPECT_EQ(state.next_collection, 4u);
    ASSERT_EQ(state.index.count("a.mp4"), 1u);
    const IndexEntry& entry = state.index.at("a.mp4");
    EXPECT_TRUE(entry.readable);
    EXPECT_FALSE(entry.game.has_value());
    EXPECT_FALSE(entry.recorded.has_value());
    EXPECT_EQ(entry.modified_ms, -2);
    // Reading rounds to single precision, so the parsed 29.97 equals the float literal.
    EXPECT_EQ(entry.fps, 29.97f);

    ASSERT_TRUE(library.save());
    EXPECT_TRUE(read_file(dir / "library.json").starts_with(R"({"version":1,)"));
}

// Records may also be given as arrays of their values in key order; files written here never
// hold that form.
TEST(LibraryFile, ArrayFormOfRecordsIsAccepted) {
    // Positional order is version, favorites, collections, next_collection, index. Each collection
    // and entry is itself an array. This entry stops before readable, which then defaults to true.
    auto read = state_from_json(
        R"([1,["a.mp4"],[["c1","Name",["a.mp4"],1,2]],1,)"
        R"({"a.mp4":[10,20,30,640,360,30.0,1,"Game","clip","2025-01-02T20:15:03"]}])");
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_EQ(read->favorites, (std::set<std::string>{"a.mp4"}));
    ASSERT_EQ(read->collections.size(), 1u);
    EXPECT_EQ(read->collections[0], (Collection{"c1", "Name", {"a.mp4"}, 1, 2}));
    const IndexEntry& entry = read->index.at("a.mp4");
    EXPECT_EQ(entry.width, 640u);
    EXPECT_EQ(entry.game, "Game");
    EXPECT_TRUE(entry.readable);
}

TEST(LibraryFile, ParserReasonsNameTheProblemAndItsPlace) {
    struct Case {
        std::string text;
        std::string_view reason;
    };
    // Reasons name fields and variants in backticks and give the line and column. Only the start
    // is compared, so the column number stays free. A repeated value inside the favorites array is
    // allowed; a repeated key in markers is not.
    const Case cases[] = {
        {R"({"index":{},"index":{}})", "duplicate field `index` at line 1 column"},
        {R"({"favorites":["a.mp4","a.mp4"],"markers":{"a.mp4":[1],"a.mp4":[2]}})",
         "duplicate field `a.mp4` at line 1 column"},
        {R"({"next_collection":-1})", "invalid value: integer `-1`, expected u64"},
        {R"({"index":{"a.mp4":{"bytes":1,"modified_ms":2,"duration_ms":3,"width":4,"height":5,)"
         R"("fps":30.0,"audio_tracks":1,"kind":"movie"}}})",
         "unknown variant `movie`, expected one of `clip`, `session`, `other`"},
        {R"({"index":{"a.mp4":{"bytes":1,"modified_ms":2,"duration_ms":3,"width":4,"height":5,)"
         R"("fps":30.0,"audio_tracks":1}}})",
         "missing field `kind`"},
        {R"({} x)", "trailing characters at line 1 column"},
    };
    for (const Case& c : cases) {
        auto read = state_from_json(c.text);
        ASSERT_FALSE(read.has_value()) << c.text;
        EXPECT_NE(read.error().message.find(c.reason), std::string::npos) << read.error().message;
    }
}

// An explicit null for game or recorded means the same as leaving it out. fps written as the
// integer 0 is still accepted as a number.
TEST(LibraryFile, NullGameAndRecordedReadAsAbsent) {
    auto read = state_from_json(
        R"({"index":{"a.mp4":{"bytes":1,"modified_ms":2,"duration_ms":3,"width":4,"height":5,)"
        R"("fps":0,"audio_tracks":0,"game":null,"kind":"other","recorded":null,)"
        R"("readable":false}}})");
    ASSERT_TRUE(read.has_value()) << read.error().message;
    const IndexEntry& entry = read->index.at("a.mp4");
    EXPECT_FALSE(entry.game.has_value());
    EXPECT_FALSE(entry.recorded.has_value());
    EXPECT_FALSE(entry.readable);
    EXPECT_EQ(entry.kind, ClipKind::other);
}

// A file that exists but cannot be read is never replaced by an empty library.
TEST(LibraryFile, UnreadableFileIsKeptAndSavesAreRefusedUntilItReads) {
    CapturedLog& log = CapturedLog::fresh();
    TempDir dir;
    // A directory at the file's path exists but cannot be read as a file, which is exactly the
    // case under test.
    std::filesystem::create_directory(dir / "library.json");  // exists, cannot be read as a file
    Library library(dir.path());
    // Edits still go into memory while the file is unreadable.
    library.state().favorites.insert("a.mp4");
    EXPECT_EQ(library.state().favorites.size(), 1u) << "kept in memory meanwhile";

    // The save is refused and the directory stays untouched, with no bad copy and no temporary
    // file, so the unreadable content is neither overwritten nor moved.
    auto saved = library.save();
    ASSERT_FALSE(saved.has_value());
    EXPECT_NE(saved.error().message.find("library.json"), std::string::npos)
        << saved.error().message;
    EXPECT_TRUE(std::filesystem::is_directory(dir / "library.json"));
    EXPECT_FALSE(present(dir / "library.json.bad"));
    EXPECT_FALSE(present(dir / "library.json.tmp"));
    const auto records = log.records();
    // The load and the refused save together log a single warning.
    ASSERT_EQ(records.size(), 1u) << "one warning for the same reason";
    EXPECT_EQ(records[0].level, log::Level::warn);

    // Once the file can be read, its content is the state and saves work again.
    std::filesystem::remove(dir / "library.json");
    write_file(dir / "library.json", R"({"favorites":["z.mp4"]})");
    EXPECT_EQ(library.state().favorites, (std::set<std::string>{"z.mp4"}));
    ASSERT_TRUE(library.save());
    EXPECT_EQ(read_file(dir / "library.json"),
              R"({"version":1,"favorites":["z.mp4"],"collections":[],"next_collection":0,)"
              R"("index":{}})");
}

TEST(LibraryFile, FailedSavesKeepTheStateAndReportTheError) {
    TempDir dir;
    Library library(dir / "clips");
    library.state().favorites.insert("a.mp4");  // loaded: no file yet
    write_file(dir / "clips", "");              // now the folder cannot be made
    // A plain file where the folder should be makes the save fail, and the in-memory edit
    // survives.
    EXPECT_FALSE(library.save().has_value());
    EXPECT_EQ(library.state().favorites.size(), 1u);

    // A failed final rename leaves the temporary file behind.
    TempDir other;
    Library blocked(other.path());
    blocked.state().favorites.insert("a.mp4");
    // A directory with an entry inside sits where the file belongs, so the temporary file cannot
    // be renamed into place.
    std::filesystem::create_directory(other / "library.json");
    write_file(other / "library.json" / "inside", "");
    EXPECT_FALSE(blocked.save().has_value());
    EXPECT_TRUE(present(other / "library.json.tmp"));
    EXPECT_EQ(blocked.state().favorites.size(), 1u);
}

}  // namespace
}  // namespace nurvo::library
