#pragma once
// File URIs as the trash's info files, text/uri-list and the file manager's D-Bus interface
// take them: every byte other than an unreserved character (A-Z a-z 0-9 - . _ ~) or "/" is
// written as %XX with upper-case digits, so spaces, "%" and non-ASCII bytes survive.

#include <string>
#include <string_view>

namespace nurvo::desktop {

std::string percent_encode_path(std::string_view path);

// "file://" followed by the encoded absolute path.
std::string file_uri(std::string_view absolute_path);

}  // namespace nurvo::desktop
