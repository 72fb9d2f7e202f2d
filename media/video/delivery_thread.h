#pragma once
// A frame delivery that runs on a named thread of its own. Finishing raises the stop flag and
// joins; a thread that may block where the flag cannot reach it (a read from a server that has
// frozen) gets a grace period, after which the delivery cuts what it blocks on.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "core/support/result.h"
#include "media/video/capture_session.h"

namespace nurvo::video {

// Unblocks a delivery thread that did not end within `grace` of its stop.
struct OverdueCut {
    std::chrono::milliseconds grace{0};
    std::function<void()> cut;
};

class DeliveryThread final : public FrameDelivery {
  public:
    // Runs `body` on a thread named `thread_name`; fails when no thread can be made.
    static Result<std::unique_ptr<DeliveryThread>> start(std::string_view thread_name,
                                                         StopFlag stop, std::function<void()> body,
                                                         OverdueCut overdue = {});

    DeliveryThread(const DeliveryThread&) = delete;
    DeliveryThread& operator=(const DeliveryThread&) = delete;
    DeliveryThread(DeliveryThread&&) = delete;
    DeliveryThread& operator=(DeliveryThread&&) = delete;
    ~DeliveryThread() override;

    void finish() override;

  private:
    struct End;

    DeliveryThread(StopFlag stop, OverdueCut overdue);

    StopFlag stop_;
    OverdueCut overdue_;
    std::shared_ptr<End> end_;
    std::thread thread_;
};

}  // namespace nurvo::video
