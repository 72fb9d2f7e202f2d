/*
 * A test Stream that hands out its scripted chunks in order and returns 0 once they run out. A
 * chunk bigger than the reader's buffer is split across reads. Every write, read call and close is
 * recorded in public fields for the test to check.
 */
#pragma once
// A Stream for tests that hands out given chunks, one per read, and records what is written.

#include <deque>
#include <string>

#include "ipc/stream.h"

namespace nurvo::ipc::testing {

class ScriptedStream final : public Stream {
  public:
    explicit ScriptedStream(std::deque<std::string> chunks) : chunks_(std::move(chunks)) {}

    // The deadline is ignored, because reads here never block.
    Result<std::size_t> read(std::span<char> into, Deadline) override {
        ++reads;
        if (chunks_.empty()) {
            return 0;
        }
        std::string& chunk = chunks_.front();
        // A 10-byte chunk read into a 4-byte span comes out as 4, 4, then 2 bytes over three
        // reads. The chunk is dropped only once it is empty.
        const std::size_t count = std::min(chunk.size(), into.size());
        chunk.copy(into.data(), count);
        chunk.erase(0, count);
        if (chunk.empty()) {
            chunks_.pop_front();
        }
        return count;
    }
    Result<void> write_all(std::string_view bytes) override {
        written.append(bytes);
        return {};
    }
    void close() noexcept override { closed = true; }

    std::string written;
    int reads = 0;
    bool closed = false;

  private:
    std::deque<std::string> chunks_;
};

}  // namespace nurvo::ipc::testing
