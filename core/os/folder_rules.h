#pragma once
// When two path texts (UTF-8) name the same folder, by the path rules of each system. Both rule
// sets are pure functions, so either can be checked anywhere; same_folder uses the one of the
// system it runs on.

#include <filesystem>
#include <string>
#include <string_view>

namespace nurvo::os::folder_rules {

// One text per path such that two paths have the same text exactly when the rules below find
// them equal: the kind and text of the prefix, whether there is a root, then the kept names.
// Hashing it hashes the prefix and each name in turn.
std::string windows_key(std::string_view path);
std::string posix_key(std::string_view path);
// Whether the system this runs on follows the Windows rules (else the POSIX ones).
constexpr bool native_is_windows() noexcept {
#ifdef _WIN32
    return true;
#else
    return false;
#endif
}

// Windows: a drive, UNC or verbatim prefix, a root and the named parts; "/" and "\" both
// separate; repeated and trailing separators and "." parts (but a leading one of a relative
// path) are dropped; names are compared byte for byte, the drive letter without case.
bool same_folder_windows(std::string_view a, std::string_view b);

// POSIX: only "/" separates ("\" belongs to a name); the same dropping and byte comparison.
bool same_folder_posix(std::string_view a, std::string_view b);

// By the rules of the system this runs on.
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace nurvo::os::folder_rules
