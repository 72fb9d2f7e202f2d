#pragma once
// The picture cache of the library page: "thumbs" in the clips folder holds one JPEG per key,
// the key naming a clip file's size and last-write time, so a changed file gets a new key.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/support/result.h"

namespace nurvo::library {

inline constexpr std::string_view thumbs_folder_name = "thumbs";
inline constexpr std::size_t max_thumbs = 25'000;
inline constexpr std::size_t max_thumb_bytes = 1'048'576;

// 64-bit FNV-1a over the size's 8 little-endian bytes, 0xff, the time's 8 bytes, 0xff; as 16
// lowercase hexadecimal digits.
std::string thumb_key(std::uint64_t bytes, std::int64_t modified_ms);

// The existing picture for a requested name (16 hexadecimal digits in either case, optionally
// followed by ".jpg"), links followed; nothing for any other name, a folder or a link.
std::optional<std::filesystem::path> thumb_path(const std::filesystem::path& clips_folder,
                                                std::string_view requested);

// Deletes the oldest pictures (by last-write time, then path) beyond `max_pictures`. Other
// files and every failure are left alone.
void prune_thumbs(const std::filesystem::path& thumbs_folder,
                  std::size_t max_pictures = max_thumbs);

// "cannot save the thumbnail: {}".
Error thumbnail_error(const Error& io_error);

// Stores the JPEG `jpeg` as the picture of clip `id` in `clips_folder` and answers its key.
// The caller holds the library mutex and has checked the folder.
Result<std::string> save_thumbnail(const std::filesystem::path& clips_folder, std::string_view id,
                                   std::span<const std::uint8_t> jpeg);
// The same with the pictures in "thumbs" of `library_folder`, the library store's folder, which
// can differ from the clips folder in effect until the store follows it.
Result<std::string> save_thumbnail(const std::filesystem::path& clips_folder,
                                   const std::filesystem::path& library_folder, std::string_view id,
                                   std::span<const std::uint8_t> jpeg);

}  // namespace nurvo::library
