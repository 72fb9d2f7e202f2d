/*
 * Builds the library command's plain-text report. It starts with the scan figures for the clips
 * folder; lines for unreadable files, non-MP4 videos and scan errors appear only when there are
 * any. Then come the collection count and one aligned line for each of at most report_clip_lines
 * clips. File names are padded by counting Unicode scalar values through unicode::decode_at rather
 * than bytes, so names holding multi-byte UTF-8 characters line up with plain ASCII ones.
 */
#include "shell/cli/library_report.h"

#include <fmt/format.h>

#include "core/support/unicode.h"

namespace nurvo::cli {

namespace {

std::size_t scalar_count(std::string_view text) {
    std::size_t count = 0;
    // Steps forward by each decoded scalar's byte length: "é" takes two bytes in UTF-8 but counts
    // once, so "café" counts 4.
    for (std::size_t at = 0; at < text.size(); at += unicode::decode_at(text, at).length) {
        ++count;
    }
    return count;
}

// This is the width of the name column in scalars. Longer names are not cut, so they push the
// figures on their line to the right.
constexpr std::size_t file_name_width = 60;

}  // namespace

std::string pad_to_scalars(std::string_view text, std::size_t width) {
    std::string padded(text);
    const std::size_t count = scalar_count(text);
    // Names already at or over the width get no blanks.
    if (count < width) {
        padded.append(width - count, ' ');
    }
    return padded;
}

std::string library_report(const library::Listing& listing) {
    const library::ScanReport& scan = listing.scan;
    std::string text;
    auto out = std::back_inserter(text);
    fmt::format_to(out, "clips folder: {}\n", scan.dir);
    fmt::format_to(out, "  exists:     {}\n", scan.exists ? "yes" : "NO");
    if (scan.error) {
        fmt::format_to(out, "  ERROR:      {}\n", *scan.error);
    }
    fmt::format_to(out, "  entries:    {} (files and folders)\n", scan.entries);
    fmt::format_to(out, "  MP4 files:  {}\n", scan.mp4);
    fmt::format_to(out, "  listed:     {}\n", scan.listed);
    if (scan.unreadable != 0) {
        fmt::format_to(out, "  unreadable: {} ({})\n", scan.unreadable,
                       fmt::join(scan.unreadable_names, ", "));
    }
    if (scan.other_videos != 0) {
        fmt::format_to(out, "  not MP4 (not shown): {} ({})\n", scan.other_videos,
                       fmt::join(scan.other_video_names, ", "));
    }
    for (const std::string& error : scan.errors) {
        fmt::format_to(out, "  error: {}\n", error);
    }
    fmt::format_to(out, "  scan took:  {} ms ({} file(s) read)\n", scan.took_ms, scan.probed);
    fmt::format_to(out, "collections: {}\n\n", listing.collections.size());
    std::size_t shown = 0;
    for (const library::LibraryClip& clip : listing.clips) {
        // Stops after report_clip_lines clips; shown then holds how many lines were written.
        if (shown == report_clip_lines) {
            break;
        }
        ++shown;
        // Sizes are in decimal megabytes and durations in seconds, each with one decimal:
        // 12,345,678 bytes and 30,500 ms print as "   12.3 MB   30.5 s".
        fmt::format_to(out, "  {} {:>7.1f} MB {:>6.1f} s{}{}\n",
                       pad_to_scalars(clip.file_name, file_name_width),
                       static_cast<double>(clip.bytes) / 1'000'000.0,
                       static_cast<double>(clip.duration_ms) / 1000.0,
                       clip.readable ? "" : "  (unreadable)", clip.favorite ? "  *" : "");
    }
    // With 45 clips, 30 lines are shown and then "… and 15 more".
    if (listing.clips.size() > shown) {
        fmt::format_to(out, "  \u2026 and {} more\n", listing.clips.size() - shown);
    }
    return text;
}

}  // namespace nurvo::cli
