/*
 * Reads the games database from JSON text into GameDbFile and its GameEntry records, then checks
 * it. parse_db parses the text in the pipe form and maps the tree through each type's from_json,
 * which describes its fields to the shared record reader. It then applies the plausibility rules
 * in a fixed order: the game count, then every entry's name and executables, then every icon. The
 * first rule broken in that order decides the error.
 */
#include "core/games/game_db.h"

#include <fmt/format.h>

#include "core/json/parse.h"
#include "core/json/record.h"
#include "core/support/white_space.h"

namespace nurvo::games {

namespace {

// The fields hold references into record, so read_record fills record in place. On success the
// filled record is moved out, and on failure only the reader's error is passed on.
template <class Record>
Result<Record> read_as(Record& record, const json::Value& value, json::Form form,
                       std::string_view expectation, std::span<const json::Field> fields) {
    if (auto read = json::read_record(value, form, expectation, fields); !read) {
        return fail(std::move(read.error()));
    }
    return std::move(record);
}

// Only these characters may follow the icon prefix.
bool is_icon_char(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
           c == '.' || c == '_' || c == '?' || c == '=';
}

// A blank name, a name longer than max_name_bytes or an empty executable list fails this check.
bool has_name_and_exe(const GameEntry& entry) noexcept {
    return !unicode::is_blank(entry.name) && entry.name.size() <= max_name_bytes &&
           !entry.exe.empty();
}

}  // namespace

Result<GameEntry> GameEntry::from_json(const json::Value& value, json::Form form) {
    GameEntry entry;
    const json::Field fields[] = {{"name", entry.name, json::Absence::required},
                                  {"exe", entry.exe, json::Absence::required},
                                  {"icon", entry.icon}};
    return read_as(entry, value, form, "struct GameEntry", fields);
}

Result<GameDbFile> GameDbFile::from_json(const json::Value& value, json::Form form) {
    GameDbFile file;
    const json::Field fields[] = {{"version", file.version, json::Absence::required},
                                  {"updated", file.updated},
                                  {"games", file.games, json::Absence::required}};
    return read_as(file, value, form, "struct GameDbFile", fields);
}

bool is_valid_icon(std::string_view icon) noexcept {
    // An icon exactly equal to the prefix passes, since the loop below then has nothing to check.
    if (icon.size() < icon_prefix.size() || icon.size() > max_icon_bytes ||
        !icon.starts_with(icon_prefix)) {
        return false;
    }
    for (char c : icon.substr(icon_prefix.size())) {
        if (!is_icon_char(c)) {
            return false;
        }
    }
    return true;
}

Result<GameDbFile> parse_db(std::string_view text) {
    // The pipe form keeps a key given twice, so that the record reader refuses it.
    auto tree = json::parse(text, json::Form::pipe);
    if (!tree) {
        return fail(std::move(tree.error()));
    }
    auto db = GameDbFile::from_json(*tree, json::Form::pipe);
    if (!db) {
        return db;
    }
    // Both an empty list and one longer than max_game_count are refused.
    if (db->games.empty() || db->games.size() > max_game_count) {
        return fail(fmt::format("implausible game count {}", db->games.size()),
                    ErrorKind::invalid_data);
    }
    // Every entry's name and executables are checked before any icon, so a bad name is reported
    // even when an earlier entry has a bad icon.
    for (const GameEntry& entry : db->games) {
        if (!has_name_and_exe(entry)) {
            return fail("entry without name or executable", ErrorKind::invalid_data);
        }
    }
    for (const GameEntry& entry : db->games) {
        if (entry.icon && !is_valid_icon(*entry.icon)) {
            return fail(fmt::format("bad icon for {}", entry.name), ErrorKind::invalid_data);
        }
    }
    return db;
}

}  // namespace nurvo::games
