#pragma once
// The notice on the Windows desktop: a layered, topmost, never-activated, click-through window
// holding the card's picture, moved and faded by UpdateLayeredWindow on the animation's timers;
// the tray balloon when a game holds the screen exclusively or the card cannot be made.

#include "media/overlay/notice_desktop.h"
#include "media/win/overlay/gdi_glyphs.h"

namespace nurvo::overlay {

class WinNoticeDesktop final : public NoticeDesktop {
  public:
    void play_sound(std::span<const std::uint8_t> wav) override;
    bool own_window_in_front() override;
    bool exclusive_fullscreen() override;
    NoticeScreen screen() override;
    GlyphRasterizer& glyphs() override { return glyphs_; }
    Result<std::unique_ptr<NoticeWindow>> create_window(const NoticeWindowSpec& spec) override;
    void request_close(std::uint64_t window) override;
    void show_balloon(const OverlayNotice& notice) override;

  private:
    GdiGlyphs glyphs_;
};

}  // namespace nurvo::overlay
