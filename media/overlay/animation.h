#pragma once
// The card's movement: it enters for 240 ms (sliding toward its resting place while fading in,
// ease-out cubic), holds for 3 s, and leaves for 200 ms (sliding back toward the screen's edge
// while fading out, ease-in square), moved on a 15 ms tick and never repainted.

#include <cstdint>
#include <optional>

namespace nurvo::overlay {

inline constexpr float tick_ms = 15.0F;
inline constexpr float enter_ms = 240.0F;
inline constexpr float hold_ms = 3000.0F;
inline constexpr float leave_ms = 200.0F;

// Where the window is and how opaque (0 to 255).
struct NoticeFrame {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint8_t alpha = 0;

    bool operator==(const NoticeFrame&) const = default;
};

enum class NoticePhase : std::uint8_t { entering, holding, leaving };

// What the tick timer does next.
enum class TickOutcome : std::uint8_t {
    keep_ticking,
    start_hold,  // entering is over: stop ticking, hold for 3 s, then call hold_over
    finished,    // leaving is over: the window goes
};

struct TickResult {
    std::optional<NoticeFrame> frame;  // none while holding
    TickOutcome outcome = TickOutcome::keep_ticking;
};

class NoticeAnimation {
  public:
    // The window rests at (x, y); it starts `slide` pixels away in `direction` (−1 up, +1 down).
    NoticeAnimation(std::int32_t rest_x, std::int32_t rest_y, float slide, float direction,
                    double start_ms) noexcept;

    // The first, invisible frame, drawn before the window is shown.
    NoticeFrame first_frame() const noexcept;

    // The 15 ms tick at `now_ms` (monotonic milliseconds).
    TickResult tick(double now_ms) noexcept;
    // The three seconds are over: leaving starts now.
    void hold_over(double now_ms) noexcept;

    NoticePhase phase() const noexcept { return phase_; }

  private:
    NoticeFrame at_offset(float offset, float alpha) const noexcept;

    double phase_start_ms_;
    std::int32_t rest_x_;
    std::int32_t rest_y_;
    float slide_;
    float direction_;
    NoticePhase phase_ = NoticePhase::entering;
};

}  // namespace nurvo::overlay
