// A scripted child for the tests of child processes and of the export worker's parent side. It
// runs the script in the file named by NURVO_FAKE_WORKER_SCRIPT, one command a line:
//   out TEXT        TEXT and a line feed on standard output
//   raw HEX         the bytes given in hexadecimal on standard output
//   argument N      argument N (0 is the first after the program) and a line feed
//   count           the number of arguments and a line feed
//   sleep MS        waits MS milliseconds
//   control         answers "pause" and "resume" lines of standard input with
//                   {"paused":true} / {"paused":false} from now on, as the worker does
//   wait-eof MS     waits up to MS ms for the end of standard input, then writes
//                   {"progress":1} when it came and {"error":"input still open"} when not
//   echo-input      copies standard input to standard output up to its end
//   exit N          ends the process with status N at once
//   on-term TEXT    from now on answers SIGTERM with TEXT and a line feed on standard output
//                   and goes on (POSIX; Windows never sends it)
// The end of the script ends the process with status 0. Without a script it ends with 9.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/os/arguments.h"
#include "core/os/environment.h"

#ifndef _WIN32
#include <signal.h>
#include <unistd.h>
#endif

namespace {

std::mutex output_mutex;
std::mutex input_mutex;
std::condition_variable input_changed;
bool input_ended = false;
bool input_reader_started = false;

void write_out(const std::string& bytes) {
    const std::lock_guard lock(output_mutex);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

std::string from_hex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

// Reads standard input in the background: in control mode it answers pause lines; at the end it
// wakes wait-eof.
void start_input_reader(bool control) {
    if (input_reader_started) {
        return;
    }
    input_reader_started = true;
    std::thread([control] {
        char line[4096];
        while (std::fgets(line, sizeof line, stdin) != nullptr) {
            std::string text(line);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
                text.pop_back();
            }
            if (control && text == "pause") {
                write_out("{\"paused\":true}\n");
            } else if (control && text == "resume") {
                write_out("{\"paused\":false}\n");
            }
        }
        const std::lock_guard lock(input_mutex);
        input_ended = true;
        input_changed.notify_all();
    }).detach();
}

#ifndef _WIN32
// Set before the handler is installed and never changed after.
std::string term_answer;

void answer_term(int) {
    const ssize_t wrote = ::write(STDOUT_FILENO, term_answer.data(), term_answer.size());
    (void)wrote;
}
#endif

void answer_term_with(const std::string& text) {
#ifndef _WIN32
    term_answer = text + "\n";
    struct sigaction action {};
    action.sa_handler = answer_term;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
#else
    (void)text;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = nurvo::os::program_arguments(argc, argv);
    const auto script_path = nurvo::os::environment_variable("NURVO_FAKE_WORKER_SCRIPT");
    if (!script_path) {
        return 9;
    }
    std::ifstream script(*script_path);
    std::string line;
    while (std::getline(script, line)) {
        const std::size_t space = line.find(' ');
        const std::string command = line.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        if (command == "out") {
            write_out(rest + "\n");
        } else if (command == "raw") {
            write_out(from_hex(rest));
        } else if (command == "argument") {
            const std::size_t index = std::stoul(rest);
            write_out((index < arguments.size() ? arguments[index] : "<none>") + "\n");
        } else if (command == "count") {
            write_out(std::to_string(arguments.size()) + "\n");
        } else if (command == "sleep") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(rest)));
        } else if (command == "control") {
            start_input_reader(true);
        } else if (command == "wait-eof") {
            start_input_reader(false);
            std::unique_lock lock(input_mutex);
            const bool ended = input_changed.wait_for(
                lock, std::chrono::milliseconds(std::stoi(rest)), [] { return input_ended; });
            lock.unlock();
            write_out(ended ? "{\"progress\":1}\n" : "{\"error\":\"input still open\"}\n");
        } else if (command == "echo-input") {
            char buffer[4096];
            std::size_t got = 0;
            while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
                write_out(std::string(buffer, got));
            }
        } else if (command == "on-term") {
            answer_term_with(rest);
        } else if (command == "exit") {
            std::fflush(stdout);
            std::_Exit(std::stoi(rest));
        }
    }
    std::fflush(stdout);
    std::_Exit(0);  // the input reader may still be blocked in a read
}
