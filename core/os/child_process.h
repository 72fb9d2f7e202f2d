#pragma once
// Child processes with pipes: a program started with an argument list, its standard input and
// output connected to this process by pipes, its standard error on the null device, and no
// console window. The pipe ends are never inherited by any other child (each child gets only its
// own two), and writing to a child that has gone fails instead of raising SIGPIPE.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/os/file_handle.h"
#include "core/support/result.h"

namespace nurvo::os {

// This process's end of a child's standard output.
class PipeReader {
  public:
    PipeReader() noexcept = default;
    explicit PipeReader(FileHandle handle) noexcept : handle_(std::move(handle)) {}

    bool is_open() const noexcept { return handle_.is_open(); }
    // Up to `buffer.size()` bytes; 0 at the end of the output (the writer closed its end or
    // went away). Interrupted reads are retried.
    Result<std::size_t> read(std::span<char> buffer);
    void close() noexcept { handle_.reset(); }

  private:
    FileHandle handle_;
};

// This process's end of a child's standard input.
class PipeWriter {
  public:
    PipeWriter() noexcept = default;
    explicit PipeWriter(FileHandle handle) noexcept : handle_(std::move(handle)) {}

    bool is_open() const noexcept { return handle_.is_open(); }
    // Writes all of `bytes`; a reader that has gone is a failure (never a signal).
    Result<void> write_all(std::string_view bytes);
    // The child then reads the end of its input.
    void close() noexcept { handle_.reset(); }

  private:
    // One write, from the OS half: how many of `bytes` the pipe took.
    Result<std::size_t> write_some(std::span<const char> bytes);

    FileHandle handle_;
};

// A started child. Terminating and waiting may run on different threads. Dropping a child that
// was not waited for terminates it and waits, so none is left behind unreaped.
class ChildProcess {
  public:
    // Starts `program` (a path, not looked up on PATH) with `arguments` after its own name. On
    // Windows the command line is quoted so that CommandLineToArgvW gives the child exactly
    // these arguments.
    static Result<ChildProcess> start(const std::filesystem::path& program,
                                      const std::vector<std::string>& arguments);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    // The pipe ends, each handed out once (later calls give closed ends).
    PipeWriter take_input() noexcept { return std::move(input_); }
    PipeReader take_output() noexcept { return std::move(output_); }

    // Ends the child at once (SIGKILL; TerminateProcess with exit code 1). Does nothing once the
    // child has been waited for, so it never reaches another process that reuses the id. A
    // child that has already exited counts as ended.
    Result<void> terminate();
    // Asks the child to end (SIGTERM), so that it can remove what it was writing before it
    // does; the same rules as terminate(). Windows has no such request for a child without a
    // console: there it ends the child at once, as terminate() does.
    Result<void> ask_to_end();
    // Waits for the child's end and gives its exit code (128 + the signal's number for a
    // child ended by a signal). Only the first call waits; later ones give the same code.
    Result<int> wait();

    std::uint32_t id() const noexcept;

  private:
    // The system's side of the child, known only to the OS half; its deleter is defined there so
    // that moving and dropping a child are written once.
    struct State;
    struct StateDeleter {
        void operator()(State* state) const noexcept;
    };
    using StatePointer = std::unique_ptr<State, StateDeleter>;

    // The OS half's two steps of start: a pipe whose ends no other child inherits, and the
    // child itself, given `input` as its standard input and `output` as its standard output.
    struct Pipe {
        FileHandle read_end;
        FileHandle write_end;
    };
    static Result<Pipe> make_pipe();
    static Result<StatePointer> spawn(const std::filesystem::path& program,
                                      const std::vector<std::string>& arguments,
                                      const FileHandle& input, const FileHandle& output);

    // The OS half's end of the child: asked (it may tidy up first) or outright.
    enum class Ending : std::uint8_t { asked, outright };
    Result<void> end(Ending ending);

    ChildProcess(StatePointer state, PipeWriter input, PipeReader output) noexcept;
    // Terminates and waits, when the child was not waited for.
    void finish() noexcept;

    StatePointer state_;
    PipeWriter input_;
    PipeReader output_;
};

// The Windows command line for `program` and `arguments`: each one quoted (when needed) so that
// CommandLineToArgvW reads it back unchanged. UTF-8 in and out; exposed for its tests.
std::string windows_command_line(std::string_view program,
                                 const std::vector<std::string>& arguments);

}  // namespace nurvo::os
