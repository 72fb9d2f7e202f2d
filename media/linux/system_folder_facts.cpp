/*
 * Answers the folder check from the live system: stat for existence, realpath for resolved links,
 * and this process's mount table.
 */
#include "media/linux/system_folder_facts.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "core/os/file.h"

namespace nurvo::xdg {

bool SystemFolderFacts::exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

Result<std::string> SystemFolderFacts::real_path(const std::string& path) {
    // With a null buffer realpath allocates the result, so std::free releases it.
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                               &std::free);
    if (!resolved) {
        return fail(os::os_error_message(errno));
    }
    return std::string(resolved.get());
}

std::string SystemFolderFacts::mountinfo() {
    // An unreadable mount table yields empty text, not an error.
    return os::read_file("/proc/self/mountinfo").value_or("");
}

}  // namespace nurvo::xdg
