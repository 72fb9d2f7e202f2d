/*
 * Finds programs that sit beside the running executable, and replaces the current process image
 * with another program through execv.
 */
#include "core/os/replace_process.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include <fmt/format.h>

#include "core/os/executable_path.h"
#include "core/os/file.h"

namespace nurvo::os {

std::optional<std::filesystem::path> program_beside(std::string_view file_name) {
    std::optional<std::filesystem::path> executable = executable_path();
    if (!executable) {
        return std::nullopt;
    }
    return executable->parent_path() / path_from_utf8(file_name);
}

Error replace_process(const std::filesystem::path& program,
                      std::span<const std::string> arguments) {
    // The arguments become argv exactly as given, followed by a null pointer; no program name is
    // added, so arguments[0] serves as argv[0].
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));  // execv's signature; never written
    }
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    // execv returns only on failure; errno is saved before formatting can change it, and ENOENT is
    // reported as not_found.
    const int code = errno;
    return Error{fmt::format("cannot start {}: {}", path_to_utf8(program), os_error_message(code)),
                 code == ENOENT ? ErrorKind::not_found : ErrorKind::other};
}

}  // namespace nurvo::os
