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
    // Whether `text` is its own key's text, so a lookup needs no key made: valid UTF-8 and, by
    // the Linux rules, an absolute path without doubled or trailing "/" or "." parts.
    static bool is_own_key(std::string_view text, PathRules rules = native_rules());

    bool operator==(const PathKey& other) const noexcept {
        return hash_ == other.hash_ && text_ == other.text_;
    }
    const std::string& text() const noexcept { return text_; }
    // The text's hash, made once: equal keys have equal texts, so it agrees with equality.
    std::size_t hash() const noexcept { return hash_; }

  private:
    explicit PathKey(std::string text)
        : text_(std::move(text)), hash_(std::hash<std::string>{}(text_)) {}
    std::string text_;
    std::size_t hash_;
};

// The key's own hash: a set that does not keep hashes (as the standard sets do for a hash they
// take as cheap) then never hashes a whole text again while it walks a bucket. A key's text
// (std::string_view) hashes as its key does, for lookups without a key.
struct PathKeyHash {
    using is_transparent = void;  // NOLINT(readability-identifier-naming): the standard's name
    std::size_t operator()(const PathKey& key) const noexcept { return key.hash(); }
    std::size_t operator()(std::string_view key_text) const noexcept {
        return std::hash<std::string_view>{}(key_text);
    }
};

struct PathKeyEqual {
    using is_transparent = void;  // NOLINT(readability-identifier-naming): the standard's name
    bool operator()(const PathKey& a, const PathKey& b) const noexcept { return a == b; }
    bool operator()(const PathKey& a, std::string_view b) const noexcept { return a.text() == b; }
    bool operator()(std::string_view a, const PathKey& b) const noexcept { return a == b.text(); }
};

}  // namespace nurvo::grants
