/*
 * Exports into a temporary file beside the output and moves it into place only when the run
 * succeeds. run_into_output checks the target, creates the temporary exclusively through
 * OwnedTemporary, and runs the job with the temporary as its output. The job may open that file
 * only through OwnedTemporary::open; afterwards the temporary is either placed or removed.
 * OwnedTemporary guards its one held path with a mutex, so that end, called from another thread,
 * removes the file and makes any later open fail. Each temporary name carries the process id,
 * which worker_temporary_process reads back, so leftovers can be found and removed by process.
 */
#include "export/worker_output.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "core/os/file.h"
#include "core/os/file_info.h"
#include "core/os/process_id.h"

namespace nurvo::exporter {

namespace {

// Names tried before giving up on finding a free temporary name.
constexpr unsigned temporary_attempts = 100;

// Ends every temporary name; worker_temporary_process rejects any name without it.
constexpr std::string_view temporary_suffix = ".partial";

bool all_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint32_t> parse_process_id(std::string_view digits) {
    // Ten digits at most keeps stoull within range, so it cannot throw. "4294967296" has ten
    // digits but exceeds the 32-bit maximum and is refused, as is 0.
    if (!all_digits(digits) || digits.size() > 10) {
        return std::nullopt;
    }
    const std::uint64_t value = std::stoull(std::string(digits));
    if (value == 0 || value > 0xFFFF'FFFFu) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// Created exclusively, so that it is the worker's own, and held in `owned` from the moment it
// exists.
Result<std::filesystem::path> create_own_temporary(const std::filesystem::path& output,
                                                   OwnedTemporary& owned) {
    const std::uint32_t pid = os::current_process_id();
    // Any error other than already_exists stops at once; already_exists moves on to the next name,
    // up to temporary_attempts names in all.
    for (unsigned attempt = 0;; ++attempt) {
        std::filesystem::path candidate = worker_temporary_name(output, pid, attempt);
        Result<void> created = owned.create(candidate);
        if (created) {
            return candidate;
        }
        if (created.error().kind != ErrorKind::already_exists ||
            attempt + 1 >= temporary_attempts) {
            return fail(
                fmt::format("cannot create a file beside the output: {}", created.error().message),
                created.error().kind);
        }
    }
}

}  // namespace

std::filesystem::path worker_temporary_name(const std::filesystem::path& output,
                                            std::uint32_t process_id, unsigned attempt) {
    std::string name = os::path_to_utf8(output.filename());
    // Attempt 0 has no counter and later attempts add attempt+1: for output "a.mp4", pid 42 and
    // attempt 1 the name is "a.mp4.42-2.partial".
    name += attempt == 0 ? fmt::format(".{}{}", process_id, temporary_suffix)
                         : fmt::format(".{}-{}{}", process_id, attempt + 1, temporary_suffix);
    return output.parent_path() / os::path_from_utf8(name);
}

std::optional<std::uint32_t> worker_temporary_process(std::string_view name) {
    if (!name.ends_with(temporary_suffix)) {
        return std::nullopt;
    }
    name.remove_suffix(temporary_suffix.size());
    // "{output}.{pid}" or "{output}.{pid}-{n}": digits after the last dot.
    const std::size_t dot = name.rfind('.');
    // dot == 0 refuses a name with nothing before ".{pid}". Tracing "a.mp4.42-2.partial": it
    // becomes "a.mp4.42-2", the tail is "42-2", the counter "2" is all digits, and 42 is returned.
    // An empty counter, as in "42-", is refused.
    if (dot == std::string_view::npos || dot == 0) {
        return std::nullopt;
    }
    std::string_view tail = name.substr(dot + 1);
    if (const std::size_t dash = tail.find('-'); dash != std::string_view::npos) {
        if (!all_digits(tail.substr(dash + 1))) {
            return std::nullopt;
        }
        tail = tail.substr(0, dash);
    }
    return parse_process_id(tail);
}

// A folder that cannot be listed gives an empty list, the same as having no leftovers; only
// regular files count.
std::vector<FoundTemporary> find_worker_temporaries(const std::filesystem::path& folder) {
    std::vector<FoundTemporary> found;
    Result<std::vector<os::DirectoryEntry>> entries = os::list_directory(folder);
    if (!entries) {
        return found;
    }
    for (const os::DirectoryEntry& entry : *entries) {
        if (entry.info.type != os::FileType::file) {
            continue;
        }
        if (std::optional<std::uint32_t> process = worker_temporary_process(entry.name)) {
            found.push_back({folder / os::path_from_utf8(entry.name), *process});
        }
    }
    return found;
}

bool remove_worker_temporaries(const std::filesystem::path& output, std::uint32_t process_id) {
    const std::string own =
        os::path_to_utf8(worker_temporary_name(output, process_id, 0).filename());
    const std::string prefix =
        os::path_to_utf8(output.filename()) + fmt::format(".{}-", process_id);
    bool all = true;
    for (const FoundTemporary& found : find_worker_temporaries(output.parent_path())) {
        const std::string name = os::path_to_utf8(found.path.filename());
        // Only the names this process could create for this output match: the attempt-0 name
        // exactly, or the "{output}.{pid}-" prefix. Temporaries for other outputs in the same
        // folder are left alone.
        if (found.process_id == process_id && (name == own || name.starts_with(prefix))) {
            // remove_file runs before `&& all`, so every match is attempted even after an earlier
            // failure.
            all = os::remove_file(found.path).has_value() && all;
        }
    }
    return all;
}

Result<void> OwnedTemporary::create(const std::filesystem::path& temporary) {
    const std::lock_guard lock(mutex_);
    Result<os::OutputFile> created = os::OutputFile::create_new(temporary);
    if (!created) {
        return fail(std::move(created.error()));
    }
    // Held from before close, so the file is tracked the moment it exists; if close fails, the
    // file is removed and forgotten.
    temporary_ = temporary;
    if (Result<void> closed = created->close(); !closed) {
        std::ignore = os::remove_file(temporary);
        temporary_.reset();
        return fail(std::move(closed.error()));
    }
    return {};
}

Result<void> OwnedTemporary::place(const std::filesystem::path& output) {
    const std::lock_guard lock(mutex_);
    if (!temporary_) {
        return fail("no temporary to put in place");
    }
    // A failed rename removes the temporary; in either case nothing is held afterwards, so a
    // second place fails.
    Result<void> placed = os::rename_replacing(*temporary_, output);
    if (!placed) {
        std::ignore = os::remove_file(*temporary_);
    }
    temporary_.reset();
    return placed;
}

void OwnedTemporary::remove() noexcept {
    const std::lock_guard lock(mutex_);
    remove_held();
}

// ended_ is never cleared, which lets the worker tell that a failed run was ended from outside.
void OwnedTemporary::end() noexcept {
    const std::lock_guard lock(mutex_);
    remove_held();
    ended_ = true;
}

bool OwnedTemporary::ended() const noexcept {
    const std::lock_guard lock(mutex_);
    return ended_;
}

void OwnedTemporary::remove_held() noexcept {
    if (temporary_) {
        std::ignore = os::remove_file(*temporary_);
        temporary_.reset();
    }
}

Result<::nurvo::os::OutputFile> OwnedTemporary::open(const std::filesystem::path& path) {
    const std::lock_guard lock(mutex_);
    // Only the currently held path opens; after end or remove this fails with not_found, so the
    // run cannot reopen the path.
    if (!temporary_ || *temporary_ != path) {
        return fail("the export's temporary file is gone (the export was ended)",
                    ErrorKind::not_found);
    }
    return ::nurvo::os::OutputFile::open_existing(path);
}

Result<Outcome> run_into_output(const Job& job, const ProgressCallback& progress,
                                const PauseState& pause, const CompactRun& compact,
                                OwnedTemporary& owned) {
    const std::filesystem::path input = os::path_from_utf8(job.input);
    const std::filesystem::path output = os::path_from_utf8(job.output);
    // Checked before anything is created, so a refused job leaves no temporary behind.
    if (same_target(input, output)) {
        return fail(same_file_text, ErrorKind::invalid_input);
    }
    // An output that does not exist passes; an existing output that is not a regular file is
    // refused.
    if (Result<os::FileInfo> existing = os::metadata_no_follow(output);
        existing && existing->type != os::FileType::file) {
        return fail(not_a_file_text, ErrorKind::invalid_input);
    }
    Result<std::filesystem::path> temporary = create_own_temporary(output, owned);
    if (!temporary) {
        return fail(std::move(temporary.error()));
    }
    Job into_temporary = job;
    into_temporary.output = os::path_to_utf8(*temporary);
    Result<Outcome> outcome =
        run_with(into_temporary, progress, pause, compact,
                 [&owned](const std::filesystem::path& path) { return owned.open(path); });
    // A failed place has already removed the temporary itself, so only a failed run needs this
    // removal.
    if (!outcome) {
        owned.remove();
        return outcome;
    }
    if (Result<void> placed = owned.place(output); !placed) {
        return fail(fmt::format("cannot put the export in place: {}", placed.error().message),
                    placed.error().kind);
    }
    return outcome;
}

}  // namespace nurvo::exporter
