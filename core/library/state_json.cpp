/*
 * Gives the library.json state and its parts their JSON form through the shared record machinery.
 * Each visit lists a record's keys, and a few members use adapters in place of the default form:
 * IdSet for favourites, ById for the index, MarkersById for markers and FpsInFile for the index
 * fps. state_from_json parses the text in the pipe form and reads the whole State, returning
 * either all of it or the first error, and state_to_json writes it compact. ClipKind reads as one
 * of three unit-variant names.
 */
#include "core/library/state_json.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/json/errors.h"
#include "core/json/float_text.h"
#include "core/json/members.h"
#include "core/json/parse.h"
#include "core/json/record.h"
#include "core/json/writer.h"

namespace nurvo::library {
namespace {

using json::Form;
using json::Value;

// The texts must stay in the enum's declaration order, because the read casts the matched position
// straight to ClipKind: "session", at position 1, gives ClipKind::session.
constexpr std::string_view clip_kind_texts[] = {"clip", "session", "other"};
constexpr json::VariantNames clip_kind_names{clip_kind_texts, clip_kind_texts, {}, 0};

// A list of clip ids read into a set (a repeated id is kept once).
struct IdSet {
    // Read as a vector first, then collapsed, so ["b","a","b"] becomes {"a","b"}; out is replaced
    // only after the list reads without error.
    static Result<void> read(const Value& value, Form form, std::set<std::string>& out) {
        std::vector<std::string> ids;
        if (auto read = json::read(value, form, ids); !read) {
            return read;
        }
        out = std::set<std::string>(std::make_move_iterator(ids.begin()),
                                    std::make_move_iterator(ids.end()));
        return {};
    }
};

// An object from clip id to T; an id given twice is an error like any repeated key.
struct ById {
    template <class T>
    static Result<void> read(const Value& value, Form form, std::map<std::string, T>& out) {
        // Anything but an object is refused. out is cleared first, so a failure partway leaves it
        // holding the items read so far.
        if (!value.is_object()) {
            return fail(json::invalid_type(value, "a map"));
        }
        out.clear();
        for (const json::Member& member : value.members()) {
            T item{};
            if (auto read = read_item(member.value, form, item); !read) {
                return read;
            }
            // emplace reports false for a key already present, and that key is named in the
            // duplicate error.
            if (!out.emplace(member.key, std::move(item)).second) {
                return fail(json::duplicate_field(member.key, member.key_end));
            }
        }
        return {};
    }

    template <class T>
    static void write(json::Writer& writer, const std::map<std::string, T>& items) {
        json::MemberWriter values(writer, false);
        writer.begin_object();
        for (const auto& [id, item] : items) {
            writer.key(id);
            values.value(item);
        }
        writer.end_object();
    }

  private:
    // Inside ById, an unqualified read would find only the static member and skip
    // argument-dependent lookup; the using-declaration restores json::read and the library's own
    // read overloads for T.
    template <class T>
    static Result<void> read_item(const Value& value, Form form, T& out) {
        using json::read;
        return read(value, form, out);
    }
};

// The markers by clip: clips without markers are left out, and the whole member when no clip
// has any.
struct MarkersById : ById {
    using Markers = std::map<std::string, std::vector<std::uint64_t>>;

    // True for an empty map as well as for one whose lists are all empty, matching write, which
    // skips empty lists.
    static bool omitted(const Markers& markers) {
        return std::all_of(markers.begin(), markers.end(),
                           [](const auto& item) { return item.second.empty(); });
    }
    static void write(json::Writer& writer, const Markers& markers) {
        writer.begin_object();
        for (const auto& [id, times] : markers) {
            if (times.empty()) {
                continue;
            }
            writer.key(id);
            writer.begin_array();
            // Times go out as unsigned integers in stored order, which set_markers keeps
            // ascending.
            for (const std::uint64_t time : times) {
                writer.unsigned_integer(time);
            }
            writer.end_array();
        }
        writer.end_object();
    }
};

// The fps in the file: always a number (0 for a value that is not finite).
struct FpsInFile {
    static Result<void> read(const Value& value, Form form, float& out) {
        return read_fps(value, form, out);
    }
    // A non-finite rate is written as 0, so the state file holds a number here where the listing
    // form writes null.
    static void write(json::Writer& writer, float fps) {
        writer.floating(std::isfinite(fps) ? json::shortest_float_as_double(fps) : 0.0);
    }
};

}  // namespace

// Game, recorded and readable are the IndexEntry members not marked required; the rest must appear
// for an entry to read.
void visit(auto& v, json::Of<IndexEntry> auto& entry) {
    v.name("struct IndexEntry");
    v("bytes", entry.bytes, json::required);
    v("modified_ms", entry.modified_ms, json::required);
    v("duration_ms", entry.duration_ms, json::required);
    v("width", entry.width, json::required);
    v("height", entry.height, json::required);
    v("fps", entry.fps, json::required, FpsInFile{});
    v("audio_tracks", entry.audio_tracks, json::required);
    v("game", entry.game);
    v("kind", entry.kind, json::required);
    v("recorded", entry.recorded);
    v("readable", entry.readable);
}

void visit(auto& v, json::Of<Collection> auto& collection) {
    v.name("struct Collection");
    v("id", collection.id, json::required);
    v("name", collection.name, json::required);
    v("clips", collection.clips, json::required);
    v("created", collection.created, json::required);
    v("updated", collection.updated, json::required);
}

// Favourites, index and markers in ascending byte order of ids.
void visit(auto& v, json::Of<State> auto& state) {
    v.name("struct State");
    v("version", state.version);
    v("favorites", state.favorites, json::keep, IdSet{});
    v("collections", state.collections);
    v("next_collection", state.next_collection);
    v("index", state.index, json::keep, ById{});
    v("markers", state.markers, json::keep, MarkersById{});
}

void write_json(json::Writer& writer, const IndexEntry& entry) {
    json::write_object(writer, entry);
}

Result<void> read(const Value& value, Form form, IndexEntry& out) {
    return json::read_object(value, form, out);
}

Result<void> read(const Value& value, Form form, ClipKind& out) {
    // The variant reader returns the position of the matched name, which the cast relies on
    // matching the enum.
    auto index = json::read_unit_variant(value, form, clip_kind_names);
    if (!index) {
        return fail(std::move(index.error()));
    }
    out = static_cast<ClipKind>(*index);
    return {};
}

Result<void> read(const Value& value, Form form, Collection& out) {
    return json::read_object(value, form, out);
}

void write_json(json::Writer& writer, const Collection& collection) {
    json::write_object(writer, collection);
}

// The rate is read as a double and then narrowed, so 1e39 becomes an infinite float and is
// refused, while 29.97 is kept as its nearest float. A failure to read the double is reported as
// an f32 type error.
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

// Parsing and reading both use the pipe form, and either failure is passed through unchanged.
Result<State> state_from_json(std::string_view text) {
    auto tree = json::parse(text, Form::pipe);
    if (!tree) {
        return fail(std::move(tree.error()));
    }
    State state;
    if (auto read = json::read_object(*tree, Form::pipe, state); !read) {
        return fail(std::move(read.error()));
    }
    return state;
}

std::string state_to_json(const State& state) {
    std::string out;
    json::Writer writer(out, json::Layout::compact);
    json::write_object(writer, state);
    return out;
}

}  // namespace nurvo::library
