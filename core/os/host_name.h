#pragma once
#include <optional>
#include <string>

namespace nurvo::os {

// The computer's name for when the environment does not carry it: on POSIX the host name
// (shells rarely export HOSTNAME to programs); on Windows none, as COMPUTERNAME is always set
// there. None when the name cannot be read or is not UTF-8.
std::optional<std::string> fallback_computer_name();

}  // namespace nurvo::os
