#pragma once
// Test support: a loop without a platform, on a condition variable, for the application's
// portable tests. signal() stands for Ctrl+C.

#include <condition_variable>
#include <mutex>
#include <utility>

#include "shell/app_loop.h"

namespace nurvo::app::testing {

class QueueLoop final : public Loop {
  public:
    int run(const LoopCalls& calls) override;
    void wake() noexcept override;
    void quit(int code) override;
    // From any thread: the process is asked to end.
    void signal();

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool woken_ = false;
    bool signalled_ = false;
    bool quitting_ = false;
    int code_ = 0;
};

}  // namespace nurvo::app::testing
