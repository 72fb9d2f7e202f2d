#pragma once
// Lock ranks: the service's lock order as numbers. A thread may take a lock only when its rank
// is above the rank of every lock the thread already holds, so two locks of one rank (the
// locks that are always held alone) are never held together. Debug builds check this on every
// lock and end the program on a violation; release builds do nothing.

#include <cstdint>

namespace nurvo::service {

enum class LockRank : std::uint16_t {
    settings_apply = 5,    // a whole settings apply, from reading the old settings on
    capture_control = 10,  // a whole capture start, stop or restart
    last_encoder_plan = 20,
    hotkey_registration = 25,
    session = 30,
    pipeline = 40,
    buffer_mode = 45,
    audio_track_names = 50,
    ring = 60,
    settings = 65,
    detection = 70,
    game_table = 75,
    last_error = 80,
    hotkey_results = 85,
    export_jobs = 90,
    cancelled_exports = 95,
    alone = 1000,  // every other part: held by itself, with no other lock taken inside
};

namespace lock_rank {

// Records that the calling thread takes / released a lock of `rank`.
void acquire(LockRank rank) noexcept;
void release(LockRank rank) noexcept;

}  // namespace lock_rank

}  // namespace nurvo::service
