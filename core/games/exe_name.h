#pragma once
// Executable names as game detection matches them. The settings validator stores keys made
// here, and detection computes the keys of running processes with the same function, so the two
// always agree.

#include <string>
#include <string_view>

namespace nurvo::games {

// The matching key: the file name after the last "\" or "/", trimmed of white space, with ASCII
// letters lower-cased. Empty for a path that ends in a separator.
std::string exe_key(std::string_view path);

// A display name: the file name without ".exe" or ".EXE", cut before the first "-Win64" and
// then before the first "-win64". Nothing is trimmed; the result may be empty.
std::string exe_stem(std::string_view path);

}  // namespace nurvo::games
