#pragma once
// The page commands of the accounts this build does not have: they answer "disabled" (as a
// failure, or for the blocker as the value) or null, so the pages show the signed-out state.

#include <string_view>

#include "shell/commands/answer.h"

namespace nurvo::commands {

inline constexpr std::string_view account_disabled_text = "disabled";

Answer account_status();
Answer account_cancel();
Answer account_sign_in();
Answer account_open_security();
Answer account_sign_out();
Answer account_blocker();

}  // namespace nurvo::commands
