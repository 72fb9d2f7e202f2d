#pragma once
// The `library` command's text report of a listing.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/library/listing.h"

namespace nurvo::cli {

// How many clips the report shows.
inline constexpr std::size_t report_clip_lines = 30;

// `text` with blanks added on the right up to `width` Unicode scalar values; never cut. Wide
// characters count once, like any other.
std::string pad_to_scalars(std::string_view text, std::size_t width);

// The folder's scan report, the number of collections, an empty line, then one line for each
// of the first 30 clips and one for how many were left out.
std::string library_report(const library::Listing& listing);

}  // namespace nurvo::cli
