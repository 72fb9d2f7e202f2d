#pragma once
// Test support for the audio tests under Wine: the messages a track sent, the threads that
// carry a name, and Linux commands run beside the test (Wine starts Linux programs as they
// are).

#include <filesystem>
#include <string>
#include <vector>

#include "media/capture/capture_message.h"

namespace nurvo::media::testing {

// Every message waiting on the channel, without waiting for more.
std::vector<CaptureMessage> drain(ServiceReceiver& receiver);

// The notices among `messages`, in order.
std::vector<std::string> notice_texts(const std::vector<CaptureMessage>& messages);

// How many threads of this process carry `name`.
int threads_named(const std::wstring& name);

// The private sound server's folder (a Linux path), from the test's environment.
std::string pulse_dir();

// The Windows form of a Linux path (Wine's drive Z: is the root).
std::filesystem::path windows_path(const std::string& linux_path);

// Runs a shell command line (no double quotes in it) in Linux beside the test and returns its
// output once it has ended, or "timed out".
std::string run_linux(const std::string& command);

}  // namespace nurvo::media::testing
