/*
 * Helpers for audio tests under Wine. drain and notice_texts read what a capture channel has
 * delivered. threads_named counts this process's threads by their description. run_linux runs a
 * shell command on the Linux side and polls the pulse folder for its output and end marker.
 */
#include "media/win/testing/wine_audio.h"

#include <windows.h>

#include <tlhelp32.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/os/win/wide.h"

namespace nurvo::media::testing {

std::vector<CaptureMessage> drain(ServiceReceiver& receiver) {
    std::vector<CaptureMessage> messages;
    // try_receive gives nothing when no message waits, so this never blocks, and messages keep the
    // order they arrived in.
    for (auto message = receiver.try_receive(); message; message = receiver.try_receive()) {
        messages.push_back(std::move(*message));
    }
    return messages;
}

std::vector<std::string> notice_texts(const std::vector<CaptureMessage>& messages) {
    std::vector<std::string> texts;
    for (const auto& message : messages) {
        if (const auto* notice = std::get_if<Notice>(&message)) {
            texts.push_back(notice->text);
        }
    }
    return texts;
}

int threads_named(const std::wstring& name) {
    using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    // GetThreadDescription is looked up at run time; if kernel32 lacks it, or if the snapshot
    // fails, -1 tells the caller the count is unknown.
    const auto get_description = reinterpret_cast<GetDescription>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    if (get_description == nullptr) {
        return -1;
    }
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return -1;
    }
    int count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    // The snapshot lists the threads of every process, so entries owned by other processes are
    // skipped.
    for (BOOL more = ::Thread32First(snapshot, &entry); more;
         more = ::Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != ::GetCurrentProcessId()) {
            continue;
        }
        const HANDLE thread =
            ::OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);
        if (thread == nullptr) {
            continue;
        }
        PWSTR description = nullptr;
        // The call allocates the description, which is freed with LocalFree; threads that cannot
        // be opened or queried are not counted.
        if (SUCCEEDED(get_description(thread, &description)) && description != nullptr) {
            count += name == description ? 1 : 0;
            ::LocalFree(description);
        }
        ::CloseHandle(thread);
    }
    ::CloseHandle(snapshot);
    return count;
}

std::string pulse_dir() {
    const char* dir = std::getenv("NURVO_TEST_PULSE_DIR");
    return dir != nullptr ? dir : "";
}

std::filesystem::path windows_path(const std::string& linux_path) {
    // For example, /tmp/x becomes Z:/tmp/x.
    return std::filesystem::path(os::win::widen("Z:" + linux_path));
}

std::string run_linux(const std::string& command) {
    // Each call in the process gets its own number, so its .out and .done files are separate from
    // those of earlier calls.
    static int runs = 0;
    const std::string base = pulse_dir() + "/command-" + std::to_string(++runs);
    const std::filesystem::path output = windows_path(base + ".out");
    const std::filesystem::path done = windows_path(base + ".done");
    // Files left by an earlier test process with the same number are removed, so an old .done
    // marker cannot end the wait early.
    std::filesystem::remove(output);
    std::filesystem::remove(done);
    // Wine does not hand Windows pipes to Linux programs, nor wait for them: the command writes
    // its output to a file and marks its end with a second one.
    std::wstring line = os::win::widen("/bin/sh -c \"(" + command + ") >" + base +
                                       ".out 2>&1; touch " + base + ".done\"");
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process)) {
        return "cannot start /bin/sh";
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    // Polls every 20 ms for up to 20 s for the .done marker, which touch writes only after the
    // output has been redirected in full.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(done)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return "timed out";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream file(output, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace nurvo::media::testing
