/*
 * Reads and sets environment variables through the C library; a value that is not valid UTF-8
 * reads as absent.
 */
#include "core/os/environment.h"

#include <cstdlib>

#include "core/support/utf8.h"

namespace nurvo::os {

std::optional<std::string> environment_variable(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr || !utf8::is_valid(value)) {
        return std::nullopt;
    }
    return std::string(value);
}

void set_environment_variable(std::string_view name, const std::optional<std::string>& value) {
    const std::string key(name);
    // setenv's last argument 1 overwrites an existing value; no value removes the variable.
    if (value) {
        ::setenv(key.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(key.c_str());
    }
}

}  // namespace nurvo::os
