#pragma once
// A release's programs put in place as one set, so that the front, the recorder and the export
// workers never come from two releases. Each new program is first written beside its old file
// under a private name, and each old file is kept under a second name (a hard link), before
// anything is replaced: a failure up to there changes nothing. Then the new files are renamed
// over the old ones; a failure among the renames puts the kept old files back.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/support/result.h"
#include "shell/updates/linux/release_archive.h"

namespace nurvo::updates {

// The file operations the set uses; tests replace them to fail at a chosen step.
struct SetFiles {
    // Creates `path` (never an existing file) holding `bytes`, flushed, mode 0755.
    std::function<Result<void>(const std::filesystem::path& path,
                               std::span<const std::uint8_t> bytes)>
        write_new;
    // Gives the existing file `from` the second name `to` (which must not exist).
    std::function<Result<void>(const std::filesystem::path& from, const std::filesystem::path& to)>
        link;
    std::function<Result<void>(const std::filesystem::path& from, const std::filesystem::path& to)>
        rename;
    std::function<void(const std::filesystem::path& path)> remove;
};

// The operating system's operations.
SetFiles system_set_files();

class ProgramSet {
  public:
    // Writes every program beside its old file in `folder` and keeps every old file. On failure
    // what was written or linked is removed again and the folder is as it was.
    static Result<ProgramSet> stage(const std::filesystem::path& folder,
                                    const std::vector<ReleaseProgram>& programs, SetFiles files);
    ProgramSet(ProgramSet&& other) noexcept;
    ProgramSet& operator=(ProgramSet&&) = delete;
    ProgramSet(const ProgramSet&) = delete;
    ProgramSet& operator=(const ProgramSet&) = delete;
    // Removes what is left of the staged files and the kept old ones.
    ~ProgramSet();

    // Renames every new program over its old file and removes the old files' second names. When
    // one rename fails, the programs already replaced get their old files back and the error
    // says which program could not be replaced.
    Result<void> replace();

  private:
    struct Entry {
        std::filesystem::path target;  // the program's own name
        std::filesystem::path fresh;   // the new program until it is renamed
        std::filesystem::path kept;    // the old file's second name; empty when there was none
    };
    ProgramSet(SetFiles files, std::vector<Entry> entries) noexcept;
    void remove_leftovers() noexcept;

    SetFiles files_;
    std::vector<Entry> entries_;
};

}  // namespace nurvo::updates
