#include "core/library/state_json.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "core/json/errors.h"
#include "core/json/parse.h"
#include "core/json/record.h"
#include "core/json/writer.h"

namespace nurvo::library {
namespace {

using json::Absence;
using json::Field;
using json::Form;
using json::Value;

constexpr std::string_view kKindTexts[] = {"clip", "session", "other"};
constexpr json::VariantNames kKindNames{kKindTexts, kKindTexts, {}, 0};

Result<void> read_id_set(const Value& value, Form form, std::set<std::string>& out) {
    std::vector<std::string> ids;
    if (auto read = json::read(value, form, ids); !read) {
        return read;
    }
    out = std::set<std::string>(std::make_move_iterator(ids.begin()),
                                std::make_move_iterator(ids.end()));
    return {};
}

Result<void> read_entry(const Value& value, Form form, IndexEntry& out) {
    IndexEntry entry;
    const Field fields[] = {
        {"bytes", entry.bytes, Absence::required},
        {"modified_ms", entry.modified_ms, Absence::required},
        {"duration_ms", entry.duration_ms, Absence::required},
        {"width", entry.width, Absence::required},
        {"height", entry.height, Absence::required},
        {"fps", entry.fps, read_fps, Absence::required},
        {"audio_tracks", entry.audio_tracks, read_track_count, Absence::required},
        {"game", entry.game},
        {"kind", entry.kind, Absence::required},
        {"recorded", entry.recorded},
        {"readable", entry.readable},
    };
    if (auto read = json::read_record(value, form, "struct IndexEntry", fields); !read) {
        return read;
    }
    out = std::move(entry);
    return {};
}

// An object from clip id to T; an id given twice is an error like any repeated key.
template <class T, Result<void> (*ReadValue)(const Value&, Form, T&)>
Result<void> read_id_map(const Value& value, Form form, std::map<std::string, T>& out) {
    if (!value.is_object()) {
        return fail(json::invalid_type(value, "a map"));
    }
    out.clear();
    for (const json::Member& member : value.members()) {
        T item{};
        if (auto read = ReadValue(member.value, form, item); !read) {
            return read;
        }
        if (!out.emplace(member.key, std::move(item)).second) {
            return fail(json::duplicate_field(member.key, member.key_end));
        }
    }
    return {};
}

Result<void> read_times(const Value& value, Form form, std::vector<std::uint64_t>& out) {
    return json::read(value, form, out);
}

}  // namespace

Result<void> read(const Value& value, Form form, ClipKind& out) {
    auto index = json::read_unit_variant(value, form, kKindNames);
    if (!index) {
        return fail(std::move(index.error()));
    }
    out = static_cast<ClipKind>(*index);
    return {};
}

Result<void> read(const Value& value, Form form, Collection& out) {
    Collection collection;
    const Field fields[] = {
        {"id", collection.id, Absence::required},
        {"name", collection.name, Absence::required},
        {"clips", collection.clips, Absence::required},
        {"created", collection.created, Absence::required},
        {"updated", collection.updated, Absence::required},
    };
    if (auto result = json::read_record(value, form, "struct Collection", fields); !result) {
        return result;
    }
    out = std::move(collection);
    return {};
}

Result<void> read_fps(const Value& value, Form form, float& out) {
    double wide = 0.0;
    if (!json::read(value, form, wide)) {
        return fail(json::invalid_type(value, "f32"));
    }
    const auto narrow = static_cast<float>(wide);
    if (!std::isfinite(narrow)) {
        return fail(json::invalid_value(value, "a finite f32"));
    }
    out = narrow;
    return {};
}

Result<void> read_track_count(const Value& value, Form, std::uint8_t& out) {
    if (value.kind() == json::Kind::unsigned_integer) {
        if (value.as_unsigned() > std::numeric_limits<std::uint8_t>::max()) {
            return fail(json::invalid_value(value, "u8"));
        }
        out = static_cast<std::uint8_t>(value.as_unsigned());
        return {};
    }
    if (value.kind() == json::Kind::negative_integer) {
        return fail(json::invalid_value(value, "u8"));
    }
    return fail(json::invalid_type(value, "u8"));
}

namespace {

// `value` printed with `precision` digits after the point in scientific form (-1: the fewest
// digits that identify the float), read back as a double; nothing when that double does not
// round to `value` again.
std::optional<double> as_decimal(float value, int precision) {
    char text[32];
    const auto written = precision < 0 ? std::to_chars(std::begin(text), std::end(text), value,
                                                       std::chars_format::scientific)
                                       : std::to_chars(std::begin(text), std::end(text), value,
                                                       std::chars_format::scientific, precision);
    double wide = 0.0;
    std::from_chars(text, written.ptr, wide);
    if (static_cast<float>(wide) != value) {
        return std::nullopt;
    }
    return wide;
}

}  // namespace

// The float's own shortest digits (29.97, not the 29.969999313354492 of its double; 67108890,
// not 67108888), as the double that the writer prints with the same digits. Readers take the
// text as a double and round that to a float; in the rare case where the shortest digits land
// on the wrong side of a halfway point that way, more digits are used.
double shortest_float_as_double(float value) {
    if (!std::isfinite(value)) {
        return static_cast<double>(value);
    }
    if (auto shortest = as_decimal(value, -1)) {
        return *shortest;
    }
    for (int precision = 1; precision <= 8; ++precision) {
        if (auto longer = as_decimal(value, precision)) {
            return *longer;
        }
    }
    return static_cast<double>(value);  // exact
}

void write_optional_text(json::Writer& writer, const std::optional<std::string>& text) {
    if (text) {
        writer.string(*text);
    } else {
        writer.null();
    }
}

void write_entry(json::Writer& writer, const IndexEntry& entry) {
    writer.begin_object();
    writer.key("bytes");
    writer.unsigned_integer(entry.bytes);
    writer.key("modified_ms");
    writer.integer(entry.modified_ms);
    writer.key("duration_ms");
    writer.unsigned_integer(entry.duration_ms);
    writer.key("width");
    writer.unsigned_integer(entry.width);
    writer.key("height");
    writer.unsigned_integer(entry.height);
    writer.key("fps");
    // The file always holds a number here.
    writer.floating(std::isfinite(entry.fps) ? shortest_float_as_double(entry.fps) : 0.0);
    writer.key("audio_tracks");
    writer.unsigned_integer(entry.audio_tracks);
    writer.key("game");
    write_optional_text(writer, entry.game);
    writer.key("kind");
    writer.string(to_text(entry.kind));
    writer.key("recorded");
    write_optional_text(writer, entry.recorded);
    writer.key("readable");
    writer.boolean(entry.readable);
    writer.end_object();
}

void write_json(json::Writer& writer, const Collection& collection) {
    writer.begin_object();
    writer.key("id");
    writer.string(collection.id);
    writer.key("name");
    writer.string(collection.name);
    writer.key("clips");
    writer.begin_array();
    for (const std::string& id : collection.clips) {
        writer.string(id);
    }
    writer.end_array();
    writer.key("created");
    writer.integer(collection.created);
    writer.key("updated");
    writer.integer(collection.updated);
    writer.end_object();
}

Result<State> state_from_json(std::string_view text) {
    auto tree = json::parse(text, Form::pipe);
    if (!tree) {
        return fail(std::move(tree.error()));
    }
    State state;
    const Field fields[] = {
        {"version", state.version},
        {"favorites", state.favorites, read_id_set},
        {"collections", state.collections},
        {"next_collection", state.next_collection},
        {"index", state.index, read_id_map<IndexEntry, read_entry>},
        {"markers", state.markers, read_id_map<std::vector<std::uint64_t>, read_times>},
    };
    if (auto read = json::read_record(*tree, Form::pipe, "struct State", fields); !read) {
        return fail(std::move(read.error()));
    }
    return state;
}

std::string state_to_json(const State& state) {
    std::string out;
    json::Writer writer(out, json::Layout::compact);
    writer.begin_object();
    writer.key("version");
    writer.unsigned_integer(state.version);
    writer.key("favorites");
    writer.begin_array();
    for (const std::string& id : state.favorites) {
        writer.string(id);
    }
    writer.end_array();
    writer.key("collections");
    writer.begin_array();
    for (const Collection& collection : state.collections) {
        write_json(writer, collection);
    }
    writer.end_array();
    writer.key("next_collection");
    writer.unsigned_integer(state.next_collection);
    writer.key("index");
    writer.begin_object();
    for (const auto& [id, entry] : state.index) {
        writer.key(id);
        write_entry(writer, entry);
    }
    writer.end_object();

    const bool any_markers = std::any_of(state.markers.begin(), state.markers.end(),
                                         [](const auto& item) { return !item.second.empty(); });
    if (any_markers) {
        writer.key("markers");
        writer.begin_object();
        for (const auto& [id, times] : state.markers) {
            if (times.empty()) {
                continue;
            }
            writer.key(id);
            writer.begin_array();
            for (std::uint64_t time : times) {
                writer.unsigned_integer(time);
            }
            writer.end_array();
        }
        writer.end_object();
    }
    writer.end_object();
    return out;
}

}  // namespace nurvo::library
