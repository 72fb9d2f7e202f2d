#pragma once
// The counters one capture run shares between its capture side and its encode loop.

#include "media/capture/capture_stats.h"

namespace nurvo::video {

struct CaptureCounters {
    media::CaptureStats stats;
    media::QueueFullCounter queue_full;
};

}  // namespace nurvo::video
