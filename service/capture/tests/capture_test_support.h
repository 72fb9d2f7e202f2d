#pragma once
// Shared by the capture tests of the service: waiting for another thread's work, and counting
// the process's threads by name.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/os/thread_name.h"

namespace nurvo::service::testing {

// Polls `done` until it holds or `limit` has passed; its last answer.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return done();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// How many threads of this process carry `name` (/proc/self/task/*/comm); none where there is
// no /proc, as under Wine.
inline std::optional<std::size_t> threads_named(std::string_view name) {
    std::size_t count = 0;
    std::error_code error;
    std::filesystem::directory_iterator tasks("/proc/self/task", error);
    if (error) {
        return std::nullopt;
    }
    for (const auto& task : tasks) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name) {
            ++count;
        }
    }
    return count;
}

// Whether a thread's own name shows in /proc (not under Wine, where names stay Windows').
inline bool thread_names_visible() {
    static const bool visible = [] {
        bool seen = false;
        std::thread probe([&] {
            os::set_current_thread_name("nurvo-probe");
            seen = threads_named("nurvo-probe").value_or(0) == 1;
        });
        probe.join();
        return seen;
    }();
    return visible;
}

// `count` threads carry `name` within `limit` (or threads cannot be counted here).
inline bool threads_named_within(std::string_view name, std::size_t count,
                                 std::chrono::milliseconds limit = std::chrono::seconds(1)) {
    if (!thread_names_visible()) {
        return true;
    }
    return eventually([&] { return threads_named(name) == count; }, limit);
}

}  // namespace nurvo::service::testing
