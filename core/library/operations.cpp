// The changes of favourites, collections, markers and clip ids. Each edits the state, counts
// the change and saves.

#include <algorithm>

#include <fmt/format.h>

#include "core/library/clip_id.h"
#include "core/library/library.h"
#include "core/log/log.h"

namespace nurvo::library {
namespace {

// A linear search, since collection clip lists are plain vectors that keep insertion order.
bool contains(const std::vector<std::string>& list, std::string_view id) {
    return std::find(list.begin(), list.end(), id) != list.end();
}

// Erase-remove drops every copy of the id, not only the first.
void remove_all(std::vector<std::string>& list, std::string_view id) {
    list.erase(std::remove(list.begin(), list.end(), id), list.end());
}

// The pointer points into state().collections and stays valid only while that vector is not
// resized or erased from.
Collection* find_collection(State& state, std::string_view collection_id) {
    for (Collection& collection : state.collections) {
        if (collection.id == collection_id) {
            return &collection;
        }
    }
    return nullptr;
}

// Tagged not_found so callers can tell a missing collection from a bad name or a failed save.
tl::unexpected<Error> collection_not_found(std::string_view collection_id) {
    return fail(fmt::format("collection not found: {}", collection_id), ErrorKind::not_found);
}

}  // namespace

// Ids that fail is_clip_id are skipped without an error. Adding a favourite twice, removing one
// that is absent or passing an empty list still counts a change and saves.
Result<void> Library::set_favorite(const std::vector<std::string>& ids, Change change) {
    State& current = state();
    for (const std::string& id : ids) {
        if (!is_clip_id(id)) {
            continue;
        }
        if (change == Change::add) {
            current.favorites.insert(id);
        } else {
            current.favorites.erase(id);
        }
    }
    return count_and_save();
}

// The name is cleaned before anything else, so an invalid name leaves the state and
// next_collection untouched.
Result<Collection> Library::create_collection(std::string_view name,
                                              const std::vector<std::string>& ids) {
    auto cleaned = clean_name(name);
    if (!cleaned) {
        return fail(cleaned.error());
    }
    State& current = state();
    // The counter is advanced before it is formatted: from 0 the first collection gets "c1", the
    // next "c2".
    ++current.next_collection;
    Collection collection;
    collection.id = fmt::format("c{}", current.next_collection);
    collection.name = std::move(*cleaned);
    collection.created = now_unix_seconds();
    collection.updated = collection.created;
    // Invalid ids and repeats are dropped while first-seen order is kept, so ids [A, B, A] give
    // clips [A, B].
    for (const std::string& id : ids) {
        if (is_clip_id(id) && !contains(collection.clips, id)) {
            collection.clips.push_back(id);
        }
    }
    current.collections.push_back(collection);
    if (auto saved = count_and_save(); !saved) {
        return fail(saved.error());
    }
    return collection;
}

Result<Collection> Library::rename_collection(std::string_view collection_id,
                                              std::string_view name) {
    // The name is checked before the lookup, so an invalid name is reported even when the
    // collection does not exist.
    auto cleaned = clean_name(name);
    if (!cleaned) {
        return fail(cleaned.error());
    }
    Collection* collection = find_collection(state(), collection_id);
    if (collection == nullptr) {
        return collection_not_found(collection_id);
    }
    collection->name = std::move(*cleaned);
    collection->updated = now_unix_seconds();
    // The copy is taken while the pointer still names the edited element and is what the caller
    // gets back after the save.
    Collection copy = *collection;
    if (auto saved = count_and_save(); !saved) {
        return fail(saved.error());
    }
    return copy;
}

Result<void> Library::delete_collection(std::string_view collection_id) {
    auto& collections = state().collections;
    // erase_if removes every collection with this id; when none matched, nothing is counted or
    // saved.
    const auto removed =
        std::erase_if(collections, [&](const Collection& c) { return c.id == collection_id; });
    if (removed == 0) {
        return collection_not_found(collection_id);
    }
    return count_and_save();
}

Result<Collection> Library::set_collection_clips(std::string_view collection_id,
                                                 const std::vector<std::string>& ids,
                                                 Change change) {
    Collection* collection = find_collection(state(), collection_id);
    if (collection == nullptr) {
        return collection_not_found(collection_id);
    }
    // Invalid ids are skipped. Adding appends only ids not already present, keeping the existing
    // order, while removing drops all copies.
    for (const std::string& id : ids) {
        if (!is_clip_id(id)) {
            continue;
        }
        if (change == Change::remove) {
            remove_all(collection->clips, id);
        } else if (!contains(collection->clips, id)) {
            collection->clips.push_back(id);
        }
    }
    // The update time is set even when no id changed the list.
    collection->updated = now_unix_seconds();
    Collection copy = *collection;
    if (auto saved = count_and_save(); !saved) {
        return fail(saved.error());
    }
    return copy;
}

Result<void> Library::copy_collections(std::string_view source_id, std::string_view new_id) {
    // Only new_id is validated; source_id is merely searched for, so an unknown source simply
    // matches nothing.
    if (!is_clip_id(new_id)) {
        return fail(fmt::format("invalid clip id: {}", new_id));
    }
    bool changed = false;
    for (Collection& collection : state().collections) {
        if (contains(collection.clips, source_id) && !contains(collection.clips, new_id)) {
            collection.clips.emplace_back(new_id);
            collection.updated = now_unix_seconds();
            changed = true;
        }
    }
    // With no collection changed, the call returns success without counting a change or saving, so
    // the listing stamp stays the same.
    if (!changed) {
        return {};
    }
    return count_and_save();
}

// Ids are not validated here, and a failed save is only logged because the method has no result to
// report it in. An empty list returns before any save.
void Library::forget_clips(const std::vector<std::string>& ids) {
    if (ids.empty()) {
        return;
    }
    State& current = state();
    for (const std::string& id : ids) {
        // Each id is removed from favourites, the probe cache, markers and every collection,
        // wherever it occurs.
        current.favorites.erase(id);
        current.index.erase(id);
        current.markers.erase(id);
        for (Collection& collection : current.collections) {
            remove_all(collection.clips, id);
        }
    }
    if (auto saved = count_and_save(); !saved) {
        NURVO_LOG_WARN(log_target, "{}", saved.error().message);
    }
}

Result<void> Library::rename_clip(std::string_view old_id, std::string_view new_id) {
    State& current = state();
    const std::string old_key(old_id);
    const std::string new_key(new_id);
    // The favourite moves only when the old id was one; otherwise the favourites are left as they
    // are.
    if (current.favorites.erase(old_key) > 0) {
        current.favorites.insert(new_key);
    }
    for (Collection& collection : current.collections) {
        // std::replace swaps every occurrence in place, so the clip keeps its position in each
        // collection.
        std::replace(collection.clips.begin(), collection.clips.end(), old_key, new_key);
    }
    // The renamed file is the old clip: whatever was cached under the new name was stale.
    if (auto entry = current.index.extract(old_key)) {
        current.index.insert_or_assign(new_key, std::move(entry.mapped()));
    } else {
        current.index.erase(new_key);
    }
    // Markers follow the same rule as the cache entry: the old clip's markers replace any under
    // the new id, and with none to move, any markers under the new id are cleared.
    if (auto markers = current.markers.extract(old_key)) {
        current.markers.insert_or_assign(new_key, std::move(markers.mapped()));
    } else {
        current.markers.erase(new_key);
    }
    return count_and_save();
}

Result<void> Library::set_markers(std::string_view id, std::vector<std::uint64_t> markers_ms) {
    if (!is_clip_id(id)) {
        return fail(fmt::format("not a clip: {}", id));
    }
    State& current = state();
    // An empty list removes the entry rather than storing an empty vector.
    if (markers_ms.empty()) {
        current.markers.erase(std::string(id));
    } else {
        // Sorted ascending with duplicates kept: [5000, 1000, 5000] is stored as [1000, 5000,
        // 5000].
        std::sort(markers_ms.begin(), markers_ms.end());
        current.markers.insert_or_assign(std::string(id), std::move(markers_ms));
    }
    return count_and_save();
}

}  // namespace nurvo::library
