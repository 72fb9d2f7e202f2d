// Conformance of the library records a library answer carries, one table per record from its
// member table, and the cases the listing's reader must get right on its own.

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "core/json/parse.h"
#include "core/library/listing_json.h"
#include "core/library/state_json.h"
#include "ipc/wire/tests/conformance.h"
#include "ipc/wire/tests/samples.h"

namespace nurvo::ipc {
namespace {

using library::ClipKind;
using library::Collection;
using library::LibraryClip;
using library::Listing;
using library::ScanReport;
using testing::Absent;
using testing::check_record;
using testing::read_text;
using testing::RecordSpec;
using testing::refused;
using testing::Type;
using testing::with;
using testing::without;

// Twenty members, most of them required. The three optional strings read as `null` when absent,
// and `markers` alone has a default, `[]`. Since `markers` is last, the array form may leave off
// exactly one value.
TEST(WireLibraryRecords, LibraryClip) {
    const RecordSpec spec{"struct LibraryClip",
                          testing::library_clip_text,
                          {
                              {"id", Type::string},
                              {"file_name", Type::string},
                              {"title", Type::string},
                              {"auto_named", Type::boolean},
                              {"kind", Type::clip_kind},
                              {"game", Type::optional_string, Absent::none, "null"},
                              {"recorded", Type::optional_string, Absent::none, "null"},
                              {"modified", Type::i64},
                              {"bytes", Type::u64},
                              {"duration_ms", Type::u64},
                              {"width", Type::u32},
                              {"height", Type::u32},
                              {"fps", Type::f32},
                              {"audio_tracks", Type::u8},
                              {"readable", Type::boolean},
                              {"favorite", Type::boolean},
                              {"collections", Type::string_list},
                              {"thumb", Type::optional_string, Absent::none, "null"},
                              {"thumb_key", Type::string},
                              {"markers", Type::u64_list, Absent::takes_default, "[]"},
                          }};
    // The sample value must write out exactly as `library_clip_text`, because the round trip
    // compares both directions.
    check_record(spec, testing::sample_library_clip());
}

// Every member is required, so the array form has no optional tail and an array one value short is
// a length error.
TEST(WireLibraryRecords, Collection) {
    const RecordSpec spec{"struct Collection",
                          testing::collection_text,
                          {
                              {"id", Type::string},
                              {"name", Type::string},
                              {"clips", Type::string_list},
                              {"created", Type::i64},
                              {"updated", Type::i64},
                          }};
    check_record(spec, testing::sample_collection());
}

// Only `error` may be left out. Every other member, including the counts and name lists, is
// required.
TEST(WireLibraryRecords, ScanReport) {
    const RecordSpec spec{"struct ScanReport",
                          testing::scan_report_text,
                          {
                              {"dir", Type::string},
                              {"exists", Type::boolean},
                              {"error", Type::optional_string, Absent::none, "null"},
                              {"entries", Type::u64},
                              {"mp4", Type::u64},
                              {"listed", Type::u64},
                              {"other_videos", Type::u64},
                              {"other_video_names", Type::string_list},
                              {"unreadable", Type::u64},
                              {"unreadable_names", Type::string_list},
                              {"errors", Type::string_list},
                              {"probed", Type::u64},
                              {"truncated", Type::boolean},
                              {"took_ms", Type::u64},
                          }};
    check_record(spec, testing::sample_scan_report());
}

// Three members hold nested records. Their names in `MemberSpec::record` are the expectations that
// wrong-type and length errors must name.
TEST(WireLibraryRecords, Listing) {
    const RecordSpec spec{
        "struct Listing",
        testing::listing_text,
        {
            {"dir", Type::string},
            {"clips", Type::record_list, Absent::refused, "", "struct LibraryClip"},
            {"collections", Type::record_list, Absent::refused, "", "struct Collection"},
            {"stamp", Type::string},
            {"scan", Type::record, Absent::refused, "", "struct ScanReport"},
        }};
    check_record(spec, testing::sample_listing());
}

// The listing's own cases, each a text and what it must read as (or the refusal).
TEST(WireLibraryRecords, ListingEdges) {
    // `with` replaces one member's value in a compact text and `without` removes it; each case
    // below edits these texts.
    const std::string clip(testing::library_clip_text);
    const std::string listing(testing::listing_text);
    // The listing with its one clip replaced by `text`.
    auto with_clip = [&](const std::string& text) {
        return with(listing, "clips", "[" + text + "]");
    };
    auto read_clip = [](const std::string& text) { return read_text<LibraryClip>(text); };

    // An empty folder: both lists empty, read back as empty lists.
    Listing empty;
    empty.dir = "C:\\Users\\Åsa\\Videos\\Nurvo";
    empty.stamp = "0000000000000000";
    empty.scan.dir = empty.dir;
    // A default listing with empty lists must still write both lists as `[]`, not leave them out,
    // and must read back equal.
    const std::string empty_text = testing::compact(empty);
    EXPECT_NE(empty_text.find(R"("clips":[],"collections":[],)"), std::string::npos) << empty_text;
    EXPECT_EQ(read_text<Listing>(empty_text), empty);

    // Markers absent: an empty list; null: refused.
    auto read = read_clip(without(clip, "markers"));
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_TRUE(read->markers.empty());
    EXPECT_TRUE(refused(read_clip(with(clip, "markers", "null")),
                        "invalid type: null, expected a sequence"));

    // game null or left out: none; thumb_key left out: named.
    for (const std::string& text : {with(clip, "game", "null"), without(clip, "game")}) {
        read = read_clip(text);
        ASSERT_TRUE(read.has_value()) << read.error().message;
        EXPECT_EQ(read->game, std::nullopt) << text;
    }
    EXPECT_TRUE(refused(read_clip(without(clip, "thumb_key")), "missing field `thumb_key`"));

    // Kinds: names are case-sensitive; a one-key map with null; an empty map.
    EXPECT_TRUE(refused(read_clip(with(clip, "kind", R"("Clip")")),
                        "unknown variant `Clip`, expected one of `clip`, `session`, `other`"));
    // A one-key map with a `null` value reads as the named kind, here `session`.
    read = read_clip(with(clip, "kind", R"({"session":null})"));
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_EQ(read->kind, ClipKind::session);
    EXPECT_TRUE(refused(read_clip(with(clip, "kind", "{}")), "*expected map with a single key"));

    // Integer ranges.
    EXPECT_TRUE(refused(read_clip(with(clip, "audio_tracks", "256")),
                        "invalid value: integer `256`, expected u8"));
    EXPECT_TRUE(
        refused(read_clip(with(clip, "bytes", "-1")), "invalid value: integer `-1`, expected u64"));
    read = read_clip(with(clip, "modified", "-5"));
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_EQ(read->modified, -5);
    EXPECT_TRUE(refused(read_clip(with(clip, "width", "1.0")),
                        "invalid type: floating point `1.0`, expected u32"));

    // fps: any number, rounded to single precision; null refused.
    read = read_clip(with(clip, "fps", "60"));
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_EQ(read->fps, 60.0f);
    // 29.97 is stored as the nearest single, so it compares equal to the literal `29.97f`.
    read = read_clip(with(clip, "fps", "29.97"));
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_EQ(read->fps, 29.97f);
    EXPECT_TRUE(refused(read_clip(with(clip, "fps", "null")), "invalid type: null, expected f32"));

    // A clip with id twice, within a listing.
    EXPECT_TRUE(refused(read_text<Listing>(with_clip(testing::inserted(clip, 7, "id", R"("x")"))),
                        "duplicate field `id`"));

    // Unknown members of every type in all four records at once.
    std::string odd = testing::inserted(clip, 3, "rating", R"({"stars":[5,null]})");
    odd = testing::inserted(odd, 20, "zz", "-1.5e300");
    std::string odd_listing = with_clip(odd);
    odd_listing = with(odd_listing, "collections",
                       "[" + testing::inserted(testing::collection_text, 0, "color", "null") + "]");
    odd_listing = with(odd_listing, "scan",
                       testing::inserted(testing::scan_report_text, 14, "warnings", R"(["w"])"));
    odd_listing = testing::inserted(odd_listing, 2, "sort", "true");
    odd_listing = testing::inserted(odd_listing, 0, "", R"("")");
    EXPECT_EQ(read_text<Listing>(odd_listing), testing::sample_listing()) << odd_listing;

    // The five members in another order.
    EXPECT_EQ(read_text<Listing>(testing::reversed(listing)), testing::sample_listing());
    // Both levels are reordered, with the clip's members reversed inside the listing. Because the
    // read equals the sample, the sample's `dir` and `stamp` are these texts.
    const std::string shuffled =
        R"({"scan":)" + std::string(testing::scan_report_text) +
        R"(,"stamp":"00000000000004d2","dir":"D:\\Clips","collections":[)" +
        std::string(testing::collection_text) + R"(],"clips":[)" + testing::reversed(clip) + "]}";
    EXPECT_EQ(read_text<Listing>(shuffled), testing::sample_listing());

    // Array forms nested: a listing array holding clip arrays; 19 clip values leave the
    // markers off.
    const std::string clip_array = testing::as_array(clip, 1);
    read = read_clip(clip_array);
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_TRUE(read->markers.empty());
    // Each record inside the listing array is in array form too, and the listing reads the same as
    // from objects.
    const std::string nested = R"(["D:\\Clips",[)" + testing::as_array(clip) + "],[" +
                               testing::as_array(testing::collection_text) +
                               R"(],"00000000000004d2",)" +
                               testing::as_array(testing::scan_report_text) + "]";
    EXPECT_EQ(read_text<Listing>(nested), testing::sample_listing()) << nested;
    // Dropping two values also removes the required `thumb_key`. The error names the inner record
    // and its 20 elements, not the listing.
    EXPECT_TRUE(refused(read_text<Listing>(R"(["D:\\Clips",[)" + testing::as_array(clip, 2) + "]]"),
                        "invalid length 18, expected struct LibraryClip with 20 elements"));
    // A listing array holding only `dir` is refused with the listing's own count of 5.
    EXPECT_TRUE(refused(read_text<Listing>(R"(["D:\\Clips"])"),
                        "invalid length 1, expected struct Listing with 5 elements"));
    EXPECT_TRUE(refused(read_clip("[]"),
                        "invalid length 0, expected struct LibraryClip with 20 "
                        "elements"));

    // Every value of a full listing comes back unchanged, extremes included.
    Listing full = testing::sample_listing();
    LibraryClip extreme;
    extreme.id = extreme.file_name = "tab\tquote\"back\\slash\x01\x7f \U0001F3AE.mp4";
    extreme.title = "é\u2028";
    extreme.kind = ClipKind::session;
    extreme.recorded = "";
    extreme.modified = std::numeric_limits<std::int64_t>::min();
    extreme.bytes = std::numeric_limits<std::uint64_t>::max();
    extreme.duration_ms = std::numeric_limits<std::uint64_t>::max();
    extreme.width = std::numeric_limits<std::uint32_t>::max();
    extreme.fps = std::numeric_limits<float>::max();
    extreme.audio_tracks = 255;
    extreme.readable = false;
    extreme.favorite = true;
    extreme.collections = {"c1", "c2"};
    extreme.thumb = extreme.thumb_key = "ffffffffffffffff";
    extreme.markers = {0, std::numeric_limits<std::uint64_t>::max()};
    full.clips.push_back(extreme);
    // The second clip differs only in `fps` and `modified`, covering the other end of each range.
    extreme.fps = std::numeric_limits<float>::denorm_min();
    extreme.modified = std::numeric_limits<std::int64_t>::max();
    full.clips.push_back(extreme);
    full.collections.push_back(
        Collection{"c2", "", {}, std::numeric_limits<std::int64_t>::min(), 0});
    full.scan.error = "cannot read D:\\Clips: access denied (os error 5)";
    full.scan.truncated = true;
    full.scan.errors = {"x", "y"};
    EXPECT_EQ(read_text<Listing>(testing::compact(full)), full);
}

// `from_content` reads an already parsed tree and refuses with the same wording as the text
// reader, naming the first missing required member.
TEST(WireLibraryRecords, FromContent) {
    const auto tree = json::parse(testing::listing_text, json::Form::pipe);
    ASSERT_TRUE(tree.has_value());
    EXPECT_EQ(Listing::from_content(*tree), testing::sample_listing());
    const auto refused_tree = json::parse(R"({"dir":"D:\\Clips"})", json::Form::pipe);
    ASSERT_TRUE(refused_tree.has_value());
    EXPECT_TRUE(refused(Listing::from_content(*refused_tree), "missing field `clips`"));
}

// Each of infinity, negative infinity and NaN is written as `null`, so the text stays valid JSON.
TEST(WireLibraryRecords, NonFiniteFpsIsWrittenAsNull) {
    LibraryClip clip = testing::sample_library_clip();
    for (float fps :
         {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
          std::numeric_limits<float>::quiet_NaN()}) {
        clip.fps = fps;
        const std::string text = testing::compact(clip);
        EXPECT_NE(text.find(R"("fps":null,)"), std::string::npos) << text;
        // null has no single-precision value: the reader refuses it.
        EXPECT_TRUE(refused(read_text<LibraryClip>(text), "invalid type: null, expected f32"));
    }
}

}  // namespace
}  // namespace nurvo::ipc
