#pragma once
// The web engine starts its helper processes (the page's process, the network process) with our
// standard error, so what they print would land on the terminal the program runs in, a note
// again for every video shown. While a handover lasts, standard error is a pipe whose lines a
// thread of ours logs (EngineLines); the processes started meanwhile keep the pipe for their
// lives, and standard error is ours again as soon as the handover ends.

#include <memory>
#include <mutex>
#include <thread>

#include "core/os/file_handle.h"
#include "core/support/result.h"

namespace nurvo::webview::gtk {

class EngineOutput {
  public:
    // The pipe and its reader thread ("nurvo-web-err").
    static Result<std::shared_ptr<EngineOutput>> start();
    EngineOutput(const EngineOutput&) = delete;
    EngineOutput& operator=(const EngineOutput&) = delete;
    // Logs what is left in the pipe, then stops the reader.
    ~EngineOutput();

    // Standard error is the pipe while any handover lasts, ours again once the last one goes
    // (handovers may end in any order). A failure leaves standard error as it was.
    class Handover {
      public:
        Handover() = default;
        explicit Handover(std::shared_ptr<EngineOutput> output);
        Handover(Handover&& other) noexcept = default;
        Handover& operator=(Handover&&) = delete;
        Handover(const Handover&) = delete;
        Handover& operator=(const Handover&) = delete;
        ~Handover();

      private:
        std::shared_ptr<EngineOutput> output_;
    };

  private:
    EngineOutput(os::FileHandle read_end, os::FileHandle write_end, os::FileHandle wake_read,
                 os::FileHandle wake_write);
    void read_until_stopped() const;
    void begin_handover();
    void end_handover();

    os::FileHandle read_end_;
    os::FileHandle write_end_;
    os::FileHandle wake_read_;
    os::FileHandle wake_write_;
    std::mutex handovers_mutex_;
    int handovers_ = 0;
    os::FileHandle saved_;  // our standard error while handed over
    std::thread reader_;
};

// A handover to `output`, or none without one.
EngineOutput::Handover hand_over(const std::shared_ptr<EngineOutput>& output);

}  // namespace nurvo::webview::gtk
