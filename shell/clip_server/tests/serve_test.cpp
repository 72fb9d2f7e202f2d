// The media answers on a temporary clips folder: routing, the header list of every answer, the
// range and size limits, failures between lookup and reading, and confinement of ids and keys.
#include "shell/clip_server/serve.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/library/clip_id.h"
#include "core/library/thumbs.h"
#include "core/testing/temp_dir.h"

namespace nurvo::media_serving {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Every answer's access-control-allow-origin header must equal this.
constexpr std::string_view origin = "app://localhost";

// Byte i is (i * 7 + seed) mod 251; seed 3 gives 3, 10, 17. Since 7 and 251 share no factor, the
// values repeat only every 251 bytes, so a slice read from the wrong offset does not match.
std::string pattern(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7 + seed) % 251);
    }
    return bytes;
}

// A file of `size` bytes, holes except a marker at its start and end, so a misplaced read shows.
void sparse_file(const fs::path& path, std::uint64_t size) {
    { std::ofstream create(path, std::ios::binary); }
    // Extends the new file to size with zero bytes that are never written.
    fs::resize_file(path, size);
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    const std::string marker = "0123456789abcdef";
    // Files under 32 bytes get no markers. Larger ones get one at offset 0 and one at size - 16,
    // which ends exactly on the last byte.
    if (size >= 2 * marker.size()) {
        file.write(marker.data(), static_cast<std::streamsize>(marker.size()));
        file.seekp(static_cast<std::streamoff>(size - marker.size()));
        file.write(marker.data(), static_cast<std::streamsize>(marker.size()));
    }
}

// Reads length bytes from first; any bytes past the file's end stay zero.
std::string slice(const fs::path& path, std::uint64_t first, std::uint64_t length) {
    std::ifstream file(path, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(first));
    std::string bytes(static_cast<std::size_t>(length), '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(length));
    return bytes;
}

std::string text(const MediaResponse& response) {
    return {response.body.begin(), response.body.end()};
}

// The exact, ordered header list of a clip answer. It is compared with == as a vector, so order
// counts, and content-range comes last, only when a range was served.
MediaHeaders clip_headers(std::uint64_t length, std::optional<std::string> range) {
    MediaHeaders headers{{"content-type", "video/mp4"},
                         {"accept-ranges", "bytes"},
                         {"content-length", std::to_string(length)},
                         {"cache-control", "no-cache"},
                         {"access-control-allow-origin", std::string(origin)},
                         {"x-content-type-options", "nosniff"}};
    if (range) {
        headers.emplace_back("content-range", *range);
    }
    return headers;
}

// The three headers of every text answer, with no length or caching header.
const MediaHeaders text_headers{{"content-type", "text/plain; charset=utf-8"},
                                {"access-control-allow-origin", std::string(origin)},
                                {"x-content-type-options", "nosniff"}};

// A clips folder beside a sentinel that must never be opened, with the library's own lookups;
// every path handed to the opener or found for a key is kept.
class MediaFolder {
  public:
    // root_ is declared before clips_, so the folder path can be built from it. The sentinel s.mp4
    // sits one level above the clips folder, where a ../s.mp4 id would land.
    MediaFolder() : clips_(root_ / "clips") {
        fs::create_directories(clips_ / "thumbs");
        testing::write_file(root_ / "s.mp4", "sentinel");
        // The resolvers capture this, so the lookup, and any copy of it, points at this object and
        // records into it.
        lookup.clip_path = [this](std::string_view id) { return library::clip_path(clips_, id); };
        // Only paths that thumb_path actually returns are recorded.
        lookup.thumb_path = [this](std::string_view key) {
            auto path = library::thumb_path(clips_, key);
            if (path) {
                remember(*path);
            }
            return path;
        };
        // Every path handed to the opener is recorded before opening, whether or not the open
        // succeeds.
        lookup.open_clip = [this](const fs::path& path) {
            remember(path);
            return open_clip_file(path);
        };
    }

    const fs::path& clips() const { return clips_; }
    const fs::path& root() const { return root_.path(); }

    MediaResponse get(std::string path, std::optional<std::string> range = std::nullopt,
                      std::string method = "GET") const {
        return serve_media(
            lookup, MediaRequest{std::move(method), std::move(path), std::move(range)}, origin);
    }

    // Returns a copy under the lock; the mutex is mutable so that this const method can take it.
    std::vector<fs::path> opened() const {
        std::lock_guard lock(mutex_);
        return opened_;
    }

    MediaLookup lookup;

  private:
    void remember(const fs::path& path) {
        std::lock_guard lock(mutex_);
        opened_.push_back(path);
    }

    TempDir root_;
    fs::path clips_;
    mutable std::mutex mutex_;
    std::vector<fs::path> opened_;
};

class ServeMedia : public ::testing::Test {
  protected:
    // k1 is 1,000 patterned bytes and a b.mp4 has a space in its name. ten is 10 MiB, exact is 16
    // MiB and over is one byte more. real.mp4 is a copy of a media file from the test data.
    void SetUp() override {
        testing::write_file(folder_.clips() / "k1.mp4", pattern(1000, 3));
        testing::write_file(folder_.clips() / "empty.mp4", "");
        testing::write_file(folder_.clips() / "a b.mp4", pattern(10, 1));
        sparse_file(folder_.clips() / "ten.mp4", 10'485'760);
        sparse_file(folder_.clips() / "exact.mp4", 16'777'216);
        sparse_file(folder_.clips() / "over.mp4", 16'777'217);
        fs::copy_file(testing::source_dir() / "testdata" / "media" / "small.mp4",
                      folder_.clips() / "real.mp4");
    }

    MediaFolder folder_;
};

// Traced rows: bytes=100-5000 on 1,000 bytes serves 900 bytes, 100 to 999, and an open range on
// ten.mp4 is cut to 4,194,304 bytes. With no range, exact.mp4 comes whole with 200, while
// over.mp4, one byte larger, gets 206 and its first 4 MiB. HEAD and POST get the same body as GET.
TEST_F(ServeMedia, AnswersEveryCaseWithItsHeaders) {
    struct Case {
        std::string method;
        std::string path;
        std::optional<std::string> range;
        int status;
        // The clip's served bytes [first, first + length), or the text body.
        std::string file;
        std::uint64_t first;
        std::uint64_t length;
        std::optional<std::string> content_range;
    };
    // The last byte is above 0x7F. The parser answers Unsatisfiable for it, but the server ignores
    // this header and serves the whole clip, as it does for the Bytes= and bytes = rows.
    const std::string high_byte_range = "bytes=0-9\x80";
    const Case cases[] = {
        {"GET", "/clip/k1.mp4", {}, 200, "k1.mp4", 0, 1000, {}},
        {"HEAD", "/clip/k1.mp4", {}, 200, "k1.mp4", 0, 1000, {}},
        {"POST", "/clip/k1.mp4", {}, 200, "k1.mp4", 0, 1000, {}},
        {"GET", "/clip/k1.mp4", "bytes=100-199", 206, "k1.mp4", 100, 100, "bytes 100-199/1000"},
        {"GET", "/clip/k1.mp4", "bytes=100-5000", 206, "k1.mp4", 100, 900, "bytes 100-999/1000"},
        {"GET", "/clip/k1.mp4", "bytes=-500", 206, "k1.mp4", 500, 500, "bytes 500-999/1000"},
        {"GET", "/clip/k1.mp4", "bytes=-5000", 206, "k1.mp4", 0, 1000, "bytes 0-999/1000"},
        {"GET", "/clip/k1.mp4", "bytes=0-9, 500-", 206, "k1.mp4", 0, 10, "bytes 0-9/1000"},
        {"GET", "/clip/k1.mp4", "bytes=\t5-9", 206, "k1.mp4", 5, 5, "bytes 5-9/1000"},
        {"GET", "/clip/k1.mp4", "Bytes=0-9", 200, "k1.mp4", 0, 1000, {}},
        {"GET", "/clip/k1.mp4", "bytes =0-9", 200, "k1.mp4", 0, 1000, {}},
        {"GET", "/clip/k1.mp4", high_byte_range, 200, "k1.mp4", 0, 1000, {}},
        {"GET", "/clip/a%20b.mp4", {}, 200, "a b.mp4", 0, 10, {}},
        {"GET", "/clip/ten.mp4", "bytes=0-", 206, "ten.mp4", 0, 4'194'304,
         "bytes 0-4194303/10485760"},
        {"GET", "/clip/ten.mp4", "bytes=10485750-", 206, "ten.mp4", 10'485'750, 10,
         "bytes 10485750-10485759/10485760"},
        {"GET", "/clip/ten.mp4", {}, 200, "ten.mp4", 0, 10'485'760, {}},
        {"GET", "/clip/exact.mp4", {}, 200, "exact.mp4", 0, 16'777'216, {}},
        {"GET", "/clip/over.mp4", {}, 206, "over.mp4", 0, 4'194'304, "bytes 0-4194303/16777217"},
        {"GET", "/clip/empty.mp4", {}, 200, "empty.mp4", 0, 0, {}},
        {"GET",
         "/clip/real.mp4",
         {},
         200,
         "real.mp4",
         0,
         fs::file_size(folder_.clips() / "real.mp4"),
         {}},
        {"GET", "/clip/real.mp4", "bytes=1000-1999", 206, "real.mp4", 1000, 1000,
         "bytes 1000-1999/" + std::to_string(fs::file_size(folder_.clips() / "real.mp4"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " " + c.path + " " + c.range.value_or("(no range)"));
        const MediaResponse answer = folder_.get(c.path, c.range, c.method);
        EXPECT_EQ(answer.status, c.status);
        // content-length always equals the served length, and content-range shows the inclusive
        // last byte.
        EXPECT_EQ(answer.headers, clip_headers(c.length, c.content_range));
        ASSERT_EQ(answer.body.size(), c.length);
        // A failing == here prints no bodies, which for the 16 MiB rows would be large.
        EXPECT_TRUE(text(answer) == slice(folder_.clips() / c.file, c.first, c.length));
    }
}

// Rows with no clip bytes: preflights, unsatisfiable ranges and errors.
TEST_F(ServeMedia, AnswersTextAndEmptyRows) {
    struct Case {
        std::string method;
        std::string path;
        std::optional<std::string> range;
        int status;
        std::string body;
        MediaHeaders headers;
    };
    // OPTIONS gets this list on any path, even one that does not decode, with status 204 and no
    // body.
    const MediaHeaders preflight{{"access-control-allow-origin", std::string(origin)},
                                 {"x-content-type-options", "nosniff"},
                                 {"access-control-allow-headers", "range"},
                                 {"access-control-allow-methods", "GET, HEAD, OPTIONS"}};
    const auto unsatisfiable = [](std::string size) {
        return MediaHeaders{{"content-range", "bytes */" + size},
                            {"access-control-allow-origin", std::string(origin)},
                            {"x-content-type-options", "nosniff"}};
    };
    // Decoding failures give 400 and everything else gives 404. Path prefixes are case-sensitive,
    // and /clip needs its slash. Any /thumb/ name that is not a stored key gives no thumbnail
    // rather than unknown path.
    const Case cases[] = {
        {"OPTIONS", "/clip/k1.mp4", {}, 204, "", preflight},
        {"OPTIONS", "/elsewhere", {}, 204, "", preflight},
        {"OPTIONS", "/clip/%zz", {}, 204, "", preflight},
        {"GET", "/clip/k1.mp4", "bytes=-0", 416, "", unsatisfiable("1000")},
        {"GET", "/clip/k1.mp4", "bytes=1000-", 416, "", unsatisfiable("1000")},
        {"GET", "/clip/k1.mp4", "bytes=200-100", 416, "", unsatisfiable("1000")},
        {"GET", "/clip/k1.mp4", "bytes=x-", 416, "", unsatisfiable("1000")},
        {"GET", "/clip/k1.mp4", "bytes=-", 416, "", unsatisfiable("1000")},
        {"GET", "/clip/empty.mp4", "bytes=0-", 416, "", unsatisfiable("0")},
        {"GET", "/clip/", {}, 404, "not a clip: ", text_headers},
        {"GET", "/clip/x%4", {}, 400, "bad escape", text_headers},
        {"GET", "/clip/%C3.mp4", {}, 400, "bad UTF-8", text_headers},
        {"GET", "/clip/none.mp4", {}, 404, "clip not found: none.mp4", text_headers},
        {"GET", "/Clip/k1.mp4", {}, 404, "unknown path", text_headers},
        {"GET", "/thumb", {}, 404, "unknown path", text_headers},
        {"GET", "/clip", {}, 404, "unknown path", text_headers},
        {"GET", "/cli", {}, 404, "unknown path", text_headers},
        {"GET", "", {}, 404, "unknown path", text_headers},
        {"GET", "/", {}, 404, "unknown path", text_headers},
        {"GET", "/thumb/0123456789abcdeg", {}, 404, "no thumbnail", text_headers},
        {"GET", "/thumb/0123456789abcdef", {}, 404, "no thumbnail", text_headers},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " " + c.path + " " + c.range.value_or("(no range)"));
        const MediaResponse answer = folder_.get(c.path, c.range, c.method);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.headers, c.headers);
        EXPECT_EQ(text(answer), c.body);
    }
}

// uri_path drops the scheme and host, keeps escapes as sent, and stops at whichever of ? or #
// comes first. A URI with no path, or an empty one, gives /.
TEST(UriPath, KeepsThePathUpToTheQueryUndecoded) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"nurvo://localhost/clip/a%20b.mp4?t=1#x", "/clip/a%20b.mp4"},
        {"http://nurvo.localhost/thumb/k.jpg#f", "/thumb/k.jpg"},
        {"nurvo://localhost", "/"},
        {"nurvo://localhost?x", "/"},
        {"/token/clip/a.mp4?x", "/token/clip/a.mp4"},
        {"/clip/a.mp4#x?y", "/clip/a.mp4"},
        {"", "/"},
    };
    for (const auto& [uri, path] : cases) {
        EXPECT_EQ(uri_path(uri), path) << uri;
    }
}

TEST_F(ServeMedia, ServesThumbnailsOnlyUnderTheirKeys) {
    // A key is 16 lowercase hex characters, and the file lives as key.jpg under thumbs. Both
    // /thumb/key and /thumb/key.jpg find it.
    const std::string key = "00ff00ff00ff00ff";
    // A JPEG with markup after it is still a JPEG to the page: nosniff keeps it one.
    const std::string jpeg = "\xFF\xD8\xFF\xE0<html><script>alert(1)</script></html>";
    testing::write_file(folder_.clips() / "thumbs" / (key + ".jpg"), jpeg);
    // Decoys: a temporary file, a file with a non-key name both in thumbs and in the root, and a
    // directory carrying a valid key name; none of them may be served.
    testing::write_file(folder_.clips() / "thumbs" / (key + ".jpg.tmp"), jpeg);
    testing::write_file(folder_.clips() / "thumbs" / "x", jpeg);
    testing::write_file(folder_.root() / "x", jpeg);
    fs::create_directories(folder_.clips() / "thumbs" / "1111111111111111.jpg");
    // Thumbnails carry no content-length. Instead of the clips' no-cache they carry an immutable
    // max-age of 31,536,000 seconds, which is 365 days.
    const MediaHeaders thumb_headers{{"content-type", "image/jpeg"},
                                     {"cache-control", "max-age=31536000, immutable"},
                                     {"access-control-allow-origin", std::string(origin)},
                                     {"x-content-type-options", "nosniff"}};
    for (const std::string& path :
         std::vector<std::string>{"/thumb/" + key, "/thumb/" + key + ".jpg"}) {
        SCOPED_TRACE(path);
        const MediaResponse answer = folder_.get(path);
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.headers, thumb_headers);
        EXPECT_EQ(text(answer), jpeg);
    }
    // Refused: traversal both raw and escaped, keys one character short, one too long or not hex,
    // the wrong extension case, the temporary suffix, the directory and an empty key.
    const std::string refused[] = {
        "/thumb/../x",
        "/thumb/%2E%2E%2Fx",
        "/thumb/%2E%2E%2F" + key + ".jpg",
        "/thumb/00ff00ff00ff00f",
        "/thumb/00ff00ff00ff00ff0",
        "/thumb/00ff00ff00ff00fg",
        "/thumb/" + key + ".JPG",
        "/thumb/" + key + ".jpg.tmp",
        "/thumb/1111111111111111.jpg",
        "/thumb/x",
        "/thumb/",
    };
    for (const std::string& path : refused) {
        SCOPED_TRACE(path);
        const MediaResponse answer = folder_.get(path);
        EXPECT_EQ(answer.status, 404);
        EXPECT_EQ(answer.headers, text_headers);
        EXPECT_EQ(text(answer), "no thumbnail");
    }
    // thumb_path records only the paths it returned, so this checks that every thumbnail path
    // produced lies directly inside thumbs.
    for (const fs::path& path : folder_.opened()) {
        EXPECT_EQ(path.parent_path(), folder_.clips() / "thumbs") << path;
    }
}

// Raw paths as a page or a hostile peer could send them: none reaches a file outside the clips
// folder, and nothing that is not a regular file is read.
TEST_F(ServeMedia, KeepsClipIdsInsideTheClipsFolder) {
    // A hidden name, a wrong extension, and a directory named like a clip.
    testing::write_file(folder_.clips() / ".h.mp4", "hidden");
    testing::write_file(folder_.clips() / "s.txt", "text");
    fs::create_directories(folder_.clips() / "d.mp4");
    // 251 a's plus .mp4 make 255 characters, and that id is served at the end of the test. 252 a's
    // make 256 characters and are refused as not a clip.
    const std::string long_name = std::string(252, 'a') + ".mp4";
    testing::write_file(folder_.clips() / std::string(251, 'a').append(".mp4"), "longest");
    struct Case {
        std::string path;
        std::string body;
    };
    // Every row is decoded first, so escaped and raw traversal share one message. Backslash,
    // drive, colon, absolute, NUL, trailing-dot and hidden names are refused as not a clip. d.mp4
    // passes the name rule and fails as not found.
    std::vector<Case> cases = {
        {"/clip/../s.mp4", "not a clip: ../s.mp4"},
        {"/clip/..%2Fs.mp4", "not a clip: ../s.mp4"},
        {"/clip/%2E%2E%2Fs.mp4", "not a clip: ../s.mp4"},
        {"/clip/..%5Cs.mp4", "not a clip: ..\\s.mp4"},
        {"/clip/C%3A%5Cs.mp4", "not a clip: C:\\s.mp4"},
        {"/clip/a.mp4%3Aads", "not a clip: a.mp4:ads"},
        {"/clip/%2Fetc%2Fs.mp4", "not a clip: /etc/s.mp4"},
        {"/clip/.h.mp4", "not a clip: .h.mp4"},
        {"/clip/a%00b.mp4", std::string("not a clip: a\0b.mp4", 19)},
        {"/clip/", "not a clip: "},
        {"/clip/s.txt", "not a clip: s.txt"},
        {"/clip/s.mp4.", "not a clip: s.mp4."},
        {"/clip/" + long_name, "not a clip: " + long_name},
        {"/clip/d.mp4", "clip not found: d.mp4"},
    };
#ifdef _WIN32
    // Reserved device names on Windows pass the name rule and are reported as not found.
    cases.push_back({"/clip/NUL.mp4", "clip not found: NUL.mp4"});
    cases.push_back({"/clip/com1.MP4", "clip not found: com1.MP4"});
#else
    // A FIFO with a clip name is not a regular file and is reported as not found.
    ASSERT_EQ(::mkfifo((folder_.clips() / "f.mp4").c_str(), 0600), 0);
    cases.push_back({"/clip/f.mp4", "clip not found: f.mp4"});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const MediaResponse answer = folder_.get(c.path);
        EXPECT_EQ(answer.status, 404);
        EXPECT_EQ(answer.headers, text_headers);
        EXPECT_EQ(text(answer), c.body);
    }
    // No row reached the opener, not even d.mp4 or the FIFO, so the not-found answers are decided
    // before any open.
    EXPECT_EQ(folder_.opened(), std::vector<fs::path>{});
    // The longest id allowed is served: the rule does not cut real names short.
    EXPECT_EQ(folder_.get("/clip/" + std::string(251, 'a') + ".mp4").status, 200);
}

TEST_F(ServeMedia, TellsLetterCasesApartWhereTheFileSystemDoes) {
    testing::write_file(folder_.clips() / "x.mp4", "lower");
    // Whether the file system folds case is probed by looking for the upper-case spelling of the
    // file just written.
    const bool case_sensitive = !fs::exists(folder_.clips() / "X.MP4");
    if (!case_sensitive) {
        EXPECT_EQ(text(folder_.get("/clip/X.MP4")), "lower");  // one file under two spellings
        return;
    }
    // Where case counts, X.MP4 is a name of its own: missing at first, then served apart from
    // x.mp4.
    EXPECT_EQ(text(folder_.get("/clip/X.MP4")), "clip not found: X.MP4");
    testing::write_file(folder_.clips() / "X.MP4", "upper");
    EXPECT_EQ(text(folder_.get("/clip/X.MP4")), "upper");
    EXPECT_EQ(text(folder_.get("/clip/x.mp4")), "lower");
}

TEST_F(ServeMedia, ServesAClipStillOpenForWriting) {
    // A recording that is still being written: its writer keeps its handle.
    std::ofstream writer(folder_.clips() / "growing.mp4", std::ios::binary);
    writer << pattern(100, 5);
    writer.flush();
    // A range read works while the writer still holds its handle.
    const MediaResponse answer = folder_.get("/clip/growing.mp4", "bytes=10-19");
    EXPECT_EQ(answer.status, 206);
    EXPECT_EQ(text(answer), pattern(100, 5).substr(10, 10));
    writer << "more";
    writer.flush();
    // After four more bytes the whole answer is 104 bytes, so the size is read anew on each
    // request.
    EXPECT_EQ(folder_.get("/clip/growing.mp4").body.size(), 104U);
}

// A reader whose size cannot be read.
class SizelessReader final : public ClipReader {
  public:
    // Fails size() with its own message, which the server must pass on as a 500.
    Result<std::uint64_t> size() override { return fail("the size is gone"); }
    Result<void> read_at(std::uint64_t, std::span<std::uint8_t>) override {
        return fail("not reached");
    }
};

// The file is cut to 10 bytes as soon as its size has been read.
class ShrinkingReader final : public ClipReader {
  public:
    // Wraps a real reader and cuts the file on disk right after reporting its size. The size used
    // for the range is therefore larger than what can then be read.
    ShrinkingReader(fs::path path, std::unique_ptr<ClipReader> file)
        : path_(std::move(path)), file_(std::move(file)) {}
    Result<std::uint64_t> size() override {
        auto size = file_->size();
        fs::resize_file(path_, 10);
        return size;
    }
    Result<void> read_at(std::uint64_t offset, std::span<std::uint8_t> bytes) override {
        return file_->read_at(offset, bytes);
    }

  private:
    fs::path path_;
    std::unique_ptr<ClipReader> file_;
};

// Each part swaps only open_clip in a copy of the folder's lookup, so the id checks and the path
// lookup still run as usual.
TEST_F(ServeMedia, ReportsFilesThatChangeAfterTheLookup) {
    MediaLookup lookup = folder_.lookup;
    // The size cannot be read: a failure, never an empty clip.
    lookup.open_clip = [](const fs::path&) -> Result<std::unique_ptr<ClipReader>> {
        return std::make_unique<SizelessReader>();
    };
    MediaResponse answer = serve_media(lookup, {"GET", "/clip/k1.mp4", {}}, origin);
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.headers, text_headers);
    EXPECT_EQ(text(answer), "the size is gone");

    // Cut short once its size was read: the read finds the end early.
    lookup.open_clip = [](const fs::path& path) -> Result<std::unique_ptr<ClipReader>> {
        auto reader = open_clip_file(path);
        if (!reader) {
            return reader;
        }
        return std::make_unique<ShrinkingReader>(path, std::move(*reader));
    };
    // k1.mp4 reports 1,000 bytes, so bytes=0-99 is accepted; then only 10 bytes remain, the read
    // ends early and the answer is 500.
    answer = serve_media(lookup, {"GET", "/clip/k1.mp4", "bytes=0-99"}, origin);
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.headers, text_headers);
    EXPECT_EQ(text(answer), "unexpected end of file");

    // Deleted between the lookup and the open: the system's words.
    lookup.open_clip = [](const fs::path& path) {
        fs::remove(path);
        return open_clip_file(path);
    };
    answer = serve_media(lookup, {"GET", "/clip/a%20b.mp4", {}}, origin);
    // Still 404, but the text is not the lookup's clip not found message.
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(answer.headers, text_headers);
    EXPECT_FALSE(text(answer).empty());
    EXPECT_EQ(text(answer).find("clip not found"), std::string::npos) << text(answer);

    // A folder put in its place: not a clip file.
    lookup.open_clip = [](const fs::path& path) {
        fs::remove(path);
        fs::create_directories(path);
        return open_clip_file(path);
    };
    answer = serve_media(lookup, {"GET", "/clip/ten.mp4", {}}, origin);
    // Replaced by a directory after the lookup, the clip is refused by the opener with the same
    // text as a missing clip.
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(text(answer), "clip not found: ten.mp4");
}

}  // namespace
}  // namespace nurvo::media_serving
