/*
 * Launches a program as a child process with standard input from the null device and standard
 * output and error written to files named out and err in a temporary folder that ChildProcess
 * owns, then waits for it under a time limit. ChildProcess::start must run before wait, and once a
 * child has been reaped, later waits only return the stored code. run_program keeps a ChildProcess
 * on the stack, waits, then reads both files back before the folder is dropped. BackgroundProgram
 * keeps one on the heap and waits at most five seconds for it when destroyed.
 */
#include "shell/cli/tests/run_program.h"

#include <fstream>
#include <sstream>
#include <thread>

#include "core/testing/temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;  // NOLINT(readability-identifier-naming): the C library's name
#endif

namespace nurvo::cli::testing {

namespace {

// A file that cannot be opened, for example one a child that never started did not create, reads
// back as an empty string.
std::string read_all(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

#ifdef _WIN32

// One argument quoted as CommandLineToArgvW reads it back.
std::wstring quoted(const std::wstring& argument) {
    // Only empty arguments or ones holding a space, tab or quote are wrapped, so an empty argument
    // still becomes "" instead of vanishing.
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring text = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count as literal unless a quote follows, so before an embedded quote they
        // are doubled and one more escapes the quote: a\"b becomes "a\\\"b".
        text.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        text += c;
    }
    text.append(backslashes * 2, L'\\');
    return text + L"\"";
}

std::wstring wide(const std::string& utf8) {
    // The first call only measures the UTF-16 length and the second fills a string of exactly that
    // size; an empty input gives an empty result.
    const int length =
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(),
                          length);
    return text;
}

HANDLE inheritable_file(const std::filesystem::path& path, bool write) {
    // The handle is marked inheritable so that CreateProcessW, called with inheritance on, passes
    // it to the child as a standard handle.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return ::CreateFileW(path.wstring().c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

#endif

}  // namespace

struct ChildProcess {
    nurvo::testing::TempDir folder;
    bool started = false;
    bool ended = false;
    int exit_code = -1;
#ifdef _WIN32
    PROCESS_INFORMATION info{};
#else
    pid_t pid = -1;
#endif

    void start(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
#ifdef _WIN32
        std::wstring line = quoted(program.wstring());
        for (const std::string& argument : arguments) {
            line += L" " + quoted(wide(argument));
        }
        HANDLE in = inheritable_file(L"NUL", false);
        HANDLE out = inheritable_file(folder / "out", true);
        HANDLE err = inheritable_file(folder / "err", true);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = in;
        startup.hStdOutput = out;
        startup.hStdError = err;
        // The parent's copies are closed right after, whether or not the launch worked; the child
        // keeps its own inherited copies.
        started = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                   nullptr, &startup, &info) != FALSE;
        ::CloseHandle(in);
        ::CloseHandle(out);
        ::CloseHandle(err);
#else
        std::vector<std::string> texts{program.string()};
        texts.insert(texts.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& text : texts) {
            // argv points into the strings of texts, so texts must outlive the posix_spawn call
            // below.
            argv.push_back(text.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        const std::string out = (folder / "out").string();
        const std::string err = (folder / "err").string();
        ::posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                           0600);
        ::posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                           0600);
        // posix_spawn does not search PATH, so program must be a path to the executable.
        started = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
        ::posix_spawn_file_actions_destroy(&actions);
#endif
    }

    int wait(std::chrono::milliseconds limit) {
        // A child that never started or has already been reaped is not waited on again; the stored
        // code is returned, which is -1 after a failed start.
        if (!started || ended) {
            return exit_code;
        }
#ifdef _WIN32
        // On timeout the child is terminated and waited on without limit, so it has ended before
        // its handles close and its files are read; exit_code stays -1 in that case.
        if (::WaitForSingleObject(info.hProcess, static_cast<DWORD>(limit.count())) !=
            WAIT_OBJECT_0) {
            ::TerminateProcess(info.hProcess, 255);
            ::WaitForSingleObject(info.hProcess, INFINITE);
        } else {
            DWORD code = 0;
            ::GetExitCodeProcess(info.hProcess, &code);
            exit_code = static_cast<int>(code);
        }
        ::CloseHandle(info.hProcess);
        ::CloseHandle(info.hThread);
#else
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        // waitpid with WNOHANG returns 0 while the child still runs, so the loop polls every 5 ms
        // until it ends or the deadline passes.
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                // After SIGKILL the child is reaped so no zombie remains, and the status is forced
                // to -1 so the result reads as a timeout.
                status = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // A child ended by a signal also gives -1; only a normal exit yields its exit status.
        exit_code = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
        ended = true;
        return exit_code;
    }
};

std::filesystem::path own_folder() {
#ifdef _WIN32
    wchar_t buffer[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    return std::filesystem::path(std::wstring(buffer, length)).parent_path();
#else
    // The path comes from the /proc/self/exe link.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
#endif
}

BackgroundProgram::BackgroundProgram(const std::filesystem::path& program,
                                     const std::vector<std::string>& arguments)
    : process_(std::make_unique<ChildProcess>()) {
    process_->start(program, arguments);
}

BackgroundProgram::~BackgroundProgram() {
    // A BackgroundProgram that was already waited on returns at once here; otherwise the child
    // gets five seconds before it is killed.
    process_->wait(std::chrono::seconds(5));
}

bool BackgroundProgram::started() const {
    return process_->started;
}

int BackgroundProgram::wait(std::chrono::milliseconds limit) {
    return process_->wait(limit);
}

ProgramResult run_program(const std::filesystem::path& program,
                          const std::vector<std::string>& arguments,
                          std::chrono::milliseconds limit) {
    ChildProcess process;
    process.start(program, arguments);
    ProgramResult result;
    // The files are read only after wait, when the child has ended or been killed, so their
    // contents are complete.
    result.exit_code = process.wait(limit);
    result.out = read_all(process.folder / "out");
    result.err = read_all(process.folder / "err");
    return result;
}

}  // namespace nurvo::cli::testing
