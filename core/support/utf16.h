#pragma once
// UTF-8 and UTF-16 as plain data, for texts that an interface measures in UTF-16 units.

#include <string>
#include <string_view>

namespace nurvo::utf16 {

// Ill-formed UTF-8 becomes U+FFFD; characters above U+FFFF become surrogate pairs.
std::u16string from_utf8(std::string_view text);

// Unpaired surrogates become U+FFFD.
std::string to_utf8(std::u16string_view text);

}  // namespace nurvo::utf16
