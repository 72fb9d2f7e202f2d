#pragma once
// UTF-8 and UTF-16 at the edge of Win32 calls.

#include <string>
#include <string_view>

namespace nurvo::os::win {

// Invalid UTF-8 becomes U+FFFD.
std::wstring widen(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view utf16);

}  // namespace nurvo::os::win
