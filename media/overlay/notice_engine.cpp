/*
 * Decides how one notice appears. It plays the sound first, then drops notices that are invisible
 * or that are hidden because this process is in front. A game in exclusive fullscreen gets the
 * balloon instead. Otherwise it paints the card at the screen's scale, places it, and creates the
 * window from the first frame of an unstarted animation. It then claims the process-wide current
 * card, asking any older card to close, and runs the window until it is gone. A failure in
 * painting or in creating the window falls back to the balloon, so the caller never sees an error.
 */
#include "media/overlay/notice_engine.h"

#include <chrono>

#include "core/log/log.h"
#include "media/overlay/current_notice.h"
#include "media/overlay/geometry.h"
#include "media/overlay/notice_sounds.h"
#include "media/overlay/os/balloon_name.h"
#include "media/overlay_art/card.h"

namespace nurvo::overlay {
namespace {

// The picture of the card with both lines; a failing text step is an error.
Result<Canvas> paint_notice(const OverlayNotice& notice, const NoticeGeometry& g,
                            GlyphRasterizer& glyphs) {
    // The canvas covers the whole window, margin included, so the shadow around the card fits.
    Canvas canvas(g.window_width, g.window_height);
    paint_card(canvas, CardSize{g.scale, g.margin, g.card_width, g.card_height}, notice.failure);
    // The first text that fails stops painting, and its error is passed on to fall_back.
    if (auto drawn = draw_text(canvas, glyphs, notice.title, g.title); !drawn) {
        return fail(std::move(drawn.error()));
    }
    if (auto drawn = draw_text(canvas, glyphs, notice.detail, g.detail); !drawn) {
        return fail(std::move(drawn.error()));
    }
    return canvas;
}

void fall_back(NoticeDesktop& desktop, const OverlayNotice& notice, const Error& error) {
    NURVO_LOG_WARN(log_target, "overlay failed ({}); using {}", error.message, balloon_name);
    // This blocks for as long as the balloon shows, just like the fullscreen path.
    desktop.show_balloon(notice);
}

}  // namespace

double SteadyNoticeClock::now_ms() {
    using namespace std::chrono;
    // Milliseconds since the steady clock's epoch; only differences between readings carry
    // meaning.
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

void run_notice(const OverlayNotice& notice, NoticeDesktop& desktop, NoticeClock& clock) {
    // The sound plays even for notices that are invisible or that are suppressed below.
    if (notice.sound) {
        desktop.play_sound(notice.failure ? failure_sound() : saved_sound());
    }
    if (!notice.visible) {
        return;
    }
    // Failure notices are shown even over this process's own window.
    if (!notice.forced && !notice.failure && desktop.own_window_in_front()) {
        return;
    }
    if (desktop.exclusive_fullscreen()) {
        NURVO_LOG_INFO(log_target, "overlay: exclusive fullscreen game, using {}", balloon_name);
        desktop.show_balloon(notice);
        return;
    }
    const double started = clock.now_ms();
    const NoticeScreen screen = desktop.screen();
    const NoticeGeometry geometry = notice_geometry(notice_scale(screen.dpi));

    auto painted = paint_notice(notice, geometry, desktop.glyphs());
    if (!painted) {
        fall_back(desktop, notice, painted.error());
        return;
    }
    const NoticePlacement place = place_notice(geometry, screen.reference, notice.corner);
    // drawn_ms covers reading the screen, painting and placing the card.
    const double drawn_ms = clock.now_ms() - started;
    // The spec only holds a span over picture, so picture must live until create_window returns.
    const std::vector<std::uint8_t> picture = painted->to_bgra();
    // This animation serves only to compute the first frame, so its start time is never used.
    const NoticeAnimation unstarted(place.window_x, place.window_y, geometry.slide, place.direction,
                                    0.0);
    auto window = desktop.create_window(NoticeWindowSpec{
        geometry.window_width, geometry.window_height, unstarted.first_frame(), picture});
    if (!window) {
        fall_back(desktop, notice, window.error());
        return;
    }
    NoticeWindow& card = **window;
    // The card claims the current slot only once its window exists, and any older card on another
    // thread is asked to close.
    if (const auto older = current_notice::take_over(card.id())) {
        desktop.request_close(*older);
    }
    // The start time is read just before show, so window creation and the close request do not eat
    // into the entering phase.
    NoticeAnimation running(place.window_x, place.window_y, geometry.slide, place.direction,
                            clock.now_ms());
    card.show(running);
    NURVO_LOG_INFO(log_target, "overlay: \"{}\" · {} at {},{} ({}×{}, {:.2f}x), drawn in {:.1f} ms",
                   notice.title, notice.detail, place.window_x, place.window_y,
                   geometry.window_width, geometry.window_height, geometry.scale, drawn_ms);
    card.run();
    // This clears the slot only if no newer card has taken over while this one ran.
    current_notice::release(card.id());
}

}  // namespace nurvo::overlay
