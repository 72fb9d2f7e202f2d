// The settings file's reader, on toml++ (kept to this one source: the header-only library is
// heavy to compile). toml++ does the syntax, refuses repeated keys and integers beyond 64 bits;
// everything about the record's shape, types and ranges is checked here. Keys are read in the
// record's key order, so the first failure reported is that of the earliest key in that order.

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "core/config/config.h"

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
        const toml::node* mode = table->get("mode");
        const toml::node* value = table->get("value");
        if (mode == nullptr) {
            return missing(node, path, "mode");
        }
        NURVO_TRY(read(*mode, join(path, "mode"), cleanup.mode));
        if (value != nullptr) {
            NURVO_TRY(read_cleanup_value(*value, join(path, "value"), cleanup));
        } else if (cleanup.mode != CleanupMode::never) {
            return missing(node, path, "value");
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
        return missing(node, path, "mode");
    }
    return wrong_type(node, path, "adjacently tagged enum Cleanup");
}

Result<void> read(const toml::node& node, std::string_view path, CustomGame& out) {
    CustomGame game;
    if (const auto* table = node.as_table()) {
        const toml::node* name = table->get("name");
        const toml::node* exe = table->get("exe");
        if (name != nullptr) {
            NURVO_TRY(read(*name, join(path, "name"), game.name));
        }
        if (exe != nullptr) {
            NURVO_TRY(read(*exe, join(path, "exe"), game.exe));
        }
        if (name == nullptr) {
            return missing(node, path, "name");
        }
        if (exe == nullptr) {
            return missing(node, path, "exe");
        }
        out = std::move(game);
        return {};
    }
    if (const auto* array = node.as_array()) {
        if (array->size() < 2) {
            return fail(error_at(node, path,
                                 fmt::format("invalid length {}, expected struct CustomGame with "
                                             "2 elements",
                                             array->size())));
        }
        NURVO_TRY(read(*array->get(0), join(path, "0"), game.name));
        NURVO_TRY(read(*array->get(1), join(path, "1"), game.exe));
        out = std::move(game);
        return {};
    }
    return wrong_type(node, path, "struct CustomGame");
}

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

// The clips folder is a path held as text; only its name in errors differs.
struct ClipsDir {
    std::optional<std::string>& path;
};

// The sections, read through Section::field below.
Result<void> read(const toml::node& node, std::string_view path, ClipsDir out);
Result<void> read(const toml::node& node, std::string_view path, GeneralConfig& out);
Result<void> read(const toml::node& node, std::string_view path, BufferConfig& out);
Result<void> read(const toml::node& node, std::string_view path, VideoConfig& out);
Result<void> read(const toml::node& node, std::string_view path, AudioConfig& out);
Result<void> read(const toml::node& node, std::string_view path, HotkeyConfig& out);
Result<void> read(const toml::node& node, std::string_view path, GamesConfig& out);
Result<void> read(const toml::node& node, std::string_view path, StorageConfig& out);
Result<void> read(const toml::node& node, std::string_view path, UpdateConfig& out);
Result<void> read(const toml::node& node, std::string_view path, DiscordConfig& out);
Result<void> read(const toml::node& node, std::string_view path, UiConfig& out);
Result<void> read(const toml::node& node, std::string_view path, OverlayConfig& out);

// A section: a table of its keys, or an array of its values in key order.
class Section {
  public:
    static Result<Section> open(const toml::node& node, std::string path,
                                std::string_view description) {
        if (!node.is_table() && !node.is_array()) {
            return wrong_type(node, path, description);
        }
        return Section(node, std::move(path));
    }

    // Reads the value of `key`, the `index`th in the array form; an absent one leaves `out`.
    template <class T>
    Result<void> field(std::size_t index, std::string_view key, T& out) const {
        const toml::node* value = nullptr;
        if (const auto* table = node_.as_table()) {
            value = table->get(key);
        } else if (const auto* array = node_.as_array(); index < array->size()) {
            value = array->get(index);
        }
        if (value == nullptr) {
            return {};
        }
        return read(*value, join(path_, key), out);
    }

  private:
    Section(const toml::node& node, std::string path) : node_(node), path_(std::move(path)) {}

    const toml::node& node_;
    std::string path_;
};

Result<void> read(const toml::node& node, std::string_view path, GeneralConfig& out) {
    auto s = Section::open(node, std::string(path), "struct GeneralConfig");
    NURVO_TRY(s);
    return s->field(0, "autostart", out.autostart);
}

Result<void> read(const toml::node& node, std::string_view path, BufferConfig& out) {
    auto s = Section::open(node, std::string(path), "struct BufferConfig");
    NURVO_TRY(s);
    NURVO_TRY(s->field(0, "enabled", out.enabled));
    NURVO_TRY(s->field(1, "always", out.always));
    NURVO_TRY(s->field(2, "seconds", out.seconds));
    NURVO_TRY(s->field(3, "keep_after_seconds", out.keep_after_seconds));
    NURVO_TRY(s->field(4, "location", out.location));
    return s->field(5, "max_ram_mib", out.max_ram_mib);
}

Result<void> read(const toml::node& node, std::string_view path, VideoConfig& out) {
    auto s = Section::open(node, std::string(path), "struct VideoConfig");
    NURVO_TRY(s);
    NURVO_TRY(s->field(0, "capture", out.capture));
    NURVO_TRY(s->field(1, "capture_backend", out.capture_backend));
    NURVO_TRY(s->field(2, "monitor", out.monitor));
    NURVO_TRY(s->field(3, "profile", out.profile));
    NURVO_TRY(s->field(4, "resolution", out.resolution));
    NURVO_TRY(s->field(5, "fps", out.fps));
    NURVO_TRY(s->field(6, "bitrate_kbps", out.bitrate_kbps));
    NURVO_TRY(s->field(7, "max_bitrate_kbps", out.max_bitrate_kbps));
    NURVO_TRY(s->field(8, "encoder", out.encoder));
    NURVO_TRY(s->field(9, "keyframe_interval_secs", out.keyframe_interval_secs));
    NURVO_TRY(s->field(10, "gpu_priority", out.gpu_priority));
    return s->field(11, "capture_rate", out.capture_rate);
}

Result<void> read(const toml::node& node, std::string_view path, AudioConfig& out) {
    auto s = Section::open(node, std::string(path), "struct AudioConfig");
    NURVO_TRY(s);
    NURVO_TRY(s->field(0, "system_audio", out.system_audio));
    NURVO_TRY(s->field(1, "game_audio_only", out.game_audio_only));
    NURVO_TRY(s->field(2, "microphone", out.microphone));
    NURVO_TRY(s->field(3, "microphone_device", out.microphone_device));
    NURVO_TRY(s->field(4, "separate_tracks", out.separate_tracks));
    NURVO_TRY(s->field(5, "bitrate_kbps", out.bitrate_kbps));
    NURVO_TRY(s->field(6, "system_volume", out.system_volume));
    return s->field(7, "microphone_volume", out.microphone_volume);
}

Result<void> read(const toml::node& node, std::string_view path, HotkeyConfig& out) {
    auto s = Section::open(node, std::string(path), "struct HotkeyConfig");
    NURVO_TRY(s);
    NURVO_TRY(s->field(0, "save_clip", out.save_clip));
    NURVO_TRY(s->field(1, "toggle_recording", out.toggle_recording));
    return s->field(2, "mark_moment", out.mark_moment);
}

Result<void> read(const toml::node& node, std::string_view path, GamesConfig& out) {
    auto s = Section::open(node, std::string(path), "struct GamesConfig");
    NURVO_TRY(s);
    NURVO_TRY(s->field(0, "auto_buffer_on_game", out.auto_buffer_on_game));
    NURVO_TRY(s->field(1, "detect_fullscreen", out.detect_fullscreen));
    NURVO_TRY(s->field(2, "custom", out.custom));
    NURVO_TRY(s->field(3, "disabled", out.disabled));
    return s->field(4, "stop_after_seconds", out.stop_after_seconds);
}

Result<void> read(const toml::node& node, std::string_view path, ClipsDir out) {
    std::string text;
    NURVO_TRY(read_text(node, path, text, "a path"));
    out.path = std::move(text);
    return {};
}

Result<void> read(const toml::node& node, std::string_view path, StorageConfig& out) {
    auto s = Section::open(node, std::string(path), "struct StorageConfig");
    NURVO_TRY(s);
    ClipsDir clips_dir{out.clips_dir};
    NURVO_TRY(s->field(0, "clips_dir", clips_dir));
    NURVO_TRY(s->field(1, "cleanup", out.cleanup));
    return s->field(2, "export_while_gaming", out.export_while_gaming);
}

Result<void> read(const toml::node& node, std::string_view path, UpdateConfig& out) {
    auto s = Section::open(node, std::string(path), "struct UpdateConfig");
    NURVO_TRY(s);
    return s->field(0, "auto", out.automatic);
}

Result<void> read(const toml::node& node, std::string_view path, DiscordConfig& out) {
    auto s = Section::open(node, std::string(path), "struct DiscordConfig");
    NURVO_TRY(s);
    return s->field(0, "presence", out.presence);
}

Result<void> read(const toml::node& node, std::string_view path, UiConfig& out) {
    auto s = Section::open(node, std::string(path), "struct UiConfig");
    NURVO_TRY(s);
    NURVO_TRY(s->field(0, "theme", out.theme));
    NURVO_TRY(s->field(1, "language", out.language));
    NURVO_TRY(s->field(2, "reduce_effects", out.reduce_effects));
    return s->field(3, "welcome_done", out.welcome_done);
}

Result<void> read(const toml::node& node, std::string_view path, OverlayConfig& out) {
    auto s = Section::open(node, std::string(path), "struct OverlayConfig");
    NURVO_TRY(s);
    NURVO_TRY(s->field(0, "enabled", out.enabled));
    NURVO_TRY(s->field(1, "sound", out.sound));
    return s->field(2, "corner", out.corner);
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
    auto s = Section::open(root, "", "struct Config");
    NURVO_TRY(s);
    NURVO_TRY(s->field(0, "version", config.version));
    NURVO_TRY(s->field(1, "general", config.general));
    NURVO_TRY(s->field(2, "buffer", config.buffer));
    NURVO_TRY(s->field(3, "video", config.video));
    NURVO_TRY(s->field(4, "audio", config.audio));
    NURVO_TRY(s->field(5, "hotkeys", config.hotkeys));
    NURVO_TRY(s->field(6, "games", config.games));
    NURVO_TRY(s->field(7, "storage", config.storage));
    NURVO_TRY(s->field(8, "updates", config.updates));
    NURVO_TRY(s->field(9, "discord", config.discord));
    NURVO_TRY(s->field(10, "ui", config.ui));
    NURVO_TRY(s->field(11, "overlay", config.overlay));
    return config;
}

}  // namespace nurvo::config
