// The command table as the pages know it: every name reaches its own row with its states,
// arguments and run mode; every other name is turned away without allocating.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/testing/allocation_counter.h"
#include "shell/dispatch/handler.h"
#include "shell/dispatch/table.h"

namespace nurvo::dispatch {
namespace {

// One row as the pages expect it, written as text. Each field is compared with a string rebuilt
// from the real Row, so a mismatch shows both sides readably.
struct Expected {
    const char* name;
    // Compared with text(found.mode); the values used below are pool, task, sync and inline.
    const char* mode;
    const char* states;  // in the order they are taken
    const char* args;    // "name:kind", in the order they are decoded
};

// Every page command the pages may call.
const Expected expected_rows[] = {
    {"status", "pool", "core", ""},
    {"start_buffer", "pool", "core", ""},
    {"stop_buffer", "pool", "core", ""},
    {"resume_auto", "pool", "core", ""},
    {"toggle_recording", "pool", "core", ""},
    {"save_clip", "pool", "core", "seconds:optional_u32"},
    {"list_clips", "pool", "core", ""},
    {"audio_devices", "pool", "core", ""},
    {"monitors", "pool", "core", ""},
    {"running_apps", "pool", "core", ""},
    {"open_clips_folder", "task", "core", ""},
    {"hotkeys_pause", "pool", "core", "paused:boolean"},
    {"get_settings", "task", "core", ""},
    {"set_settings", "pool", "core grants", "settings:config"},
    {"library_list", "pool", "core", ""},
    {"library_stamp", "pool", "core", ""},
    {"library_favorite", "pool", "core", "ids:texts on:boolean"},
    {"library_collection_create", "pool", "core", "name:text ids:texts"},
    {"library_collection_rename", "pool", "core", "id:text name:text"},
    {"library_collection_delete", "pool", "core", "id:text"},
    {"library_collection_clips", "pool", "core", "id:text ids:texts add:boolean"},
    {"library_rename", "pool", "core", "id:text title:text"},
    {"library_delete", "pool", "core", "ids:texts"},
    {"library_open", "pool", "core", "id:text"},
    {"library_reveal", "pool", "core", "id:text"},
    {"library_copy", "pool", "core", "ids:texts"},
    {"library_copy_path", "pool", "core grants", "path:text"},
    {"library_reveal_path", "pool", "core grants", "path:text"},
    {"library_drag_path", "sync", "core grants", "path:text"},
    {"library_pick_files", "pool", "core grants", ""},
    {"library_pick_folder", "pool", "core grants", ""},
    {"library_import", "pool", "core grants", "paths:texts collection:optional_text"},
    {"clip_export", "pool", "core grants", "job:text request:export_request"},
    {"clip_export_cancel", "pool", "core", "job:text"},
    {"library_save_thumb", "pool", "core", "raw body"},
    {"crash_pending", "sync", "", ""},
    {"crash_read", "inline", "", "id:text"},
    {"crash_copy", "pool", "core", "id:text"},
    {"crash_reveal", "pool", "core", "id:text"},
    {"crash_dismiss", "sync", "", "ids:texts"},
    {"crash_send", "sync", "", "id:text"},
    {"account_blocker", "sync", "", ""},
    {"account_status", "sync", "", ""},
    {"account_cancel", "sync", "", ""},
    {"account_sign_in", "inline", "", ""},
    {"account_sign_out", "inline", "", ""},
    {"account_open_security", "inline", "", ""},
    {"check_hotkey", "sync", "", "text:text"},
    {"open_discord", "sync", "", ""},
    {"overlay_test", "sync", "core", ""},
    {"ui_ready", "sync", "", "theme:text seq:optional_u32"},
    {"log_ui", "inline", "", "level:text message:text"},
    {"update_status", "task", "Updates", ""},
    {"update_check", "task", "Updates", ""},
    {"update_install", "pool", "Updates", ""},
};

// Spells an ArgKind the way the args column writes it, so kind_code and the expected strings must
// agree letter for letter.
const char* kind_code(ArgKind kind) {
    switch (kind) {
        case ArgKind::text:
            return "text";
        case ArgKind::boolean:
            return "boolean";
        case ArgKind::texts:
            return "texts";
        case ArgKind::optional_u32:
            return "optional_u32";
        case ArgKind::optional_text:
            return "optional_text";
        case ArgKind::config:
            return "config";
        case ArgKind::export_request:
            return "export_request";
    }
    // Reached only by a value outside the listed enumerators; it gives "?" so that row's
    // comparison fails rather than the test crashing.
    return "?";
}

// Joins the row's states with single spaces in their order. A row with no states gives the empty
// string, as crash_pending expects.
std::string states_of(const Row& row) {
    std::string out;
    for (const StateName state : row.states) {
        if (!out.empty()) {
            out += ' ';
        }
        out += text(state);
    }
    return out;
}

std::string args_of(const Row& row) {
    // A raw-body row reports "raw body" and nothing else, so any args it declares are not
    // compared.
    if (row.raw_body) {
        return "raw body";
    }
    std::string out;
    // Builds "name:kind" pairs joined by spaces; for example, library_favorite gives "ids:texts
    // on:boolean".
    for (const Arg& arg : row.args) {
        if (!out.empty()) {
            out += ' ';
        }
        out += arg.name;
        out += ':';
        out += kind_code(arg.kind);
    }
    return out;
}

// Looking up each expected name must return a row with the same name, mode, states and args, and a
// non-null work function.
TEST(CommandTable, EveryNameReachesItsOwnRow) {
    // Checked first, so a row added or removed without updating expected_rows fails here before
    // the per-name loop runs.
    ASSERT_EQ(rows().size(), std::size(expected_rows));
    std::set<std::string_view> reached;
    for (const Expected& expected : expected_rows) {
        const Row* command = find_command(expected.name);
        ASSERT_NE(command, nullptr) << expected.name;
        const Row& found = *command;
        EXPECT_EQ(found.name, expected.name);
        EXPECT_EQ(text(found.mode), expected.mode) << expected.name;
        EXPECT_EQ(states_of(found), expected.states) << expected.name;
        EXPECT_EQ(args_of(found), expected.args) << expected.name;
        EXPECT_NE(found.work, nullptr) << expected.name;
        reached.insert(found.name);
    }
    // Each expected name found a row bearing that name, and the set holds distinct names. Together
    // with the size check, this means each row is reached exactly once.
    EXPECT_EQ(reached.size(), rows().size());
}

// Near misses of every name: each byte changed in turn, one byte more or less.
std::vector<std::string> near_misses() {
    // Fixed misses besides the generated ones: case and padding changes, truncations, extensions,
    // long runs of one byte, and "status" followed by a NUL byte (length 7), which a lookup that
    // stops at the first NUL would wrongly match.
    std::vector<std::string> names = {"Status",
                                      "status ",
                                      "",
                                      "statu",
                                      "log_u",
                                      " status",
                                      std::string(22, 'a'),
                                      "library_collection_clip",
                                      "library_collection_createx",
                                      std::string(26, 'l'),
                                      "library_collection_crea",
                                      "STATUS",
                                      std::string("status\0", 7)};
    for (const Expected& expected : expected_rows) {
        const std::string name = expected.name;
        for (std::size_t at = 0; at < name.size(); ++at) {
            std::string changed = name;
            // XOR with 0x20 flips a letter's case, so "status" gives "Status", "sTatus" and so on;
            // an underscore becomes 0x7F.
            changed[at] = static_cast<char>(changed[at] ^ 0x20);
            names.push_back(changed);
        }
        // One byte more and one byte fewer: "status" yields "statuss" and "tatus".
        names.push_back(name + "s");
        names.push_back(name.substr(1));
    }
    return names;
}

TEST(CommandTable, OtherNamesAreTurnedAwayWithoutAllocating) {
    const std::vector<std::string> names = near_misses();
    // The count is read only around the lookups. Building the names allocates, so that happens
    // before this reading.
    const std::uint64_t before = nurvo::testing::allocation_count();
    std::size_t found = 0;
    for (const std::string& name : names) {
        found += find_command(name) != nullptr ? 1 : 0;
    }
    // Zero means find_command rejects each miss without building any string of its own.
    EXPECT_EQ(nurvo::testing::allocation_count() - before, 0U);
    EXPECT_EQ(found, 0U);
}

TEST(CommandTable, TheHandlerTurnsThemAwayWithoutAllocatingOrAnswering) {
    // Default-constructed, because no name here matches a row, so no command's work runs and the
    // context's contents never matter.
    auto context = std::make_shared<const dispatch::CommandContext>();  // nothing is reached
    std::vector<webview::CommandCall> calls;
    int answers = 0;
    for (const std::string& name : near_misses()) {
        webview::CommandCall call;
        call.name = name;
        call.body = {'{', '}'};
        // Each reply counts its answers, so any answer the handler gives itself shows up in
        // answers.
        call.reply = webview::Reply([&answers](bool, std::string) { ++answers; });
        calls.push_back(std::move(call));
    }
    // Calls, names, bodies and replies are all built above, so the count covers invoke_handler
    // alone.
    const std::uint64_t before = nurvo::testing::allocation_count();
    int handled = 0;
    for (webview::CommandCall& call : calls) {
        handled += dispatch::invoke_handler(context, call) ? 1 : 0;
    }
    EXPECT_EQ(nurvo::testing::allocation_count() - before, 0U);
    EXPECT_EQ(handled, 0);
    EXPECT_EQ(answers, 0);  // the transport answers them
    // Each call is answered here with "not found" only after the counts have been checked, so
    // these answers change no result.
    for (webview::CommandCall& call : calls) {
        call.reply.reject_text("not found");
    }
}

}  // namespace
}  // namespace nurvo::dispatch
