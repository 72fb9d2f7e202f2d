/*
 * Looks up the current user's SID as text and builds two things on it: the per-user pipe path and
 * the check of an opened pipe's owner. The lookup's result, success or failure, is held in a cell
 * built over lookup_user_sid, and user_sid, pipe_path and check_pipe_owner all read it from there.
 */
#include "ipc/win/user_sid.h"

#include <windows.h>
// clang-format off
#include <aclapi.h>
#include <sddl.h>
// clang-format on

#include <vector>

#include <fmt/format.h>

#include "core/os/file.h"
#include "core/os/win/wide.h"
#include "ipc/identity.h"
#include "ipc/pipe_name.h"

namespace nurvo::ipc::win {
namespace {

Error windows_error(DWORD code, ErrorKind kind = ErrorKind::other) {
    return Error{os::os_error_message(static_cast<int>(code)), kind};
}

// ConvertSidToStringSidW allocates the text, so it is copied into a narrow string before LocalFree
// releases it.
Result<std::string> sid_text(PSID sid) {
    LPWSTR text = nullptr;
    if (!::ConvertSidToStringSidW(sid, &text)) {
        return fail(windows_error(::GetLastError()));
    }
    std::string narrow = os::win::narrow(text);
    ::LocalFree(text);
    return narrow;
}

IdentityCell user_sid_cell(lookup_user_sid);

}  // namespace

Result<std::string> lookup_user_sid() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return fail(windows_error(::GetLastError()));
    }
    // Starts as a failure so that every branch below assigns it before the one CloseHandle and
    // return.
    Result<std::string> result = fail("no user SID");
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size == 0) {
        result = fail(windows_error(::GetLastError()));
    } else {
        // Rounded up to whole 8-byte units, so the structure inside is aligned.
        std::vector<std::uint64_t> buffer((size + 7) / 8, 0);
        // For example, a size of 44 gives 6 elements and a capacity of 48 bytes.
        const DWORD capacity = static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t));
        if (!::GetTokenInformation(token, TokenUser, buffer.data(), capacity, &size)) {
            result = fail(windows_error(::GetLastError()));
        } else {
            result = sid_text(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
        }
    }
    ::CloseHandle(token);
    return result;
}

void init_user_sid() {
    (void)user_sid_cell.get();
}

Result<std::string> user_sid() {
    const auto& value = user_sid_cell.get();
    if (!value) {
        // Every caller sees the same stored failure with this prefix, e.g. "user SID: " followed
        // by the system message.
        return fail("user SID: " + value.error().message);
    }
    return *value;
}

Result<std::wstring> pipe_path(std::string_view base_name) {
    auto sid = user_sid();
    if (!sid) {
        return fail(std::move(sid.error()));
    }
    auto path = pipe_path_utf16(base_name, *sid);
    if (!path) {
        return fail(std::move(path.error()));
    }
    return std::wstring(path->begin(), path->end());
}

Result<void> check_pipe_owner(void* pipe) {
    auto sid = user_sid();
    if (!sid) {
        return fail(std::move(sid.error()));
    }
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD code =
        ::GetSecurityInfo(static_cast<HANDLE>(pipe), SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION,
                          &owner, nullptr, nullptr, nullptr, &descriptor);
    if (code != ERROR_SUCCESS) {
        // Carries permission_denied, the same kind as a foreign owner.
        return fail(fmt::format("can't check the pipe's owner: {}",
                                os::os_error_message(static_cast<int>(code))),
                    ErrorKind::permission_denied);
    }
    // owner points into descriptor, so it is turned into text before the descriptor is freed.
    auto owner_text = sid_text(owner);
    ::LocalFree(descriptor);
    if (!owner_text) {
        return fail(std::move(owner_text.error()));
    }
    if (!owner_is_trusted(*owner_text, *sid)) {
        return fail(std::string(foreign_owner_message), ErrorKind::permission_denied);
    }
    return {};
}

}  // namespace nurvo::ipc::win
