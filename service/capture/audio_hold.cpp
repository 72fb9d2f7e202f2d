/*
 * Video packets pass straight through and push the newest video end forward, and each push frees
 * held audio that starts before that end. Audio waits in held_ until video covers it or until it
 * lies max_audio_hold_us behind the newest audio. release_where moves matching packets out in
 * arrival order and compacts the rest in place.
 */
#include "service/capture/audio_hold.h"

#include <algorithm>
#include <utility>

#include "core/support/ticks.h"

namespace nurvo::service::capture::pipeline {

namespace {

std::int64_t end_us(const MediaPacket& packet) noexcept {
    // Widened to 128 bits so pts plus duration cannot overflow before clamping.
    return saturate_i64(int128{packet.pts_us} + packet.duration_us);
}

}  // namespace

template <class Pred>
void AudioHold::release_where(Pred pred, std::vector<MediaPacket>& out) {
    auto kept = held_.begin();
    // kept trails it, so the packets that stay keep their order and the tail is erased once.
    for (auto it = held_.begin(); it != held_.end(); ++it) {
        if (pred(*it)) {
            out.push_back(std::move(*it));
        } else {
            if (kept != it) {
                *kept = std::move(*it);
            }
            ++kept;
        }
    }
    held_.erase(kept, held_.end());
}

void AudioHold::take(MediaPacket packet, std::vector<MediaPacket>& out) {
    if (packet.kind != PacketKind::audio) {
        const std::int64_t end = end_us(packet);
        // The end only moves forward, so a video packet ending earlier than one already seen
        // cannot pull it back.
        video_end_us_ = video_end_us_ ? std::max(*video_end_us_, end) : end;
        out.push_back(std::move(packet));
        const std::int64_t video_end = *video_end_us_;
        release_where([&](const MediaPacket& held) { return held.pts_us < video_end; }, out);
        return;
    }
    newest_audio_pts_us_ = std::max(newest_audio_pts_us_.value_or(packet.pts_us), packet.pts_us);
    const std::optional<std::int64_t> video_end = video_end_us_;
    // Audio skips the queue only when nothing is held, so it never overtakes older held audio.
    if (held_.empty() && video_end && packet.pts_us < *video_end) {
        out.push_back(std::move(packet));
        return;
    }
    held_.push_back(std::move(packet));
    // Example: newest audio at 2,000,000 us gives 1,500,000; held audio at or before that goes out
    // even with no video yet.
    const std::int64_t oldest_kept =
        saturate_i64(int128{*newest_audio_pts_us_} - max_audio_hold_us);
    release_where(
        [&](const MediaPacket& held) {
            return held.pts_us <= oldest_kept || (video_end && held.pts_us < *video_end);
        },
        out);
}

void AudioHold::release_all(std::vector<MediaPacket>& out) {
    for (MediaPacket& packet : held_) {
        out.push_back(std::move(packet));
    }
    held_.clear();
}

}  // namespace nurvo::service::capture::pipeline
