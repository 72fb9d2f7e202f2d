/*
 * Lists the RandR monitors of the root window, optionally with each one's refresh rate.
 * list_monitors reads the active monitors and turns each into a rectangle, a primary flag and the
 * name of its name atom, remembering its first output. read_rates then follows each output to its
 * CRTC and to the CRTC's current mode, and computes the rate with mode_rate_hz. Within each stage
 * of read_rates, the requests are sent before any of their replies is awaited.
 */
#include "media/linux/x11/monitors.h"

#include <xcb/randr.h>

#include <algorithm>
#include <cmath>

namespace nurvo::video {

// Rate = dot clock / (htotal × vtotal), rounded, e.g. 148,500,000 / (2200 × 1125) = 60. An
// interlaced mode doubles it and a double-scan mode halves it; a zero in any factor gives none.
std::optional<std::uint32_t> mode_rate_hz(std::uint32_t dot_clock, std::uint16_t htotal,
                                          std::uint16_t vtotal, std::uint32_t mode_flags) {
    if (dot_clock == 0 || htotal == 0 || vtotal == 0) {
        return std::nullopt;
    }
    double rate = static_cast<double>(dot_clock) / (static_cast<double>(htotal) * vtotal);
    if ((mode_flags & XCB_RANDR_MODE_FLAG_INTERLACE) != 0) {
        rate *= 2;
    }
    if ((mode_flags & XCB_RANDR_MODE_FLAG_DOUBLE_SCAN) != 0) {
        rate /= 2;
    }
    return static_cast<std::uint32_t>(std::lround(rate));
}

namespace {

// One per monitor, in the same order as listed, so read_rates can use index i for both.
struct Pending {
    xcb_atom_t name = XCB_ATOM_NONE;
    MonitorRef monitor;
    std::optional<xcb_randr_output_t> first_output;
};

bool has_randr(xcb_connection_t* c) {
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_randr_id);
    return extension != nullptr && extension->present != 0;
}

// The current rates of the monitors' first outputs, through their CRTCs' modes.
void read_rates(x11::Connection& connection, std::vector<Pending>& pending,
                std::vector<ListedMonitor>& listed) {
    xcb_connection_t* c = connection.get();
    // Sent before the output-info requests, so its reply is awaited alongside theirs.
    const auto resources_cookie = xcb_randr_get_screen_resources_current(c, connection.root());
    std::vector<std::optional<xcb_randr_get_output_info_cookie_t>> outputs;
    for (const Pending& p : pending) {
        outputs.push_back(p.first_output ? std::optional(xcb_randr_get_output_info(
                                               c, *p.first_output, XCB_CURRENT_TIME))
                                         : std::nullopt);
    }
    const auto resources =
        x11::reply(c, xcb_randr_get_screen_resources_current_reply, resources_cookie);
    std::vector<std::optional<xcb_randr_get_crtc_info_cookie_t>> crtcs;
    for (const auto& cookie : outputs) {
        std::optional<xcb_randr_get_crtc_info_cookie_t> crtc;
        if (cookie) {
            const auto output = x11::reply(c, xcb_randr_get_output_info_reply, *cookie);
            // An output without a CRTC gets no rate, and its entry stays empty.
            if (output && output->crtc != XCB_NONE) {
                crtc = xcb_randr_get_crtc_info(c, output->crtc, XCB_CURRENT_TIME);
            }
        }
        crtcs.push_back(crtc);
    }
    // crtcs has one entry per pending monitor, so index i addresses the matching listed entry.
    for (std::size_t i = 0; i < crtcs.size(); ++i) {
        if (!crtcs[i]) {
            continue;
        }
        const auto crtc = x11::reply(c, xcb_randr_get_crtc_info_reply, *crtcs[i]);
        // Without the resources reply no mode can be looked up; a CRTC whose mode is XCB_NONE
        // shows nothing.
        if (!crtc || !resources || crtc->mode == XCB_NONE) {
            continue;
        }
        const xcb_randr_mode_info_t* modes =
            xcb_randr_get_screen_resources_current_modes(resources.get());
        const int count = xcb_randr_get_screen_resources_current_modes_length(resources.get());
        for (int m = 0; m < count; ++m) {
            if (modes[m].id == crtc->mode) {
                listed[i].refresh_hz = mode_rate_hz(modes[m].dot_clock, modes[m].htotal,
                                                    modes[m].vtotal, modes[m].mode_flags);
            }
        }
    }
}

}  // namespace

std::vector<ListedMonitor> list_monitors(x11::Connection& connection, bool with_rates) {
    xcb_connection_t* c = connection.get();
    if (!has_randr(c)) {
        return {};
    }
    const auto answer = x11::reply(c, xcb_randr_get_monitors_reply,
                                   xcb_randr_get_monitors(c, connection.root(), 1));
    if (!answer) {
        return {};
    }
    std::vector<Pending> pending;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(answer.get()); it.rem > 0;
         xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t& info = *it.data;
        Pending p;
        p.name = info.name;
        // The third and fourth values are x+width and y+height, e.g. 1920×1080 at (1920, 0) gives
        // {1920, 0, 3840, 1080}.
        p.monitor.rect = ScreenRect{info.x, info.y, info.x + info.width, info.y + info.height};
        p.monitor.primary = info.primary != 0;
        if (xcb_randr_monitor_info_outputs_length(it.data) > 0) {
            p.first_output = xcb_randr_monitor_info_outputs(it.data)[0];
        }
        pending.push_back(p);
    }
    std::vector<ListedMonitor> listed;
    for (Pending& p : pending) {
        // Names are read after the whole monitor reply; each name not yet cached costs one round
        // trip.
        p.monitor.device_name = connection.atom_name(p.name);
        listed.push_back(ListedMonitor{p.monitor, std::nullopt});
    }
    // A server with no primary output (Xvfb, many plain set-ups) still has one monitor the
    // desktop starts on: the first, as on a desktop with exactly one primary monitor.
    if (!listed.empty() && std::none_of(listed.begin(), listed.end(),
                                        [](const ListedMonitor& m) { return m.monitor.primary; })) {
        listed.front().monitor.primary = true;
    }
    // The rates cost three more stages of requests, so they are read only when asked for.
    if (with_rates) {
        read_rates(connection, pending, listed);
    }
    return listed;
}

}  // namespace nurvo::video
