#pragma once
// Unicode lower-casing of UTF-8 text, as the Unicode Standard defines it for no language in
// particular: each scalar value by its full lower-case mapping (UnicodeData.txt and the
// unconditional rules of SpecialCasing.txt, so "İ" becomes two scalar values), and a capital
// sigma that ends a word becomes the final sigma "ς". Ill-formed UTF-8 comes out as U+FFFD.

#include <string>
#include <string_view>

namespace nurvo::unicode {

std::string to_lower(std::string_view text);

}  // namespace nurvo::unicode
