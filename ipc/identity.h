#pragma once
// The user's identity that names the pipe: a Windows SID text, or on Linux the decimal user id.
// Looked up once per process; a failed lookup is kept and never retried.

#include <mutex>
#include <string>
#include <string_view>

#include "core/support/result.h"

namespace nurvo::ipc {

// One process-wide cell holding a looked-up text or the failure of that lookup.
class IdentityCell {
  public:
    using Lookup = Result<std::string> (*)();

    explicit IdentityCell(Lookup lookup) noexcept : lookup_(lookup) {}
    IdentityCell(const IdentityCell&) = delete;
    IdentityCell& operator=(const IdentityCell&) = delete;

    // Runs the lookup on the first call; a caller arriving meanwhile waits for it. Later calls
    // only read what was stored.
    const Result<std::string>& get();

  private:
    Lookup lookup_;
    std::once_flag once_;
    Result<std::string> value_;
};

// The built-in Administrators group: the one pipe owner besides the user that the owner check
// accepts (an elevated process of the same user creates its pipes under that owner).
inline constexpr std::string_view administrators_sid = "S-1-5-32-544";

// Whether a pipe owned by `owner` (a SID text) may be trusted by the user `user_sid`.
bool owner_is_trusted(std::string_view owner, std::string_view user_sid) noexcept;

}  // namespace nurvo::ipc
