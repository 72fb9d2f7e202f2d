#include "core/os/child_process.h"

#include <tuple>

#include "core/os/write_fully.h"

namespace nurvo::os {

Result<void> PipeWriter::write_all(std::string_view bytes) {
    return write_fully(bytes, [this](std::span<const char> part) { return write_some(part); });
}

Result<ChildProcess> ChildProcess::start(const std::filesystem::path& program,
                                         const std::vector<std::string>& arguments) {
    Result<Pipe> input = make_pipe();
    if (!input) {
        return fail(std::move(input.error()));
    }
    Result<Pipe> output = make_pipe();
    if (!output) {
        return fail(std::move(output.error()));
    }
    Result<StatePointer> state = spawn(program, arguments, input->read_end, output->write_end);
    if (!state) {
        return fail(std::move(state.error()));
    }
    // The child's ends close here as the pipes go out of scope: this process keeps only its own.
    return ChildProcess(std::move(*state), PipeWriter(std::move(input->write_end)),
                        PipeReader(std::move(output->read_end)));
}

Result<void> ChildProcess::terminate() {
    return end(Ending::outright);
}

Result<void> ChildProcess::ask_to_end() {
    return end(Ending::asked);
}

ChildProcess::ChildProcess(StatePointer state, PipeWriter input, PipeReader output) noexcept
    : state_(std::move(state)), input_(std::move(input)), output_(std::move(output)) {}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept = default;

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        finish();
        state_ = std::move(other.state_);
        input_ = std::move(other.input_);
        output_ = std::move(other.output_);
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    finish();
}

void ChildProcess::finish() noexcept {
    if (!state_) {
        return;
    }
    input_.close();
    output_.close();
    std::ignore = terminate();
    std::ignore = wait();
}

namespace {

// CommandLineToArgvW splits at spaces and tabs outside quotes; quote also at the other blanks so
// no reader of the line sees two arguments.
bool needs_quotes(std::string_view argument) {
    return argument.empty() || argument.find_first_of(" \t\n\v\"") != std::string_view::npos;
}

// One argument as CommandLineToArgvW reads it: inside quotes, backslashes are literal unless
// they come before a quote, where 2n of them give n and 2n+1 give n and the quote.
void append_quoted(std::string& line, std::string_view argument) {
    if (!needs_quotes(argument)) {
        line += argument;
        return;
    }
    line += '"';
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        line += c;
    }
    // Before the closing quote every backslash must be doubled.
    line.append(backslashes * 2, '\\');
    line += '"';
}

}  // namespace

std::string windows_command_line(std::string_view program,
                                 const std::vector<std::string>& arguments) {
    // The program's name is read up to the next quote, without any escapes (a Windows path
    // holds no quote), so it is always quoted.
    std::string line = "\"";
    line += program;
    line += '"';
    for (const std::string& argument : arguments) {
        line += ' ';
        append_quoted(line, argument);
    }
    return line;
}

}  // namespace nurvo::os
