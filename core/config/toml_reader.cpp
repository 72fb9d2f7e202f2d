// The settings file's reader, on toml++ (kept to this one source: the header-only library is
// heavy to compile). toml++ does the syntax, refuses repeated keys and integers beyond 64 bits;
// everything about the record's shape, types and ranges is checked here. Keys are read in the
// record's key order, so the first failure reported is that of the earliest key in that order.

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include <fmt/format.h>

// toml++ asserts, in builds without NDEBUG, that a table header's name starts with a key
// character, which a hand-edited file need not do ("[/overlay]"); without the assertion the
// parser reports such a header as an error, as this reader must in every build.
#define TOML_ASSERT(expression) static_assert(true)
#include <toml++/toml.h>

#include "core/config/config.h"
#include "core/config/members.h"

// Returns the error of a failed Result<...> from the enclosing function.
#define NURVO_TRY(expression)                                      \
    do {                                                           \
        if (auto try_result_ = (expression); !try_result_) {       \
            return tl::unexpected(std::move(try_result_.error())); \
        }                                                          \
    } while (false)

namespace nurvo::config {
namespace {

constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";

// How a value is named in a type error: "string \"x\"", "integer `5`", "table", ...
std::string describe(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::string:
            return fmt::format("string \"{}\"", node.as_string()->get());
        case toml::node_type::integer:
            return fmt::format("integer `{}`", node.as_integer()->get());
        case toml::node_type::floating_point:
            return "floating point number";
        case toml::node_type::boolean:
            return fmt::format("boolean `{}`", node.as_boolean()->get());
        case toml::node_type::table:
            return "table";
        case toml::node_type::array:
            return "array";
        case toml::node_type::date:
            return "date";
        case toml::node_type::time:
            return "time";
        case toml::node_type::date_time:
            return "date-time";
        case toml::node_type::none:
            break;
    }
    return "nothing";
}

Error error_at(const toml::node& node, std::string_view path, std::string_view message) {
    const toml::source_position begin = node.source().begin;
    if (path.empty()) {
        return Error{fmt::format("{} at line {} column {}", message, begin.line, begin.column)};
    }
    return Error{fmt::format("{} for key `{}` at line {} column {}", message, path, begin.line,
                             begin.column)};
}

tl::unexpected<Error> wrong_type(const toml::node& node, std::string_view path,
                                 std::string_view expected) {
    return fail(error_at(node, path,
                         fmt::format("invalid type: {}, expected {}", describe(node), expected)));
}

tl::unexpected<Error> missing(const toml::node& container, std::string_view path,
                              std::string_view field) {
    return fail(error_at(container, path, fmt::format("missing field `{}`", field)));
}

std::string join(std::string_view path, std::string_view key) {
    return path.empty() ? std::string(key) : fmt::format("{}.{}", path, key);
}

Result<void> read(const toml::node& node, std::string_view path, bool& out) {
    if (const auto* value = node.as_boolean()) {
        out = value->get();
        return {};
    }
    return wrong_type(node, path, "a boolean");
}

Result<void> read(const toml::node& node, std::string_view path, std::uint32_t& out) {
    const auto* value = node.as_integer();
    if (value == nullptr) {
        return wrong_type(node, path, "an unsigned 32-bit number");
    }
    const std::int64_t number = value->get();
    if (number < 0 || number > std::numeric_limits<std::uint32_t>::max()) {
        return fail(
            error_at(node, path,
                     fmt::format("invalid value: integer `{}`, expected an unsigned 32-bit number",
                                 number)));
    }
    out = static_cast<std::uint32_t>(number);
    return {};
}

Result<void> read_text(const toml::node& node, std::string_view path, std::string& out,
                       std::string_view expected) {
    if (const auto* value = node.as_string()) {
        out = value->get();
        return {};
    }
    return wrong_type(node, path, expected);
}

Result<void> read(const toml::node& node, std::string_view path, std::string& out) {
    return read_text(node, path, out, "a string");
}

// An absent option is an absent key; a present one is read as a text, even when empty.
Result<void> read(const toml::node& node, std::string_view path, std::optional<std::string>& out) {
    std::string text;
    NURVO_TRY(read_text(node, path, text, "a string"));
    out = std::move(text);
    return {};
}

std::string expected_list(const EnumTexts& names) {
    std::string list;
    for (std::size_t i = 0; i < names.expected.size(); ++i) {
        list += fmt::format("{}`{}`", i == 0 ? "" : ", ", names.expected[i]);
    }
    return list;
}

Result<std::uint8_t> match(const toml::node& node, std::string_view path, const EnumTexts& names,
                           std::string_view text) {
    if (std::optional<std::uint8_t> index = names.match(text)) {
        return *index;
    }
    return fail(error_at(
        node, path,
        fmt::format("unknown variant `{}`, expected one of {}", text, expected_list(names))));
}

// An enumeration value: its text, or a table of exactly one key, the text, holding an empty
// table or array.
Result<std::uint8_t> read_enum(const toml::node& node, std::string_view path,
                               const EnumTexts& names) {
    if (const auto* text = node.as_string()) {
        return match(node, path, names, text->get());
    }
    if (const auto* table = node.as_table()) {
        if (table->size() != 1) {
            return fail(error_at(node, path,
                                 fmt::format("invalid length {}, expected a table of exactly one "
                                             "key",
                                             table->size())));
        }
        auto entry = *table->begin();  // a proxy holding references into the table
        const toml::node& content = entry.second;
        const std::string_view key = entry.first.str();
        const bool empty = (content.is_table() && content.as_table()->empty()) ||
                           (content.is_array() && content.as_array()->empty());
        if (!empty) {
            return wrong_type(content, join(path, key), "an empty table or array");
        }
        return match(node, path, names, key);
    }
    return wrong_type(node, path, "a string or a table");
}

template <SettingsEnum E>
Result<void> read(const toml::node& node, std::string_view path, E& out) {
    Result<std::uint8_t> index = read_enum(node, path, enum_texts<E>);
    NURVO_TRY(index);
    out = static_cast<E>(*index);
    return {};
}

// The number of a Cleanup, read by its mode; "never" takes none.
Result<void> read_cleanup_value(const toml::node& node, std::string_view path, Cleanup& out) {
    if (out.mode == CleanupMode::never) {
        return wrong_type(node, path, "unit variant Cleanup::Never");
    }
    return read(node, path, out.value);
}

Result<void> read(const toml::node& node, std::string_view path, Cleanup& out) {
    Cleanup cleanup;
    if (const auto* table = node.as_table()) {
        const toml::node* mode = table->get(cleanup_mode_key);
        const toml::node* value = table->get(cleanup_value_key);
        if (mode == nullptr) {
            return missing(node, path, cleanup_mode_key);
        }
        NURVO_TRY(read(*mode, join(path, cleanup_mode_key), cleanup.mode));
        if (value != nullptr) {
            NURVO_TRY(read_cleanup_value(*value, join(path, cleanup_value_key), cleanup));
        } else if (cleanup.mode != CleanupMode::never) {
            return missing(node, path, cleanup_value_key);
        }
        out = cleanup;
        return {};
    }
    if (const auto* array = node.as_array()) {
        // Exactly the mode and the value; later elements are ignored.
        if (array->size() < 2) {
            return fail(error_at(node, path,
                                 fmt::format("invalid length {}, expected adjacently tagged enum "
                                             "Cleanup",
                                             array->size())));
        }
        const toml::node& mode = *array->get(0);
        const auto* mode_text = mode.as_string();
        if (mode_text == nullptr) {
            return wrong_type(mode, join(path, "0"), "variant identifier");
        }
        Result<std::uint8_t> index =
            match(mode, join(path, "0"), enum_texts<CleanupMode>, mode_text->get());
        NURVO_TRY(index);
        cleanup.mode = static_cast<CleanupMode>(*index);
        NURVO_TRY(read_cleanup_value(*array->get(1), join(path, "1"), cleanup));
        out = cleanup;
        return {};
    }
    if (node.is_date() || node.is_time() || node.is_date_time()) {
        return missing(node, path, cleanup_mode_key);
    }
    return wrong_type(node, path, "adjacently tagged enum Cleanup");
}

// A section or a custom game, defined below.
template <Listed Record>
Result<void> read(const toml::node& node, std::string_view path, Record& out);

template <class T>
Result<void> read(const toml::node& node, std::string_view path, std::vector<T>& out) {
    const auto* array = node.as_array();
    if (array == nullptr) {
        return wrong_type(node, path, "an array");
    }
    std::vector<T> items(array->size());
    for (std::size_t i = 0; i < array->size(); ++i) {
        NURVO_TRY(read(*array->get(i), fmt::format("{}[{}]", path, i), items[i]));
    }
    out = std::move(items);
    return {};
}

// The name, size and required members of a record's member list.
class Shape {
  public:
    void name(std::string_view text) noexcept { name_ = text; }
    template <class T, class Codec = json::Plain>
    void operator()(std::string_view, T&, json::Absence absence = json::keep, Codec = {}) {
        ++count_;
        if (absence == json::required) {
            needed_ = count_;
        }
    }

    std::string_view name() const noexcept { return name_; }
    std::size_t count() const noexcept { return count_; }
    // The array elements that the required members need.
    std::size_t needed() const noexcept { return needed_; }

  private:
    std::string_view name_;
    std::size_t count_ = 0;
    std::size_t needed_ = 0;
};

// Reads a record's members from a table by key, or from an array by position, in list order;
// the first failure stops the reading. An absent member keeps its value.
class MemberReader {
  public:
    MemberReader(const toml::node& node, std::string_view path) : node_(node), path_(path) {}

    void name(std::string_view) noexcept {}

    template <class T, class Codec = json::Plain>
    void operator()(std::string_view key, T& member, json::Absence absence = json::keep,
                    Codec = {}) {
        const std::size_t index = index_++;
        if (!result_) {
            return;
        }
        const toml::node* value = nullptr;
        if (const auto* table = node_.as_table()) {
            value = table->get(key);
        } else if (const auto* array = node_.as_array(); index < array->size()) {
            value = array->get(index);
        }
        if (value == nullptr) {
            if (absence == json::required && missing_.empty()) {
                missing_ = key;
            }
            return;
        }
        if constexpr (std::same_as<Codec, PathText>) {
            result_ = read_path(*value, join(path_, key), member);
        } else {
            result_ = read(*value, join(path_, key), member);
        }
    }

    // The first failure; else the first required member that was absent.
    Result<void> finish() {
        if (!result_ || missing_.empty()) {
            return std::move(result_);
        }
        return missing(node_, path_, missing_);
    }

  private:
    static Result<void> read_path(const toml::node& node, std::string_view path,
                                  std::optional<std::string>& out) {
        std::string text;
        NURVO_TRY(read_text(node, path, text, "a path"));
        out = std::move(text);
        return {};
    }

    const toml::node& node_;
    std::string_view path_;
    std::size_t index_ = 0;
    std::string_view missing_;
    Result<void> result_;
};

// A record (a section or a custom game): a table of its keys, or an array of its values in key
// order, which must then hold the required ones.
template <Listed Record>
Result<void> read(const toml::node& node, std::string_view path, Record& out) {
    Shape shape;
    visit(shape, out);
    if (!node.is_table() && !node.is_array()) {
        return wrong_type(node, path, shape.name());
    }
    if (const auto* array = node.as_array(); array != nullptr && array->size() < shape.needed()) {
        return fail(error_at(node, path,
                             fmt::format("invalid length {}, expected {} with {} elements",
                                         array->size(), shape.name(), shape.count())));
    }
    MemberReader reader(node, path);
    visit(reader, out);
    return reader.finish();
}

}  // namespace

Result<Config> Config::from_toml(std::string_view text) {
    if (text.starts_with(utf8_bom)) {
        text.remove_prefix(utf8_bom.size());
    }
    toml::parse_result parsed = toml::parse(text);
    if (!parsed) {
        const toml::source_position begin = parsed.error().source().begin;
        return fail(fmt::format("{} at line {} column {}", parsed.error().description(), begin.line,
                                begin.column));
    }
    const toml::table& root = parsed.table();

    Config config;
    config.version = 1;  // a file from before the field existed
    NURVO_TRY(read(root, "", config));
    return config;
}

}  // namespace nurvo::config
