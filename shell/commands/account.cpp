/*
 * Answers the account commands with nothing behind them: four fail with the disabled text, and
 * sign-out succeeds with JSON null.
 */
#include "shell/commands/account.h"

#include <string>

#include "core/json/writer.h"

namespace nurvo::commands {

Answer account_status() {
    return fail(std::string(account_disabled_text));
}

Answer account_cancel() {
    return fail(std::string(account_disabled_text));
}

Answer account_sign_in() {
    return fail(std::string(account_disabled_text));
}

Answer account_open_security() {
    return fail(std::string(account_disabled_text));
}

Answer account_sign_out() {
    return std::string(json_null);
}

// Unlike the other commands, the text here is the success value, so it is written as a JSON string
// and the page receives "disabled" with its quotes.
Answer account_blocker() {
    std::string out;
    json::write_string(out, account_disabled_text);
    return out;
}

}  // namespace nurvo::commands
