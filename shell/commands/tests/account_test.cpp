// The account commands of a build without accounts.

#include <gtest/gtest.h>

#include "shell/commands/account.h"

namespace nurvo::commands {
namespace {

// An answer as text: "ok: {json}" or "failed: {text}".
std::string shown(const Answer& answer) {
    return answer ? "ok: " + *answer : "failed: " + answer.error().message;
}

TEST(AccountCommands, AnswerDisabledOrNull) {
    EXPECT_EQ(shown(account_blocker()), "ok: \"disabled\"");
    for (const Answer& refused :
         {account_status(), account_cancel(), account_sign_in(), account_open_security()}) {
        EXPECT_EQ(shown(refused), "failed: disabled");
    }
    EXPECT_EQ(shown(account_sign_out()), "ok: null");
}

}  // namespace
}  // namespace nurvo::commands
