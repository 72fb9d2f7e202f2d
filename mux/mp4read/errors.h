#pragma once
// The reader's failure texts. All are invalid-data errors.

namespace nurvo::mp4read::errors {

inline constexpr const char* truncated_box = "truncated box";
inline constexpr const char* box_too_large = "box too large";
inline constexpr const char* no_moov = "no moov box";
inline constexpr const char* missing_mvhd = "missing mvhd";
inline constexpr const char* bad_mvhd = "bad mvhd";
inline constexpr const char* bad_trak = "bad trak";
inline constexpr const char* damaged_track = "unsupported or damaged track";

}  // namespace nurvo::mp4read::errors
