// The Windows named pipe: identity, security and owner checks, busy instances and a plain Win32
// client. Runs under Wine in the Linux build; what Wine cannot show is skipped with its reason.
#include <windows.h>
// clang-format off
#include <aclapi.h>
#include <sddl.h>
// clang-format on

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/os/win/wide.h"
#include "ipc/client.h"
#include "ipc/request_client.h"
#include "ipc/server.h"
#include "ipc/testing/example_handler.h"
#include "ipc/win/named_pipe.h"
#include "ipc/win/user_sid.h"

namespace nurvo::ipc::win {
namespace {

using namespace std::chrono_literals;
using testing::example_handler;
using testing::pong_line;

// The process id keeps concurrent test processes apart, and the atomic counter keeps tests and
// loop cases within this process apart, so no test reaches a pipe another test made.
std::string unique_name() {
    static std::atomic<int> counter{0};
    return "nurvo-wintest-" + std::to_string(::GetCurrentProcessId()) + "-" +
           std::to_string(counter++);
}

// Wine's ntdll exports this function and the Windows ntdll does not, so its presence tells the two
// apart.
bool under_wine() {
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// A pipe instance created directly, with the security descriptor of `sddl`.
HANDLE raw_pipe(const std::wstring& path, const std::wstring& sddl, DWORD max_instances) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                &descriptor, nullptr)) {
        // A descriptor that cannot be parsed gives INVALID_HANDLE_VALUE, the same value a failed
        // CreateNamedPipeW returns, so callers test for one value only.
        return INVALID_HANDLE_VALUE;
    }
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
    // Unlike the listener's own instances, this pipe has no first-instance or remote-client flags,
    // and the caller picks the instance count; the busy test uses 1.
    HANDLE pipe = ::CreateNamedPipeW(path.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                     PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, max_instances,
                                     512, 512, 0, &attributes);
    ::LocalFree(descriptor);
    return pipe;
}

HANDLE open_client(const std::wstring& path, DWORD access) {
    // The handle is opened without FILE_FLAG_OVERLAPPED, so ReadFile and WriteFile on it block
    // until they complete.
    return ::CreateFileW(path.c_str(), access, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

TEST(UserSid, IsLookedUpAsSidText) {
    auto looked_up = lookup_user_sid();
    ASSERT_TRUE(looked_up.has_value()) << looked_up.error().message;
    // Checks the "S-1-5-" prefix: rfind starting at position 0 matches only there.
    EXPECT_EQ(looked_up->rfind("S-1-5-", 0), 0u) << *looked_up;
    init_user_sid();
    auto kept = user_sid();
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(*kept, *looked_up);

    auto path = pipe_path("nurvo");
    ASSERT_TRUE(path.has_value());
    // The expected path carries a trailing nul character appended to the string.
    EXPECT_EQ(*path, std::wstring(L"\\\\.\\pipe\\nurvo-") + os::win::widen(*kept) + L'\0');
    // The nul sits after the 9 characters of the pipe prefix and the 2 of "nu", so it is at
    // position 11, as the message says.
    auto refused = pipe_path(std::string("nu\0rvo", 6));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message,
              "invalid named pipe path: invalid nul value found at position 11");
}

TEST(PipeSecurity, NamesTheUserAsOwnerAndOnlyAllowedUser) {
    auto sid = user_sid();
    ASSERT_TRUE(sid.has_value());
    const std::wstring wide_sid = os::win::widen(*sid);
    // The owner and the only allowed trustee are both the user. "P" protects the DACL from
    // inherited entries, and GA grants generic all.
    EXPECT_EQ(pipe_security_sddl(wide_sid), L"O:" + wide_sid + L"D:P(A;;GA;;;" + wide_sid + L")");

    const std::string name = unique_name();
    auto server = serve(name, example_handler());
    ASSERT_TRUE(server.has_value()) << server.error().message;
    const std::wstring path = *pipe_path(name);
    HANDLE client = open_client(path, GENERIC_READ | GENERIC_WRITE);
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // The security is read through the client's handle, which GENERIC_READ gives READ_CONTROL for.
    ASSERT_EQ(::GetSecurityInfo(client, SE_KERNEL_OBJECT,
                                OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                nullptr, &dacl, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    LPWSTR text = nullptr;
    ASSERT_TRUE(::ConvertSecurityDescriptorToStringSecurityDescriptorW(
        descriptor, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text,
        nullptr));
    const std::string sddl = os::win::narrow(text);
    ::LocalFree(text);
    ::LocalFree(descriptor);
    ::CloseHandle(client);
    // One entry, for the user; protected from inheritance.
    EXPECT_EQ(sddl.rfind("O:" + *sid + "D:P(A;;", 0), 0u) << sddl;
    // Searching again after the first "(A;" must find nothing, so the DACL holds exactly one allow
    // entry.
    EXPECT_EQ(sddl.find("(A;", sddl.find("(A;") + 1), std::string::npos) << sddl;
    // Only the prefix and the trustee are checked; the rights text between them is not compared.
    EXPECT_NE(sddl.find(";;;" + *sid + ")"), std::string::npos) << sddl;
}

TEST(PipeOwner, TrustsTheUserAndTheAdministratorsOnly) {
    auto sid = user_sid();
    ASSERT_TRUE(sid.has_value());
    const std::wstring wide_sid = os::win::widen(*sid);
    struct Case {
        const wchar_t* owner;  // SDDL owner: the user, Administrators, LocalSystem
        bool trusted;
    };
    // The user's own SID and Administrators must pass, while LocalSystem must be refused.
    const Case cases[] = {{wide_sid.c_str(), true}, {L"BA", true}, {L"SY", false}};
    for (const auto& c : cases) {
        const std::wstring path = *pipe_path(unique_name());
        // The DACL allows everyone (WD), so the client can open the pipe whoever owns it, and only
        // the owner differs between cases.
        const std::wstring sddl = std::wstring(L"O:") + c.owner + L"D:P(A;;GA;;;WD)";
        HANDLE pipe = raw_pipe(path, sddl, 1);
        if (pipe == INVALID_HANDLE_VALUE) {
            // Real Windows lets a plain user name only itself (or a group it owns) as owner.
            std::printf("cannot create a pipe owned by %ls here\n", c.owner);
            // An owner that cannot be set is reported and skipped rather than failed.
            continue;
        }
        HANDLE client = open_client(path, GENERIC_READ | GENERIC_WRITE);
        ASSERT_NE(client, INVALID_HANDLE_VALUE);
        auto checked = check_pipe_owner(client);
        if (c.trusted) {
            EXPECT_TRUE(checked.has_value()) << checked.error().message;
        } else {
            ASSERT_FALSE(checked.has_value());
            EXPECT_EQ(checked.error().message, "the pipe belongs to another Windows user");
            EXPECT_EQ(checked.error().kind, ErrorKind::permission_denied);
        }
        ::CloseHandle(client);
        ::CloseHandle(pipe);
    }
}

TEST(PipeOwner, AnOwnerThatCannotBeReadIsRefused) {
    const std::string name = unique_name();
    auto server = serve(name, example_handler());
    ASSERT_TRUE(server.has_value());
    // Opened for writing data only: no READ_CONTROL, so the owner cannot be read.
    HANDLE client = open_client(*pipe_path(name), FILE_WRITE_DATA);
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    auto checked = check_pipe_owner(client);
    ::CloseHandle(client);
    // The test is skipped only when the check passed and Wine is detected; on Windows a passing
    // check fails the test.
    if (checked.has_value() && under_wine()) {
        GTEST_SKIP() << "Wine reads the owner without READ_CONTROL";
    }
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error().message.rfind("can't check the pipe's owner: ", 0), 0u)
        << checked.error().message;
    EXPECT_EQ(checked.error().kind, ErrorKind::permission_denied);
}

TEST(NamedPipe, WaitsForABusyPipeThenGivesTheBusyError) {
    const std::string name = unique_name();
    const std::wstring path = *pipe_path(name);
    auto sid = user_sid();
    // One instance only, taken by a first client: every further open is busy.
    HANDLE pipe = raw_pipe(path, pipe_security_sddl(os::win::widen(*sid)), 1);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    // This client holds the only instance and no server ever accepts it, so every further open
    // reports ERROR_PIPE_BUSY.
    HANDLE first = open_client(path, GENERIC_READ | GENERIC_WRITE);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);

    const auto started = std::chrono::steady_clock::now();
    auto answer = request_line(name, R"({"cmd":"ping"})");
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().kind, ErrorKind::busy) << answer.error().message;
    // ERROR_PIPE_BUSY is Windows error 231, and its text must reach the message.
    EXPECT_NE(answer.error().message.find("(os error 231)"), std::string::npos);
    // The request must have waited for the busy pipe for at least 1.9 s before giving up, not
    // failed at the first busy open.
    EXPECT_GE(took, 1900ms);
    ::CloseHandle(first);
    ::CloseHandle(pipe);
}

TEST(NamedPipe, APlainWin32ClientAndOursAreServed) {
    const std::string name = unique_name();
    auto server = serve(name, example_handler());
    ASSERT_TRUE(server.has_value());
    HANDLE client = open_client(*pipe_path(name), GENERIC_READ | GENERIC_WRITE);
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    // Two requests go in one write, the first ended by CRLF and the second by LF, and both must be
    // answered.
    const std::string request = "{\"cmd\":\"ping\"}\r\n{\"cmd\":\"get_settings\"}\n";
    DWORD written = 0;
    ASSERT_TRUE(
        ::WriteFile(client, request.data(), static_cast<DWORD>(request.size()), &written, nullptr));
    std::string answers;
    // One ReadFile may return part of a line or both answers, so reading goes on until two
    // newlines are in, stopping early on an error or a zero-byte read.
    while (std::count(answers.begin(), answers.end(), '\n') < 2) {
        char buffer[256];
        DWORD got = 0;
        if (!::ReadFile(client, buffer, sizeof buffer, &got, nullptr) || got == 0) {
            break;
        }
        answers.append(buffer, got);
    }
    ::CloseHandle(client);
    // The ping gets pong_line, and get_settings gets the example handler's unwritable answer line.
    EXPECT_EQ(answers,
              std::string(pong_line) + "\n" + std::string(testing::unwritable_answer_line) + "\n");

    // Our own client, request to response.
    auto pong = ipc::request(name, Request{Request::Ping{}});
    ASSERT_TRUE(pong.has_value()) << pong.error().message;
    // The typed client gets a Pong whose values must equal the expected ones exactly.
    EXPECT_EQ(*pong, (Response{Response::Pong{"1.1.0", 1}}));
}

}  // namespace
}  // namespace nurvo::ipc::win
