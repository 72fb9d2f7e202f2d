#pragma once
// The page commands, one row each: the name, how it runs, the managed states it takes and the
// arguments it reads, in the order it takes them, and its work. The lookup by name, the access
// list the web-view host is given and the tests of the pages' calls all come from these rows.
// Looking a name up allocates nothing and compares one candidate at most.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/support/result.h"

namespace nurvo::dispatch {

// The states commands take, by the names their errors show.
enum class StateName : std::uint8_t { core, grants, updates, account };
// "core", "grants", "Updates", "AccountState".
std::string_view text(StateName state) noexcept;

enum class ArgKind : std::uint8_t {
    text,
    boolean,
    texts,          // a list of texts
    optional_u32,   // an unsigned 32-bit number; absent and null are none
    optional_text,  // absent and null are none
    config,         // the whole settings record
    export_request,
};
// "text", "boolean", "list of texts", ...
std::string_view text(ArgKind kind) noexcept;

struct Arg {
    std::string_view name;
    ArgKind kind;
};

// How a command runs: immediate (answered by the dispatcher itself) and sync on the loop's
// thread during the call; task and pool as a job on the blocking-work pool, answered when done.
// Task commands run there too, so that no folder check or lock ever stalls the loop.
enum class RunMode : std::uint8_t { immediate, sync, task, pool };
std::string_view text(RunMode mode) noexcept;  // "inline", "sync", "task", "pool"

// A command's answer: the JSON text of its value, or its failure text (sent as a JSON string).
using Answer = Result<std::string>;

class Input;
// A command's work, given its taken states and decoded arguments (shell/dispatch/row.h makes
// it from a function of the typed arguments).
using Work = Answer (*)(const Input&);

struct Row {
    std::string_view name;
    RunMode mode = RunMode::pool;
    std::span<const StateName> states;
    std::span<const Arg> args;
    Work work = nullptr;
    bool raw_body = false;  // reads the call's bytes and headers, not named arguments
    // Holds its thread while the user answers a dialog, a worker process exports or an update
    // downloads: it runs on the blocking-work pool, every other asynchronous command on the
    // task runner.
    bool holds_thread = false;
};

// The row of the command named exactly `name`, compared byte for byte; none for any other.
const Row* find_command(std::string_view name) noexcept;

// Every row, in the table's order.
std::span<const Row> rows() noexcept;
// Every command's name, in the table's order: the page commands of the access list.
std::span<const std::string_view> command_names() noexcept;

}  // namespace nurvo::dispatch
