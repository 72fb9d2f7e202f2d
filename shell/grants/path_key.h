#pragma once
// Path keys: the form in which paths are granted and looked up. A key is made from the path's
// UTF-8 text (what is not valid UTF-8 becomes U+FFFD) by the path rules of the system: on
// Windows "/" and "\" separate and the drive letter has no case; on Linux only "/" separates.
// Repeated and trailing separators and "." parts do not count; names compare byte for byte.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace nurvo::grants {

enum class PathRules : unsigned char { windows, posix };
// The rules of the system this runs on.
PathRules native_rules() noexcept;

class PathKey {
  public:
    static PathKey of(std::string_view text, PathRules rules = native_rules());
    static PathKey of(const std::string& text, PathRules rules = native_rules()) {
        return of(std::string_view(text), rules);
    }
    static PathKey of(const char* text, PathRules rules = native_rules()) {
        return of(std::string_view(text), rules);
    }
    static PathKey of(const std::filesystem::path& path, PathRules rules = native_rules());
    static PathKey windows(std::string_view text) { return of(text, PathRules::windows); }
    static PathKey posix(std::string_view text) { return of(text, PathRules::posix); }

    bool operator==(const PathKey&) const = default;
    // Equal keys have equal texts, so hashing the text agrees with equality.
    const std::string& text() const noexcept { return text_; }

  private:
    explicit PathKey(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

struct PathKeyHash {
    std::size_t operator()(const PathKey& key) const noexcept {
        return std::hash<std::string>{}(key.text());
    }
};

}  // namespace nurvo::grants
