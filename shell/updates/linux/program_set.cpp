/*
 * Puts a release's programs in place inside one folder, with a way back. stage writes each new
 * program under a randomly suffixed name and hard-links each existing program to a second name.
 * The ProgramSet it returns lists those paths, and its destructor deletes whatever is still
 * listed. replace renames the fresh files over their targets and undoes earlier renames if one
 * fails. All file work goes through SetFiles, and system_set_files supplies the POSIX calls.
 */
#include "shell/updates/linux/program_set.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>

#include <fmt/format.h>

#include "core/os/file.h"

namespace nurvo::updates {
namespace {

std::string errno_text() {
    return os::os_error_message(errno);
}

// The program, flushed, made executable only once complete.
Result<void> write_new_file(const std::filesystem::path& path,
                            std::span<const std::uint8_t> bytes) {
    Result<os::OutputFile> file = os::OutputFile::create_new(path);
    if (!file) {
        return fail(std::move(file.error()));
    }
    if (Result<void> written = file->write_all(bytes); !written) {
        return written;
    }
    if (Result<void> synced = file->sync(); !synced) {
        return synced;
    }
    if (Result<void> closed = file->close(); !closed) {
        return closed;
    }
    std::error_code error;
    // Execute permission is granted only once the bytes are flushed and the file is closed.
    std::filesystem::permissions(path, std::filesystem::perms(0755), error);
    if (error) {
        return fail(os::os_error_message(error.value()));
    }
    return {};
}

// One suffix for the whole set, so that its files are recognisably one update's.
std::string random_suffix() {
    std::random_device random;
    return fmt::format("{:016x}", (std::uint64_t{random()} << 32U) | random());
}

bool file_exists(const std::filesystem::path& path) {
    std::error_code error;
    // symlink_status inspects the name itself, so a dangling symlink counts as present; an error
    // yields a status that exists() treats as absent.
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

}  // namespace

SetFiles system_set_files() {
    return SetFiles{
        write_new_file,
        [](const std::filesystem::path& from, const std::filesystem::path& to) -> Result<void> {
            // link fails when `to` already exists, so a second name never overwrites a file.
            if (::link(from.c_str(), to.c_str()) != 0) {
                return fail(errno_text());
            }
            return {};
        },
        [](const std::filesystem::path& from, const std::filesystem::path& to) -> Result<void> {
            // rename replaces `to` in one step; this holds because each fresh file is written in
            // its target's own folder, on the same filesystem.
            if (::rename(from.c_str(), to.c_str()) != 0) {
                return fail(errno_text());
            }
            return {};
        },
        [](const std::filesystem::path& path) {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        },
    };
}

ProgramSet::ProgramSet(SetFiles files, std::vector<Entry> entries) noexcept
    : files_(std::move(files)), entries_(std::move(entries)) {}

ProgramSet::ProgramSet(ProgramSet&& other) noexcept
    : files_(std::move(other.files_)), entries_(std::exchange(other.entries_, {})) {}

ProgramSet::~ProgramSet() {
    remove_leftovers();
}

// Deletes every unrenamed fresh file and every recorded second name, then forgets them, so later
// calls and the destructor do nothing more.
void ProgramSet::remove_leftovers() noexcept {
    for (const Entry& entry : entries_) {
        if (!entry.fresh.empty()) {
            files_.remove(entry.fresh);
        }
        if (!entry.kept.empty()) {
            files_.remove(entry.kept);
        }
    }
    entries_.clear();
}

Result<ProgramSet> ProgramSet::stage(const std::filesystem::path& folder,
                                     const std::vector<ReleaseProgram>& programs, SetFiles files) {
    const std::string suffix = random_suffix();
    // Owns every file made so far, so an early return removes them.
    ProgramSet set(std::move(files), {});
    for (const ReleaseProgram& program : programs) {
        Entry entry;
        entry.target = folder / program.name;
        const std::filesystem::path fresh = folder / (program.name + ".update-" + suffix);
        if (Result<void> written = set.files_.write_new(fresh, program.bytes); !written) {
            // The failed file is not in entries_ yet, so any partial file is removed here; earlier
            // ones go with `set`.
            set.files_.remove(fresh);
            return fail(fmt::format("cannot write the update next to {}: {}",
                                    os::path_to_utf8(entry.target), written.error().message));
        }
        entry.fresh = fresh;
        set.entries_.push_back(entry);
    }
    for (Entry& entry : set.entries_) {
        if (!file_exists(entry.target)) {
            continue;  // a program the old set lacked: undoing is removing the new one
        }
        const std::filesystem::path kept =
            entry.target.parent_path() / (entry.target.filename().string() + ".previous-" + suffix);
        // Returning destroys `set`, which removes the fresh files and the second names made so
        // far, leaving the folder as it was.
        if (Result<void> linked = set.files_.link(entry.target, kept); !linked) {
            return fail(fmt::format("cannot keep {} for a way back: {}",
                                    os::path_to_utf8(entry.target), linked.error().message));
        }
        entry.kept = kept;
    }
    return set;
}

Result<void> ProgramSet::replace() {
    for (std::size_t index = 0; index < entries_.size(); ++index) {
        Entry& entry = entries_[index];
        if (Result<void> renamed = files_.rename(entry.fresh, entry.target); !renamed) {
            Error error{fmt::format("cannot replace {}: {}", os::path_to_utf8(entry.target),
                                    renamed.error().message)};
            // The programs replaced so far get their old files back, newest first.
            for (std::size_t undo = index; undo-- > 0;) {
                // undo counts down from index − 1 to 0: a failure at index 2 restores entry 1,
                // then entry 0.
                Entry& done = entries_[undo];
                if (done.kept.empty()) {
                    // A program the old set lacked is undone by deleting its new file.
                    files_.remove(done.target);
                    continue;
                }
                if (Result<void> restored = files_.rename(done.kept, done.target); !restored) {
                    // The old file stays under its second name, for the user to put back.
                    error.message += fmt::format(
                        "; the old {} is left as {}: {}", os::path_to_utf8(done.target.filename()),
                        os::path_to_utf8(done.kept), restored.error().message);
                }
                // Cleared so the destructor leaves this name alone: after a restore it is gone,
                // and after a failed restore it is the only copy of the old program.
                done.kept.clear();
            }
            // Entries from index on still list their fresh and second names, which the destructor
            // removes; their targets still hold the old programs.
            return fail(std::move(error));
        }
        // Marks this rename done, so cleanup leaves the path alone.
        entry.fresh.clear();
    }
    // The old programs' second names go now, not at destruction: once the service has stopped
    // the process may end before this object does.
    remove_leftovers();
    return {};
}

}  // namespace nurvo::updates
