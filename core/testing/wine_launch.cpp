// Runs the Windows program named by its command line and exits with that program's exit code.
//
// Wine's server gives a program's Unix process half a second to finish its exit once the program
// has ended (its last thread gone), then kills it with SIGKILL. On a loaded machine the exit of a
// test that loaded Direct3D, Media Foundation or the sound driver can take longer, and the test
// then reads as killed although it passed: the server knew the exit code, its Unix parent lost it.
// This small process asks the server for the code and ends at once. The program runs in a job that
// closes with this process, so a time-out that kills this process ends the program as well.
// Programs only: a Unix program started through Wine has no Windows process to wait for.
#include <windows.h>

#include <cstdio>
#include <string>
#include <utility>

namespace {

// The command line after its first argument (this program), quoted as the caller gave it.
std::wstring after_first_argument(const wchar_t* line) {
    bool quoted = false;
    for (; *line != L'\0'; ++line) {
        if (*line == L'"') {
            quoted = !quoted;
        } else if (!quoted && (*line == L' ' || *line == L'\t')) {
            break;
        }
    }
    while (*line == L' ' || *line == L'\t') {
        ++line;
    }
    return line;
}

int fail(const char* what) {
    std::fprintf(stderr, "wine_launch: %s failed (error %lu)\n", what, ::GetLastError());
    return 125;
}

}  // namespace

int main() {
    std::wstring command = after_first_argument(::GetCommandLineW());
    if (command.empty()) {
        std::fputs("usage: wine_launch <program.exe> [arguments...]\n", stderr);
        return 2;
    }
    HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) {
        return fail("CreateJobObject");
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // The program's own children stay out of the job, as they would without this launcher: Wine
    // starts its desktop process (tray, clipboard) from whichever program needs it first.
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK;
    if (!::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits,
                                   sizeof limits)) {
        return fail("SetInformationJobObject");
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    for (auto [which, slot] : {std::pair{STD_INPUT_HANDLE, &startup.hStdInput},
                               std::pair{STD_OUTPUT_HANDLE, &startup.hStdOutput},
                               std::pair{STD_ERROR_HANDLE, &startup.hStdError}}) {
        *slot = ::GetStdHandle(which);
        ::SetHandleInformation(*slot, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
    PROCESS_INFORMATION program{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                          nullptr, nullptr, &startup, &program)) {
        return fail("CreateProcess");
    }
    if (!::AssignProcessToJobObject(job, program.hProcess)) {
        ::TerminateProcess(program.hProcess, 125);
        return fail("AssignProcessToJobObject");
    }
    ::ResumeThread(program.hThread);
    ::WaitForSingleObject(program.hProcess, INFINITE);
    DWORD code = 0;
    if (!::GetExitCodeProcess(program.hProcess, &code)) {
        return fail("GetExitCodeProcess");
    }
    if (code >= 0xC0000000) {  // an NTSTATUS error: a crash, or a start that failed before main
        std::fprintf(stderr, "wine_launch: the program ended with status 0x%08lX\n", code);
    }
    return static_cast<int>(code);
}
