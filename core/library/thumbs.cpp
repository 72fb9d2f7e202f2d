/*
 * Stores, finds and prunes the JPEG pictures kept for clips in a "thumbs" folder. save_thumbnail
 * checks the bytes, looks up the clip and derives the key from the clip's size and last-write time
 * through thumb_key. It then writes a temporary file, renames it over the picture, and calls
 * prune_thumbs on the same folder. thumb_path maps a requested name back to an existing picture
 * file. prune_thumbs counts only names shaped like pictures, using the same 16-digit length and
 * ".jpg" extension.
 */
#include "core/library/thumbs.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "core/library/clip_id.h"
#include "core/library/fnv.h"
#include "core/os/file.h"
#include "core/os/file_info.h"

namespace nurvo::library {
namespace {

constexpr std::size_t key_digits = 16;
constexpr std::string_view jpg_extension = ".jpg";

// Accepts exactly 16 hexadecimal characters in either case; any other length, the empty string
// included, fails.
bool is_hex_digits(std::string_view text) noexcept {
    return text.size() == key_digits && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

// A picture name is exactly 20 characters: 16 hex digits and then a lowercase ".jpg".
// "ABCDEF0123456789.jpg" counts, while a ".JPG" or ".jpg.tmp" ending does not.
bool is_picture_name(std::string_view name) noexcept {
    return name.size() == key_digits + jpg_extension.size() && name.ends_with(jpg_extension) &&
           is_hex_digits(name.substr(0, key_digits));
}

// Accepts 3 to max_thumb_bytes bytes that begin FF D8 FF; nothing after the third byte is checked.
bool is_jpeg(std::span<const std::uint8_t> bytes) noexcept {
    return bytes.size() >= 3 && bytes.size() <= max_thumb_bytes && bytes[0] == 0xFF &&
           bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

}  // namespace

std::string thumb_key(std::uint64_t bytes, std::int64_t modified_ms) {
    // "{:016x}" zero-pads, so every key is 16 lowercase digits whatever the hash value.
    return fmt::format("{:016x}", FieldHash().add(bytes).add(modified_ms).value());
}

std::optional<std::filesystem::path> thumb_path(const std::filesystem::path& clips_folder,
                                                std::string_view requested) {
    std::string_view digits = requested;
    // Only a lowercase ".jpg" is stripped; an upper-case extension stays and makes the length
    // check fail.
    if (digits.ends_with(jpg_extension)) {
        digits.remove_suffix(jpg_extension.size());
    }
    if (!is_hex_digits(digits)) {
        return std::nullopt;
    }
    // The file name is rebuilt from the digits as requested, so upper-case digits name an
    // upper-case file.
    std::filesystem::path path = clips_folder / os::path_from_utf8(thumbs_folder_name) /
                                 os::path_from_utf8(fmt::format("{}{}", digits, jpg_extension));
    const auto info = os::metadata(path);
    // A failed metadata lookup, such as a missing file or dangling link, gives nothing, as does a
    // folder or an entry reported as a link.
    if (!info || info->type == os::FileType::directory || info->type == os::FileType::link) {
        return std::nullopt;
    }
    return path;
}

void prune_thumbs(const std::filesystem::path& thumbs_folder, std::size_t max_pictures) {
    // A missing or unreadable folder is not an error here.
    auto entries = os::list_directory(thumbs_folder);
    if (!entries) {
        return;
    }
    struct Picture {
        std::int64_t modified_ms = 0;
        std::filesystem::path path;
    };
    std::vector<Picture> pictures;
    for (const os::DirectoryEntry& entry : *entries) {
        // Temporary files and all other names are neither counted nor removed.
        if (is_picture_name(entry.name)) {
            pictures.push_back(
                {entry.info.modified_ms, thumbs_folder / os::path_from_utf8(entry.name)});
        }
    }
    if (pictures.size() <= max_pictures) {
        return;
    }
    // For example, 8 pictures with a limit of 5 give an excess of 3.
    const auto excess = static_cast<std::ptrdiff_t>(pictures.size() - max_pictures);
    // Only the first `excess` places are sorted, oldest first. Equal times are ordered by path, so
    // the same pictures are chosen on every run.
    std::partial_sort(pictures.begin(), pictures.begin() + excess, pictures.end(),
                      [](const Picture& a, const Picture& b) {
                          return a.modified_ms != b.modified_ms ? a.modified_ms < b.modified_ms
                                                                : a.path < b.path;
                      });
    for (auto it = pictures.begin(); it != pictures.begin() + excess; ++it) {
        (void)os::remove_file(it->path);  // a picture that stays is only a little waste
    }
}

Error thumbnail_error(const Error& io_error) {
    // The original error's kind is kept; only the message gains the prefix.
    return Error{fmt::format("cannot save the thumbnail: {}", io_error.message), io_error.kind};
}

Result<std::string> save_thumbnail(const std::filesystem::path& clips_folder, std::string_view id,
                                   std::span<const std::uint8_t> jpeg) {
    // Without a separate library folder, the pictures go in "thumbs" of the clips folder itself.
    return save_thumbnail(clips_folder, clips_folder, id, jpeg);
}

Result<std::string> save_thumbnail(const std::filesystem::path& clips_folder,
                                   const std::filesystem::path& library_folder, std::string_view id,
                                   std::span<const std::uint8_t> jpeg) {
    // Checked first, so bytes that fail touch no file and do not need the clip to exist.
    if (!is_jpeg(jpeg)) {
        return fail("not a JPEG thumbnail");
    }
    auto clip = clip_path(clips_folder, id);
    if (!clip) {
        return tl::unexpected(clip.error());
    }
    auto info = os::metadata(*clip);
    if (!info) {
        return tl::unexpected(info.error());
    }
    // A change in the clip's size or write time gives a new key, so its earlier picture is not
    // overwritten by this save.
    std::string key = thumb_key(info->size_bytes, info->modified_ms);
    const std::filesystem::path folder = library_folder / os::path_from_utf8(thumbs_folder_name);
    if (auto made = os::make_directories(folder); !made) {
        return tl::unexpected(made.error());
    }
    const std::filesystem::path picture = folder / os::path_from_utf8(key + ".jpg");
    // The temporary file sits in the same folder as the picture, which is replaced only by the
    // final rename, so a failed write leaves the existing picture as it was.
    const std::filesystem::path temporary = folder / os::path_from_utf8(key + ".jpg.tmp");
    auto file = os::OutputFile::create(temporary);
    if (!file) {
        return tl::unexpected(thumbnail_error(file.error()));
    }
    if (auto written = file->write_all(jpeg); !written) {
        return tl::unexpected(thumbnail_error(written.error()));
    }
    if (auto closed = file->close(); !closed) {
        return tl::unexpected(thumbnail_error(closed.error()));
    }
    // The same key always names the same picture, so replacing is what is wanted here.
    if (auto renamed = os::rename_replacing(temporary, picture); !renamed) {
        return tl::unexpected(thumbnail_error(renamed.error()));
    }
    // Each successful save prunes the folder against the default max_thumbs.
    prune_thumbs(folder);
    return key;
}

}  // namespace nurvo::library
