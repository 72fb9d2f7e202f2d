// nurvo_test_window: a small X client for the tests. It maps one window, prints its id on a line
// of its own and then follows commands on standard input until that closes:
//   fullscreen   asks the window manager for full screen (_NET_WM_STATE)
//   activate     asks the window manager to bring the window to the front and focus it, as a
//                pager would (_NET_ACTIVE_WINDOW); a new window is not always focused
//   shown        prints the value the timed picture shows (the --counter number), once the X
//                server has drawn it: what was on the screen at the moment of the answer
// Options:
//   --title TEXT --size WxH --fullscreen --transient-for ID --type utility --no-net-wm-pid
//   --pattern    repaints a moving bar thirty times a second
//   --noise      repaints the window with random pixels thirty times a second (a picture no
//                encoder can shrink: tests that need the recorder to write a lot)
//   --counter R  shows the number floor(CLOCK_MONOTONIC seconds × R) modulo 2^20 as 20 columns
//                across the window, the most significant bit first, white for 1 and black for 0;
//                it repaints at each change, in one request, so no capture sees half a picture
//   --flash P    white for 100 ms from every instant of CLOCK_MONOTONIC that is a whole multiple
//                of P microseconds, black otherwise (nurvo_test_clicks plays at the same instants)
//   --churn      instead of one window, creates and destroys windows in a loop
//   --count N    makes N such windows (one id line each); commands apply to the first
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Options {
    std::string title = "nurvo test window";
    std::uint16_t width = 320;
    std::uint16_t height = 240;
    bool fullscreen = false;
    xcb_window_t transient_for = XCB_NONE;
    bool utility = false;
    bool net_wm_pid = true;
    bool pattern = false;
    bool noise = false;
    std::uint32_t counter_rate = 0;    // 0: no counter
    std::int64_t flash_period_ns = 0;  // 0: no flashes
    bool churn = false;
    int count = 1;
};

xcb_atom_t atom(xcb_connection_t* c, std::string_view name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data());
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t value = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return value;
}

void set_text(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type,
              std::string_view text) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, type, 8,
                        static_cast<std::uint32_t>(text.size()), text.data());
}

void set_atoms(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t value,
               xcb_atom_t type = XCB_ATOM_ATOM) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, type, 32, 1, &value);
}

xcb_window_t make_window(xcb_connection_t* c, xcb_screen_t* screen, const Options& o) {
    const xcb_window_t w = xcb_generate_id(c);
    const std::uint32_t values[] = {screen->white_pixel,
                                    XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, o.width, o.height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    set_text(c, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, o.title);
    set_text(c, w, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"), o.title);
    set_text(c, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING,
             std::string_view("nurvo_test\0Nurvo_test\0", 22));
    std::array<char, 256> host{};
    ::gethostname(host.data(), host.size() - 1);
    set_text(c, w, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, host.data());
    if (o.net_wm_pid) {
        const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL,
                            32, 1, &pid);
    }
    if (o.transient_for != XCB_NONE) {
        set_atoms(c, w, XCB_ATOM_WM_TRANSIENT_FOR, o.transient_for, XCB_ATOM_WINDOW);
    }
    if (o.utility) {
        set_atoms(c, w, atom(c, "_NET_WM_WINDOW_TYPE"), atom(c, "_NET_WM_WINDOW_TYPE_UTILITY"));
    }
    if (o.fullscreen) {
        set_atoms(c, w, atom(c, "_NET_WM_STATE"), atom(c, "_NET_WM_STATE_FULLSCREEN"));
    }
    xcb_map_window(c, w);
    return w;
}

void request_fullscreen(xcb_connection_t* c, xcb_screen_t* screen, xcb_window_t w) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = w;
    event.type = atom(c, "_NET_WM_STATE");
    event.data.data32[0] = 1;  // add
    event.data.data32[1] = atom(c, "_NET_WM_STATE_FULLSCREEN");
    event.data.data32[3] = 1;  // a normal application
    xcb_send_event(c, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

void request_activation(xcb_connection_t* c, xcb_screen_t* screen, xcb_window_t w) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = w;
    event.type = atom(c, "_NET_ACTIVE_WINDOW");
    event.data.data32[0] = 2;  // from a pager: window managers do not refuse it
    xcb_send_event(c, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

void paint(xcb_connection_t* c, xcb_window_t w, xcb_gcontext_t gc, const Options& o, int frame) {
    xcb_clear_area(c, 0, w, 0, 0, o.width, o.height);
    if (o.pattern) {
        const std::int16_t x = static_cast<std::int16_t>((frame * 8) % (o.width > 0 ? o.width : 1));
        const xcb_rectangle_t bar{x, 0, 16, o.height};
        xcb_poly_fill_rectangle(c, w, gc, 1, &bar);
    }
}

// Random pixels over the whole window, in strips that fit one request each (24-bit TrueColor
// screens, 32 bits a pixel).
void paint_noise(xcb_connection_t* c, xcb_window_t w, xcb_gcontext_t gc, const Options& o,
                 std::uint64_t& state, std::vector<std::uint32_t>& pixels) {
    constexpr std::uint16_t strip_rows = 32;
    pixels.resize(std::size_t{o.width} * strip_rows);
    for (std::uint16_t top = 0; top < o.height; top += strip_rows) {
        const auto rows = static_cast<std::uint16_t>(std::min<int>(strip_rows, o.height - top));
        for (std::uint32_t& pixel : pixels) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            pixel = static_cast<std::uint32_t>(state) & 0x00FFFFFFU;
        }
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, gc, o.width, rows, 0,
                      static_cast<std::int16_t>(top), 0, 24,
                      static_cast<std::uint32_t>(std::size_t{o.width} * rows * 4),
                      reinterpret_cast<const std::uint8_t*>(pixels.data()));
    }
}

std::int64_t monotonic_ns() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

constexpr int counter_bits = 20;
constexpr std::int64_t flash_ns = 100'000'000;

// What the timed modes show now, and the time of their next change.
struct Shown {
    std::uint32_t value;
    std::int64_t next_change_ns;
};

Shown timed_picture(const Options& o, std::int64_t now) {
    if (o.counter_rate != 0) {
        const std::int64_t count = now / (1'000'000'000 / o.counter_rate);
        return {static_cast<std::uint32_t>(count) & ((1U << counter_bits) - 1),
                (count + 1) * (1'000'000'000 / o.counter_rate)};
    }
    const std::int64_t into_period = now % o.flash_period_ns;
    return into_period < flash_ns ? Shown{1, now - into_period + flash_ns}
                                  : Shown{0, now - into_period + o.flash_period_ns};
}

// Draws the picture off screen, then copies it to the window in one request.
void paint_timed(xcb_connection_t* c, xcb_window_t w, xcb_pixmap_t canvas, xcb_gcontext_t black,
                 xcb_gcontext_t white, const Options& o, std::uint32_t value) {
    const xcb_rectangle_t all{0, 0, o.width, o.height};
    if (o.counter_rate != 0) {
        xcb_poly_fill_rectangle(c, canvas, black, 1, &all);
        const int column = o.width / counter_bits;
        for (int bit = 0; bit < counter_bits; ++bit) {
            if ((value >> (counter_bits - 1 - bit)) & 1U) {
                const xcb_rectangle_t on{static_cast<std::int16_t>(bit * column), 0,
                                         static_cast<std::uint16_t>(column), o.height};
                xcb_poly_fill_rectangle(c, canvas, white, 1, &on);
            }
        }
    } else {
        xcb_poly_fill_rectangle(c, canvas, value != 0 ? white : black, 1, &all);
    }
    xcb_copy_area(c, canvas, w, black, 0, 0, 0, 0, o.width, o.height);
}

bool stdin_closed(int timeout_ms, std::string& buffer, std::string* line) {
    pollfd in{0, POLLIN, 0};
    if (::poll(&in, 1, timeout_ms) > 0) {
        char chunk[256];
        const ssize_t got = ::read(0, chunk, sizeof chunk);
        if (got <= 0) {
            return true;
        }
        buffer.append(chunk, static_cast<std::size_t>(got));
    }
    if (const std::size_t end = buffer.find('\n'); end != std::string::npos && line != nullptr) {
        *line = buffer.substr(0, end);
        buffer.erase(0, end + 1);
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--title" && has_value) {
            o.title = argv[++i];
        } else if (a == "--size" && has_value) {
            unsigned w = 0;
            unsigned h = 0;
            if (std::sscanf(argv[++i], "%ux%u", &w, &h) == 2) {
                o.width = static_cast<std::uint16_t>(w);
                o.height = static_cast<std::uint16_t>(h);
            }
        } else if (a == "--fullscreen") {
            o.fullscreen = true;
        } else if (a == "--transient-for" && has_value) {
            o.transient_for = static_cast<xcb_window_t>(std::strtoul(argv[++i], nullptr, 0));
        } else if (a == "--type" && has_value) {
            o.utility = std::string_view(argv[++i]) == "utility";
        } else if (a == "--no-net-wm-pid") {
            o.net_wm_pid = false;
        } else if (a == "--pattern") {
            o.pattern = true;
        } else if (a == "--noise") {
            o.noise = true;
        } else if (a == "--counter" && has_value) {
            o.counter_rate = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (a == "--flash" && has_value) {
            o.flash_period_ns = std::strtoll(argv[++i], nullptr, 10) * 1000;
        } else if (a == "--count" && has_value) {
            o.count = std::atoi(argv[++i]);
        } else if (a == "--churn") {
            o.churn = true;
        } else {
            std::fprintf(stderr, "nurvo_test_window: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c) != 0) {
        std::fprintf(stderr, "nurvo_test_window: no X display\n");
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    std::string buffer;

    if (o.churn) {
        std::printf("churning\n");
        std::fflush(stdout);
        while (!stdin_closed(0, buffer, nullptr)) {
            const xcb_window_t w = make_window(c, screen, o);
            xcb_flush(c);
            xcb_destroy_window(c, w);
            xcb_flush(c);
            if (xcb_connection_has_error(c) != 0) {
                return 1;
            }
        }
        xcb_disconnect(c);
        return 0;
    }

    const xcb_window_t w = make_window(c, screen, o);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    const std::uint32_t black = screen->black_pixel;
    xcb_create_gc(c, gc, w, XCB_GC_FOREGROUND, &black);
    const bool timed = o.counter_rate != 0 || o.flash_period_ns > flash_ns;
    const xcb_gcontext_t white_gc = xcb_generate_id(c);
    const std::uint32_t white = screen->white_pixel;
    xcb_create_gc(c, white_gc, w, XCB_GC_FOREGROUND, &white);
    const xcb_pixmap_t canvas = xcb_generate_id(c);
    xcb_create_pixmap(c, screen->root_depth, canvas, w, o.width, o.height);
    Shown shown = timed ? timed_picture(o, monotonic_ns()) : Shown{0, 0};
    std::printf("%u\n", w);
    for (int more = 1; more < o.count; ++more) {
        std::printf("%u\n", make_window(c, screen, o));
    }
    xcb_flush(c);
    std::fflush(stdout);

    int frame = 0;
    std::uint64_t noise_state = 0x9E3779B97F4A7C15ULL;
    std::vector<std::uint32_t> noise_pixels;
    const int fd = xcb_get_file_descriptor(c);
    while (true) {
        std::string line;
        pollfd x{fd, POLLIN, 0};
        ::poll(&x, 1, 0);
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            if ((event->response_type & 0x7F) == XCB_EXPOSE) {
                if (timed) {
                    paint_timed(c, w, canvas, gc, white_gc, o, shown.value);
                } else {
                    paint(c, w, gc, o, frame);
                }
            }
            std::free(event);
        }
        if (xcb_connection_has_error(c) != 0) {
            return 1;
        }
        int wait_ms = o.pattern || o.noise ? 33 : 20;
        if (timed) {
            const std::int64_t left = shown.next_change_ns - monotonic_ns();
            wait_ms = left <= 0 ? 0 : static_cast<int>((left + 999'999) / 1'000'000);
        }
        if (stdin_closed(wait_ms, buffer, &line)) {
            break;
        }
        if (line == "fullscreen") {
            request_fullscreen(c, screen, w);
        } else if (line == "activate") {
            request_activation(c, screen, w);
        }
        if (o.pattern) {
            paint(c, w, gc, o, ++frame);
        }
        if (o.noise) {
            paint_noise(c, w, gc, o, noise_state, noise_pixels);
        }
        if (timed) {
            if (const std::int64_t now = monotonic_ns(); now >= shown.next_change_ns) {
                shown = timed_picture(o, now);
                paint_timed(c, w, canvas, gc, white_gc, o, shown.value);
            }
        }
        xcb_flush(c);
        if (line == "shown") {
            // A round trip: the server has handled every request before it, the paint included.
            std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
            std::printf("%u\n", shown.value);
            std::fflush(stdout);
        }
    }
    xcb_disconnect(c);
    return 0;
}
