#pragma once
// Test support: a scripted desktop for the notice engine, on a clock that moves only when the
// card waits. Every call is written to a journal shared by all desktops of one test, so tests
// can check the order of events across two notices.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/overlay/notice_desktop.h"
#include "media/overlay/timed_animation.h"

namespace nurvo::overlay::testing {

class ManualClock final : public NoticeClock {
  public:
    double now_ms() override { return now; }
    double now = 1000.0;
};

// The journal, the clock and the windows that every scripted desktop of a test shares.
struct ScriptedWorld {
    ManualClock clock;
    std::vector<std::string> journal;
    std::map<std::uint64_t, bool> close_requested;
    std::uint64_t next_window = 101;
};

// Draws a solid block in the middle of the box and notes each text.
class BlockGlyphs final : public GlyphRasterizer {
  public:
    Result<GlyphMask> rasterize(std::string_view text, std::int32_t width, std::int32_t height,
                                float font_size, bool bold) override;

    std::vector<std::string> texts;
    std::optional<std::string> failure;  // the error every call returns
};

class ScriptedDesktop final : public NoticeDesktop {
  public:
    explicit ScriptedDesktop(ScriptedWorld& world, std::string name = "A")
        : world_(world), name_(std::move(name)) {}

    void play_sound(std::span<const std::uint8_t> wav) override;
    bool own_window_in_front() override { return own_in_front; }
    bool exclusive_fullscreen() override { return exclusive; }
    NoticeScreen screen() override { return screen_facts; }
    GlyphRasterizer& glyphs() override { return glyph_source; }
    Result<std::unique_ptr<NoticeWindow>> create_window(const NoticeWindowSpec& spec) override;
    void request_close(std::uint64_t window) override;
    void show_balloon(const OverlayNotice& notice) override;

    bool own_in_front = false;
    bool exclusive = false;
    NoticeScreen screen_facts{video::ScreenRect{0, 0, 1920, 1080}, 96};
    BlockGlyphs glyph_source;
    std::optional<std::string> create_failure;  // the error create_window returns
    // Runs once, during the card's first wait (a second notice, for example).
    std::function<void()> on_first_wait;
    // Every frame applied to the card, in order.
    std::vector<NoticeFrame> frames;
    std::vector<double> frame_times;
    std::vector<std::uint8_t> last_picture;

    ScriptedWorld& world() { return world_; }
    const std::string& name() const { return name_; }

  private:
    ScriptedWorld& world_;
    std::string name_;
};

}  // namespace nurvo::overlay::testing
