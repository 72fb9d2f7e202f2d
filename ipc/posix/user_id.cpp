/*
 * Gives the effective user id, read once through geteuid into a function-local static, and its
 * decimal text, computed once by an IdentityCell whose errors get the "user id: " prefix.
 */
#include "ipc/posix/user_id.h"

#include <unistd.h>

#include "ipc/identity.h"

namespace nurvo::ipc::posix {
namespace {

Result<std::string> lookup_user_id() {
    return std::to_string(effective_user());
}

IdentityCell user_id_cell(lookup_user_id);

}  // namespace

Result<std::string> user_id_text() {
    const auto& value = user_id_cell.get();
    if (!value) {
        return fail("user id: " + value.error().message);
    }
    return *value;
}

uid_t effective_user() noexcept {
    static const uid_t user = ::geteuid();
    return user;
}

}  // namespace nurvo::ipc::posix
