#pragma once
// What the worker process needs of the operating system: its priority, its standard streams,
// file identity and an exit that skips static destructors.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>

#include "core/support/result.h"

namespace nurvo::exporter::os {

// Lowers the process to below-normal priority (nice 10 on Linux). Best effort.
void lower_process_priority() noexcept;

// Writes all of `bytes` to standard output (on Windows its inherited handle, which a windowed
// program has too). False when they could not all be written: the reader has gone.
bool write_standard_output(std::string_view bytes) noexcept;

enum class InputEvent : std::uint8_t { data, end, failed, output_closed };

struct InputRead {
    InputEvent event = InputEvent::end;
    std::size_t bytes = 0;  // for data
};

// Reads what standard input has, retrying interrupted reads. Where the system can tell, it also
// watches standard output and answers output_closed once its reader has gone.
InputRead read_standard_input(std::span<std::uint8_t> buffer) noexcept;

// Blocks until standard output's reader has gone (true), or returns false at once where that
// cannot be watched.
bool wait_until_output_closed() noexcept;

// True when both paths name one existing file (the same path, a link or another name of it).
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) noexcept;

// Runs `before_end` and ends the process when it is asked to end (SIGTERM, SIGINT or SIGHUP on
// POSIX), on a thread of its own, and lets a write to a reader that has gone fail instead of
// ending the process. Call it before any other thread starts, so that every thread leaves those
// signals to that one. Nothing on Windows, where a parent ends a worker only outright.
void end_on_request(std::function<void()> before_end);

// Ends the process with `status` at once: no static destructors, no atexit handlers (the
// control thread may still be reading).
[[noreturn]] void end_process(int status) noexcept;

}  // namespace nurvo::exporter::os
