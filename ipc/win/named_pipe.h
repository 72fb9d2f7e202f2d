#pragma once
// The pipe on Windows: a byte-mode named pipe reachable only by the user (a protected DACL with
// one entry for the user's SID, the user named as owner), local clients only.

#include <chrono>
#include <memory>
#include <string>

#include "core/support/result.h"
#include "ipc/stream.h"

namespace nurvo::ipc::win {

// "O:{SID}D:P(A;;GA;;;{SID})": owned by the user, all access to the user and nobody else.
std::wstring pipe_security_sddl(std::wstring_view sid);

// One end of a connected pipe, opened for overlapped I/O; reads and writes wait for completion.
class PipeStream final : public Stream {
  public:
    // Takes ownership of `pipe`.
    static Result<std::unique_ptr<PipeStream>> adopt(void* pipe);
    ~PipeStream() override;
    PipeStream(const PipeStream&) = delete;
    PipeStream& operator=(const PipeStream&) = delete;

    Result<std::size_t> read(std::span<char> into, Deadline deadline) override;
    Result<void> write_all(std::string_view bytes) override;
    void close() noexcept override;

    void* handle() const noexcept { return pipe_; }

  private:
    PipeStream(void* pipe, void* event) noexcept : pipe_(pipe), event_(event) {}

    void* pipe_ = nullptr;
    void* event_ = nullptr;
    bool wrote_ = false;
};

// Creates the first instance of the pipe at `path` (refused while any process has one) with
// the descriptor of `sddl`, and the listener that keeps an instance waiting for clients.
Result<Endpoint> listen_at(const std::wstring& path, const std::wstring& sddl);

// Opens the pipe at `path` as a client that lets the server identify it but not impersonate
// it. While every instance is busy it waits for one until `busy_deadline`; any other failure
// returns at once. Checks the pipe's owner before returning.
Result<std::unique_ptr<PipeStream>> connect_at(const std::wstring& path,
                                               std::chrono::steady_clock::time_point busy_deadline);

}  // namespace nurvo::ipc::win
