#pragma once
// Where this program looks for its own updates and what it trusts. The program carries them
// (built_in_source.cpp); the update test build reads them from its environment instead
// (environment_source.cpp). Each executable links exactly one of the two.

#include <optional>
#include <string>

#include "core/signing/signed_text.h"

namespace nurvo::updates {

struct UpdateSource {
    // The update key, the update server and the channel; none: updates are disabled.
    std::optional<signing::SigningKey> signing;
    // A CA bundle trusted instead of the system's store (the update test build only).
    std::optional<std::string> ca_file;
};

UpdateSource update_source();

}  // namespace nurvo::updates
