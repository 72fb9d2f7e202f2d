#pragma once
// What the notice needs from the desktop it appears on, so that one engine runs over Win32,
// X11 and a scripted desktop in the tests.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "core/support/result.h"
#include "media/overlay/animation.h"
#include "media/overlay/overlay_notice.h"
#include "media/overlay_art/text_line.h"
#include "media/video/monitor_ref.h"

namespace nurvo::overlay {

// Monotonic milliseconds.
class NoticeClock {
  public:
    virtual ~NoticeClock() = default;
    virtual double now_ms() = 0;

  protected:
    NoticeClock() = default;
    NoticeClock(const NoticeClock&) = default;
    NoticeClock& operator=(const NoticeClock&) = default;
};

// The steady clock of the process.
class SteadyNoticeClock final : public NoticeClock {
  public:
    double now_ms() override;
};

// The screen the card goes on: the monitor of the window in front (or the primary one).
struct NoticeScreen {
    video::ScreenRect reference;       // the work area, or the whole monitor (see reference_rect)
    std::optional<std::uint32_t> dpi;  // none when it cannot be read
};

struct NoticeWindowSpec {
    std::int32_t width = 0;
    std::int32_t height = 0;
    NoticeFrame first_frame;                // where the invisible window starts
    std::span<const std::uint8_t> picture;  // premultiplied BGRA, width × height
};

// A card window, made and drawn once, invisible until shown.
class NoticeWindow {
  public:
    virtual ~NoticeWindow() = default;
    // The window as the process-wide current notice names it (never 0).
    virtual std::uint64_t id() const = 0;
    // Shows the window without taking the focus and starts its animation, which must outlive
    // run().
    virtual void show(NoticeAnimation& animation) = 0;
    // Runs the animation until the window is gone: at its end, or at once on a close request.
    virtual void run() = 0;

  protected:
    NoticeWindow() = default;
    NoticeWindow(const NoticeWindow&) = default;
    NoticeWindow& operator=(const NoticeWindow&) = default;
};

class NoticeDesktop {
  public:
    virtual ~NoticeDesktop() = default;

    // Starts playing a WAV file and returns at once; failures are silent.
    virtual void play_sound(std::span<const std::uint8_t> wav) = 0;
    // A window of this process is in front.
    virtual bool own_window_in_front() = 0;
    // An application runs in exclusive full screen (a Direct3D game).
    virtual bool exclusive_fullscreen() = 0;
    virtual NoticeScreen screen() = 0;
    virtual GlyphRasterizer& glyphs() = 0;
    // Makes the card window and draws its first, invisible frame.
    virtual Result<std::unique_ptr<NoticeWindow>> create_window(const NoticeWindowSpec& spec) = 0;
    // Asks an older card (of any thread) to close at once; failures are ignored.
    virtual void request_close(std::uint64_t window) = 0;
    // The system notification instead of the card; blocks while it shows.
    virtual void show_balloon(const OverlayNotice& notice) = 0;

  protected:
    NoticeDesktop() = default;
    NoticeDesktop(const NoticeDesktop&) = default;
    NoticeDesktop& operator=(const NoticeDesktop&) = default;
};

}  // namespace nurvo::overlay
