#pragma once
// The notice on an X desktop: an override-redirect window on a 32-bit ARGB visual whose
// background is the card's picture, so that the server repaints it by itself and the animation
// only moves the window and sets its opacity (applied by the compositing manager). Input
// passes through it and it never takes the focus. Without a compositing manager the window is
// shaped to the card and does not fade. One X connection per notice, through XCB, so an X error
// never reaches a process-wide handler.

#include <memory>

#include "media/linux/overlay/pango_glyphs.h"
#include "media/linux/x11/connection.h"
#include "media/overlay/notice_desktop.h"

namespace nurvo::overlay {

class X11NoticeDesktop final : public NoticeDesktop {
  public:
    // Connects to $DISPLAY when first needed; without a display only the sound and the
    // notification remain.
    X11NoticeDesktop();
    X11NoticeDesktop(const X11NoticeDesktop&) = delete;
    X11NoticeDesktop& operator=(const X11NoticeDesktop&) = delete;
    ~X11NoticeDesktop() override;

    void play_sound(std::span<const std::uint8_t> wav) override;
    bool own_window_in_front() override;
    bool exclusive_fullscreen() override { return false; }  // X11 has no exclusive full screen
    NoticeScreen screen() override;
    GlyphRasterizer& glyphs() override { return glyphs_; }
    Result<std::unique_ptr<NoticeWindow>> create_window(const NoticeWindowSpec& spec) override;
    void request_close(std::uint64_t window) override;
    void show_balloon(const OverlayNotice& notice) override;

  private:
    void read_facts();
    x11::Connection* connection();

    std::unique_ptr<x11::Connection> connection_;
    bool connection_tried_ = false;
    bool facts_read_ = false;
    bool own_in_front_ = false;
    NoticeScreen screen_{video::ScreenRect{0, 0, 1920, 1080}, std::nullopt};
    PangoGlyphs glyphs_;
    SteadyNoticeClock clock_;
};

}  // namespace nurvo::overlay
