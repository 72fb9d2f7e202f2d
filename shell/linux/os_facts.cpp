// The description's facts on Linux: PRETTY_NAME of os-release and the kernel release.
#include <sys/utsname.h>

#include "core/os/file.h"
#include "shell/os_description.h"

namespace nurvo::startup {

OsFacts read_os_facts() {
    Result<std::string> os_release = os::read_file("/etc/os-release");
    if (!os_release) {
        os_release = os::read_file("/usr/lib/os-release");
    }
    utsname names{};
    const std::string release = ::uname(&names) == 0 ? std::string(names.release) : std::string();
    return linux_facts(os_release ? *os_release : std::string(), release);
}

}  // namespace nurvo::startup
