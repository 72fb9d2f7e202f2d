#pragma once
// The operating-system description of the start-up log and crash reports: a formatter over the
// facts this system gives (Windows: three registry values; Linux: os-release and uname).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nurvo::startup {

struct OsFacts {
    std::string name;                     // "Windows 11", "Debian GNU/Linux 12 (bookworm)"
    std::string display_version;          // "23H2"; may be empty
    std::string build;                    // "22631"; may be empty
    std::optional<std::uint32_t> update;  // the build's update revision, when known
};

// "{name} {display_version} (build {build}[.{update}]), x86_64", then every two blanks become
// one, left to right, so an empty display version leaves one blank.
std::string format_os_description(const OsFacts& facts);

// An unsigned 32-bit decimal: an optional "+", then digits only, without overflow.
std::optional<std::uint32_t> parse_build_number(std::string_view text);

// From the CurrentBuild value: above 21999 "Windows 11", otherwise "Windows 10"; "Windows" when
// it does not parse.
std::string windows_name(std::string_view current_build);

// From an os-release text: PRETTY_NAME (unquoted) as the name, else "Linux"; the kernel release
// as the build.
OsFacts linux_facts(std::string_view os_release, std::string_view kernel_release);

// This system's facts, read now.
OsFacts read_os_facts();

// format_os_description(read_os_facts()).
std::string os_description();

}  // namespace nurvo::startup
