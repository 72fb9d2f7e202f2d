// nurvo_pattern_window: a test picture for the capture tests. It maps one window, prints its id
// on a line of its own and repaints it at a given rate until it is ended:
//   the top half: nine colour bars (white, yellow, cyan, green, magenta, red, blue, 50% grey,
//   black), each width/9 wide;
//   the bottom half: a full-width grey gradient with noise that moves every frame.
// Options: --size WxH (default 1280x720), --rate N (frames per second, default 30),
//   --solid RRGGBB (the whole window one colour, no motion), --at X,Y (position).
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// Written directly as GC foreground pixel values, so they appear as these RRGGBB colours on a
// 24-bit TrueColor screen.
constexpr std::array<std::uint32_t, 9> bar_colours{0xFFFFFF, 0xFFFF00, 0x00FFFF, 0x00FF00, 0xFF00FF,
                                                   0xFF0000, 0x0000FF, 0x808080, 0x000000};

struct Options {
    std::uint16_t width = 1280;
    std::uint16_t height = 720;
    int rate = 30;
    std::optional<std::uint32_t> solid;
    std::int16_t x = 0;
    std::int16_t y = 0;
};

// Paints into one window with one GC. band_ is a pixmap twice the window width holding the lower
// half's noisy gradient, so resize must run before paint_band.
class Painter {
  public:
    Painter(xcb_connection_t* c, xcb_screen_t* screen, xcb_window_t w)
        : c_(c), screen_(screen), w_(w), gc_(xcb_generate_id(c)) {
        xcb_create_gc(c_, gc_, w_, 0, nullptr);
    }

    // An unchanged size keeps the current pixmap. Moves reported by ConfigureNotify therefore do
    // not rebuild the band or its noise.
    void resize(std::uint16_t width, std::uint16_t height) {
        if (width == width_ && height == height_) {
            return;
        }
        width_ = width;
        height_ = height;
        if (band_ != XCB_NONE) {
            xcb_free_pixmap(c_, band_);
        }
        // The moving band: two periods of the gradient side by side, copied at an offset.
        band_ = xcb_generate_id(c_);
        // The band is the bottom part, so an odd height gives it the extra row: a height of 721
        // gives a band of 361.
        const std::uint16_t band_height = static_cast<std::uint16_t>(height_ - height_ / 2);
        xcb_create_pixmap(c_, screen_->root_depth, band_, w_,
                          static_cast<std::uint16_t>(2 * width_), band_height);
        std::vector<std::uint32_t> row(2u * width_);
        // A fixed seed means every rebuild at a given size yields the same noise.
        std::uint32_t noise = 12345;
        for (std::uint16_t y = 0; y < band_height; ++y) {
            for (std::size_t x = 0; x < row.size(); ++x) {
                // The linear congruential step feeds (noise >> 16) % 33 − 16, an offset from −16
                // to 16 added to the gradient and clamped to 0..255.
                noise = noise * 1103515245u + 12345u;
                // The base repeats every width_ columns, so any copy of width_ columns shows one
                // full period. At width 1280, columns 640 and 1920 both get base 127.
                const int base = static_cast<int>((x % width_) * 255 / width_);
                const int value =
                    std::clamp(base + static_cast<int>((noise >> 16) % 33) - 16, 0, 255);
                const auto v = static_cast<std::uint32_t>(value);
                row[x] = v << 16 | v << 8 | v;
            }
            // One row per request, at 32 bits per pixel, hence row.size() * 4 bytes.
            xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, band_, gc_,
                          static_cast<std::uint16_t>(row.size()), 1, 0,
                          static_cast<std::int16_t>(y), 0, screen_->root_depth,
                          static_cast<std::uint32_t>(row.size() * 4),
                          reinterpret_cast<const std::uint8_t*>(row.data()));
        }
    }

    void paint_bars(const Options& o) {
        if (o.solid) {
            fill(*o.solid, 0, 0, width_, height_);
            return;
        }
        for (std::size_t i = 0; i < bar_colours.size(); ++i) {
            // Integer division spreads the remainder between bars, so they tile the full width
            // without gaps. At width 1280, bar 0 spans 0..142 and bar 1 spans 142..284.
            const int left = static_cast<int>(i * width_ / bar_colours.size());
            const int right = static_cast<int>((i + 1) * width_ / bar_colours.size());
            fill(bar_colours[i], left, 0, right - left, height_ / 2);
        }
    }

    void paint_band(const Options& o, int frame) {
        if (o.solid || width_ == 0) {
            return;
        }
        // The source moves 7 pixels a frame and wraps at width_. At width 1280, frame 200 gives
        // 1400 % 1280 = 120. Offset plus width_ always stays inside the 2 × width_ pixmap.
        const auto offset = static_cast<std::int16_t>((frame * 7) % width_);
        xcb_copy_area(c_, band_, w_, gc_, offset, 0, 0, static_cast<std::int16_t>(height_ / 2),
                      width_, static_cast<std::uint16_t>(height_ - height_ / 2));
    }

  private:
    void fill(std::uint32_t colour, int x, int y, int width, int height) {
        // Every fill first sets the GC colour, since all painting shares one GC.
        xcb_change_gc(c_, gc_, XCB_GC_FOREGROUND, &colour);
        const xcb_rectangle_t r{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                                static_cast<std::uint16_t>(width),
                                static_cast<std::uint16_t>(height)};
        xcb_poly_fill_rectangle(c_, w_, gc_, 1, &r);
    }

    xcb_connection_t* c_;
    xcb_screen_t* screen_;
    xcb_window_t w_;
    xcb_gcontext_t gc_;
    xcb_pixmap_t band_ = XCB_NONE;
    std::uint16_t width_ = 0;
    std::uint16_t height_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    Options o;
    // Options are read in flag/value pairs. An unknown flag, or a value that fails to parse, exits
    // with 2. A trailing flag with no value is never looked at.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view a = argv[i];
        unsigned w = 0;
        unsigned h = 0;
        int x = 0;
        int y = 0;
        if (a == "--size" && std::sscanf(argv[i + 1], "%ux%u", &w, &h) == 2) {
            o.width = static_cast<std::uint16_t>(w);
            o.height = static_cast<std::uint16_t>(h);
        } else if (a == "--rate") {
            // A rate of at least 1 keeps the interval division below from dividing by zero.
            o.rate = std::max(1, std::atoi(argv[i + 1]));
        } else if (a == "--solid") {
            // The value is parsed as hex RRGGBB, stopping at the first character that is not a hex
            // digit.
            o.solid = static_cast<std::uint32_t>(std::strtoul(argv[i + 1], nullptr, 16));
        } else if (a == "--at" && std::sscanf(argv[i + 1], "%d,%d", &x, &y) == 2) {
            o.x = static_cast<std::int16_t>(x);
            o.y = static_cast<std::int16_t>(y);
        } else {
            std::fprintf(stderr, "nurvo_pattern_window: bad option %s\n", argv[i]);
            return 2;
        }
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c) != 0) {
        std::fprintf(stderr, "nurvo_pattern_window: no X display\n");
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t w = xcb_generate_id(c);
    // STRUCTURE_NOTIFY delivers the ConfigureNotify events that carry size changes, and EXPOSURE
    // reports damaged areas.
    const std::uint32_t values[] = {XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, o.x, o.y, o.width, o.height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK,
                      values);
    constexpr std::string_view title = "nurvo pattern";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(title.size()), title.data());
    xcb_map_window(c, w);
    Painter painter(c, screen, w);
    painter.resize(o.width, o.height);
    painter.paint_bars(o);
    xcb_flush(c);
    // The id is printed only once the window is mapped and the first paint has been flushed.
    std::printf("%u\n", w);
    std::fflush(stdout);

    using SteadyClock = std::chrono::steady_clock;
    // At 30 frames per second this is 1,000,000,000 / 30 = 33,333,333 ns.
    const auto interval = std::chrono::nanoseconds(1'000'000'000 / o.rate);
    // Deadlines advance from the start time rather than from now, so a late frame is followed by a
    // shorter sleep and the average rate holds.
    auto next = SteadyClock::now();
    for (int frame = 0;; ++frame) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            // Masking with 0x7F clears the bit marking events delivered by SendEvent, so those are
            // matched too.
            const int type = event->response_type & 0x7F;
            if (type == XCB_CONFIGURE_NOTIFY) {
                const auto* configure = reinterpret_cast<xcb_configure_notify_event_t*>(event);
                painter.resize(configure->width, configure->height);
                painter.paint_bars(o);
            } else if (type == XCB_EXPOSE) {
                painter.paint_bars(o);
            }
            std::free(event);
        }
        // A lost X connection ends the program with 1. Otherwise the loop runs until the process
        // is killed.
        if (xcb_connection_has_error(c) != 0) {
            return 1;
        }
        painter.paint_bars(o);  // again each frame: what was covered is whole again at once
        painter.paint_band(o, frame);
        xcb_flush(c);
        next += interval;
        std::this_thread::sleep_until(next);
    }
}
