/*
 * Runs a command as a child process via posix_spawnp, with stdin from /dev/null and stdout and
 * stderr truncated into <name>.out and <name>.err, and lets a test poll for its end, signal it and
 * read its output. wait reaps the child once and stores the exit code. running, signal and the
 * destructor check that code before using the pid, and a failed spawn leaves the pid at -1.
 */
#include "shell/tests/program_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "media/linux/testing/child_process.h"

namespace nurvo::shell::testing {

namespace {

std::string read_all(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

Program::Program(const std::vector<std::string>& arguments,
                 const std::map<std::string, std::optional<std::string>>& environment,
                 const std::filesystem::path& folder, std::string_view name)
    : out_(folder / (std::string(name) + ".out")), err_(folder / (std::string(name) + ".err")) {
    // envp and argv point into the buffers of these strings, so both vectors must live until the
    // spawn returns.
    std::vector<std::string> variables = nurvo::testing::environment_with(environment);
    std::vector<char*> envp;
    for (std::string& variable : variables) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> argument_copies = arguments;
    std::vector<char*> argv;
    for (std::string& argument : argument_copies) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
}

Program::~Program() {
    if (running()) {
        ::kill(pid_, SIGKILL);
        std::ignore = wait(std::chrono::seconds(5));
    }
}

std::optional<int> Program::wait(std::chrono::milliseconds limit) {
    if (pid_ <= 0) {
        return -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Polls with WNOHANG every 10 ms so the limit holds. A zero limit checks once, and a stored
    // code is returned without another waitpid.
    while (!code_) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // A death by signal gives 128 plus the signal's number: SIGKILL (9) gives 137.
            code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return code_;
}

bool Program::running() {
    return pid_ > 0 && !wait(std::chrono::milliseconds(0));
}

void Program::signal(int number) const {
    // After reaping, the pid may belong to another process, so no signal is sent.
    if (pid_ > 0 && !code_) {
        ::kill(pid_, number);
    }
}

std::string Program::out() const {
    return read_all(out_);
}

std::string Program::err() const {
    return read_all(err_);
}

}  // namespace nurvo::shell::testing
