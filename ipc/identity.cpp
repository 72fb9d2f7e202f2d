/*
 * Runs the identity lookup once per cell, and compares a pipe owner's SID text against the
 * accepted owners.
 */
#include "ipc/identity.h"

namespace nurvo::ipc {

const Result<std::string>& IdentityCell::get() {
    std::call_once(once_, [this] { value_ = lookup_(); });
    return value_;
}

bool owner_is_trusted(std::string_view owner, std::string_view user_sid) noexcept {
    return owner == user_sid || owner == administrators_sid;
}

}  // namespace nurvo::ipc
