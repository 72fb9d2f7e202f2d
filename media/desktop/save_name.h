#pragma once
// The suggested name of a save dialog, cleaned of what no file name may hold.

#include <string>
#include <string_view>

namespace nurvo::desktop {

// Each of " * / : < > ? \ | and every character below U+0021 becomes a space, then white space
// is trimmed from both ends (inner runs stay). Ill-formed UTF-8 passes through unchanged.
std::string clean_save_name(std::string_view name);

}  // namespace nurvo::desktop
