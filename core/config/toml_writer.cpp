// The settings file's writer: one fixed layout, written by hand so the order of tables and keys
// never depends on a library's formatter. Each table holds its plain keys in list order (an
// absent text left out, an empty list of tables as `[]`), then its tables and the entries of
// its lists of tables, in list order, each under its own header.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "core/config/config.h"
#include "core/config/members.h"
#include "core/support/utf8.h"

namespace nurvo::config {
namespace {

// Appends TOML text to a caller-owned string it holds by reference, so the string must outlive the
// writer; each value method writes one `key = value` line.
class TomlWriter {
  public:
    explicit TomlWriter(std::string& out) : out_(out) {}

    // Each header is preceded by a blank line and written unquoted, so every key in the dotted
    // path goes out as a bare key; `[[...]]` adds one entry to a list of tables.
    void table(std::string_view header) { out_ += fmt::format("\n[{}]\n", header); }
    void table_entry(std::string_view header) { out_ += fmt::format("\n[[{}]]\n", header); }

    void value(std::string_view key, bool flag) {
        line(key);
        out_ += flag ? "true" : "false";
        out_ += '\n';
    }
    void value(std::string_view key, std::uint32_t number) {
        line(key);
        out_ += std::to_string(number);
        out_ += '\n';
    }
    void text(std::string_view key, std::string_view value) {
        line(key);
        quoted(value);
        out_ += '\n';
    }
    template <SettingsEnum E>
    void text(std::string_view key, E value) {
        text(key, to_text(value));
    }
    // An absent text writes nothing at all, so the reader later finds no key and keeps its
    // default.
    void text(std::string_view key, const std::optional<std::string>& value) {
        if (value) {
            text(key, std::string_view(*value));
        }
    }
    // For example, {"a", "b"} is written as `key = ["a", "b"]`, and an empty vector as `key = []`.
    void value(std::string_view key, const std::vector<std::string>& values) {
        line(key);
        out_ += '[';
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i > 0) {
                out_ += ", ";
            }
            quoted(values[i]);
        }
        out_ += "]\n";
    }
    // An empty list of tables gets no `[[...]]` header, so this line is the only trace of it in
    // the file.
    void empty_list(std::string_view key) {
        line(key);
        out_ += "[]\n";
    }

  private:
    void line(std::string_view key) {
        out_ += key;
        out_ += " = ";
    }

    // A TOML basic string. Every control character and DEL is escaped: TOML refuses them raw.
    void quoted(std::string_view value) {
        out_ += '"';
        for (char c : value) {
            switch (c) {
                case '"':
                    out_ += "\\\"";
                    break;
                case '\\':
                    out_ += "\\\\";
                    break;
                case '\b':
                    out_ += "\\b";
                    break;
                case '\t':
                    out_ += "\\t";
                    break;
                case '\n':
                    out_ += "\\n";
                    break;
                case '\f':
                    out_ += "\\f";
                    break;
                case '\r':
                    out_ += "\\r";
                    break;
                default:
                    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                        out_ += fmt::format("\\u{:04X}", static_cast<unsigned>(c));
                    } else {
                        out_ += c;
                    }
            }
        }
        out_ += '"';
    }

    std::string& out_;
};

// The root path is empty, so join("", "game") gives "game" and join("a", "b") gives "a.b".
std::string join(std::string_view path, std::string_view key) {
    return path.empty() ? std::string(key) : fmt::format("{}.{}", path, key);
}

// Table marks what is written under its own header (a record or a Cleanup); TableList marks any
// range of such, written as a list of tables.
template <class T>
concept Table = Listed<T> || std::same_as<T, Cleanup>;

template <class T>
concept TableList = requires(const T& list) {
    requires Table<std::remove_cvref_t<decltype(*list.begin())>>;
};

template <Listed Record>
void write_table(TomlWriter& out, std::string_view path, const Record& record);

// In never mode the value key is left out, since the reader refuses a value for that mode.
void write_table(TomlWriter& out, std::string_view, const Cleanup& cleanup) {
    out.text(cleanup_mode_key, cleanup.mode);
    if (cleanup.mode != CleanupMode::never) {
        out.value(cleanup_value_key, cleanup.value);
    }
}

// A table's own keys.
class PlainKeys {
  public:
    explicit PlainKeys(TomlWriter& out) : out_(out) {}
    void name(std::string_view) noexcept {}
    template <class T, class Codec = json::Plain>
    void operator()(std::string_view key, const T& member, json::Absence = json::keep, Codec = {}) {
        // A non-empty list of tables is left to SubTables, and Table members are skipped here;
        // strings, enums and optional texts go through text(), and every other type, such as a
        // flag, a number or a list of strings, goes through value().
        if constexpr (TableList<T>) {
            if (member.empty()) {
                out_.empty_list(key);
            }
        } else if constexpr (std::is_same_v<T, std::string>) {
            out_.text(key, std::string_view(member));
        } else if constexpr (std::is_enum_v<T> || std::is_same_v<T, std::optional<std::string>>) {
            out_.text(key, member);
        } else if constexpr (!Table<T>) {
            out_.value(key, member);
        }
    }

  private:
    TomlWriter& out_;
};

// A table's tables and lists of tables, after its own keys.
class SubTables {
  public:
    SubTables(TomlWriter& out, std::string_view path) : out_(out), path_(path) {}
    void name(std::string_view) noexcept {}
    template <class T, class Codec = json::Plain>
    void operator()(std::string_view key, const T& member, json::Absence = json::keep, Codec = {}) {
        if constexpr (Table<T>) {
            const std::string path = join(path_, key);
            // The header names the full dotted path, and the nested table's own plain keys follow
            // it directly.
            out_.table(path);
            write_table(out_, path, member);
        } else if constexpr (TableList<T>) {
            const std::string path = join(path_, key);
            for (const auto& entry : member) {
                out_.table_entry(path);
                write_table(out_, path, entry);
            }
        }
    }

  private:
    TomlWriter& out_;
    std::string_view path_;
};

template <Listed Record>
void write_table(TomlWriter& out, std::string_view path, const Record& record) {
    // Two passes are needed: in TOML every key after a header belongs to that header's table, so
    // all plain keys must precede the first sub-table.
    PlainKeys plain(out);
    visit(plain, record);
    SubTables tables(out, path);
    visit(tables, record);
}

bool is_valid(const std::string& text) {
    return utf8::is_valid(text);
}

bool is_valid(const std::optional<std::string>& text) {
    return !text || utf8::is_valid(*text);
}

template <class T>
bool is_valid(const std::vector<T>& items);

template <Listed Record>
bool is_valid(const Record& record);

// Flags, numbers, enums and Cleanup hold no text; the string and record overloads above are chosen
// over this one when they match.
template <class T>
bool is_valid(const T&) {
    return true;  // no text inside
}

// A list is valid only if every item is, recursing into records through the overload declared
// above.
template <class T>
bool is_valid(const std::vector<T>& items) {
    return std::all_of(items.begin(), items.end(), [](const T& item) { return is_valid(item); });
}

// Finds the first text that is not valid UTF-8, in key order. A section's text is named by its
// key path; a text inside a list by the list's.
class InvalidText {
  public:
    explicit InvalidText(std::string_view path) : path_(path) {}

    void name(std::string_view) noexcept {}
    template <class T, class Codec = json::Plain>
    void operator()(std::string_view key, const T& member, json::Absence = json::keep, Codec = {}) {
        // Only the first invalid text in key order is kept; once one is found, later members are
        // skipped.
        if (found_) {
            return;
        }
        // A nested record is searched with its key appended to the path, and its finding, if any,
        // is carried up.
        if constexpr (Listed<T>) {
            InvalidText inner(join(path_, key));
            visit(inner, member);
            found_ = std::move(inner.found_);
            path_text_ = inner.path_text_;
        } else if (!is_valid(member)) {
            found_ = join(path_, key);
            path_text_ = std::same_as<Codec, PathText>;
        }
    }

    // The failure for the text found, if any.
    Result<void> result() const {
        if (!found_) {
            return {};
        }
        // A text read as a path is reported without its key.
        if (path_text_) {
            return fail("path contains invalid UTF-8 characters");
        }
        return fail(fmt::format("{} contains invalid UTF-8 characters", *found_));
    }

  private:
    std::string path_;
    std::optional<std::string> found_;
    bool path_text_ = false;
};

template <Listed Record>
bool is_valid(const Record& record) {
    // Any invalid text inside the record makes it invalid; the path found is dropped here.
    InvalidText inner("");
    visit(inner, record);
    return inner.result().has_value();
}

}  // namespace

// Validation runs over the whole config before anything is written, so on failure out is left
// untouched; on success the text is appended to whatever out already holds.
Result<void> Config::to_toml(std::string& out) const {
    InvalidText invalid("");
    visit(invalid, *this);
    if (auto valid = invalid.result(); !valid) {
        return valid;
    }
    TomlWriter writer(out);
    write_table(writer, "", *this);
    return {};
}

}  // namespace nurvo::config
