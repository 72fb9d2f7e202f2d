#pragma once
// Brings any settings record into its valid range in place. Nothing is refused: out-of-range
// values are clamped, rounded or replaced by defaults, and each change a user could have caused
// comes back as one warning text, in the order the checks run.

#include <string>
#include <string_view>
#include <vector>

#include "core/config/config.h"

namespace nurvo::config {

// Returns the warnings; a second call on the result changes nothing, except that a custom game
// whose executable key came out empty is removed then.
std::vector<std::string> validate_settings(Config& config);

// Brings one hot-key text into canonical form: blank becomes empty (unbound); a text that does
// not parse or is not allowed becomes `default_text`, with a warning naming `name`.
void normalize_hotkey(std::vector<std::string>& warnings, std::string_view name, std::string& field,
                      std::string_view default_text);

}  // namespace nurvo::config
