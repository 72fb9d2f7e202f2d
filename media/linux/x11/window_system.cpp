/*
 * Implements the desktop window-system interface over an XCB connection in two phases. The
 * constructor reads the root window once: whether an EWMH window manager is present, the
 * foreground window, the current desktop, the monitors, and the window list, stored top first.
 * load_windows then sends a batch of requests for every listed window and turns the replies into
 * one Facts record per window in facts_. The per-window queries answer only from facts_, so a
 * window's facts are seen only after top_level_windows or process_of has loaded it; before that
 * the window reads as not listable.
 */
#include "media/linux/x11/window_system.h"

#include <unistd.h>
#include <xcb/res.h>

#include <algorithm>
#include <array>
#include <utility>

#include "core/support/utf16.h"
#include "core/support/utf8.h"
#include "media/desktop/monitor_geometry.h"
#include "media/linux/process_path.h"
#include "media/linux/x11/monitors.h"

namespace nurvo::x11 {
namespace {

// The constructor hands this list to intern before any lookup; every atom name looked up below
// appears here.
constexpr std::array<std::string_view, 22> atom_names = {
    "_NET_SUPPORTING_WM_CHECK",
    "_NET_ACTIVE_WINDOW",
    "_NET_CLIENT_LIST_STACKING",
    "_NET_CURRENT_DESKTOP",
    "_NET_WM_DESKTOP",
    "WM_STATE",
    "_NET_WM_STATE",
    "_NET_WM_STATE_HIDDEN",
    "_NET_WM_STATE_SKIP_TASKBAR",
    "_NET_WM_STATE_MAXIMIZED_VERT",
    "_NET_WM_STATE_MAXIMIZED_HORZ",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_UTILITY",
    "_NET_WM_WINDOW_TYPE_TOOLBAR",
    "_NET_WM_WINDOW_TYPE_MENU",
    "_NET_WM_WINDOW_TYPE_DOCK",
    "_NET_WM_WINDOW_TYPE_DESKTOP",
    "_NET_WM_WINDOW_TYPE_SPLASH",
    "_NET_WM_WINDOW_TYPE_NOTIFICATION",
    "_NET_WM_PID",
    "_NET_WM_NAME",
    "UTF8_STRING",
};

constexpr std::uint32_t iconic_state = 3;           // WM_STATE IconicState
constexpr std::uint32_t all_desktops = 0xFFFFFFFF;  // _NET_WM_DESKTOP of a sticky window

xcb_window_t window_of(media::WindowHandle handle) {
    return static_cast<xcb_window_t>(handle);
}

// XCB_ATOM_NONE never counts as contained, even if the list holds a zero item.
bool contains(const std::vector<std::uint32_t>& items, xcb_atom_t atom) {
    return atom != XCB_ATOM_NONE && std::find(items.begin(), items.end(), atom) != items.end();
}

// Each byte becomes its code point: ASCII stays one byte, and 0x80–0xFF become two bytes; 0xE9
// gives 0xC3 (0xC0 | 0xE9 >> 6) then 0xA9 (0x80 | 0xE9 & 0x3F).
std::string latin1_to_utf8(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

std::string host_name() {
    // Zero-filled and passed one byte short, so the name stays NUL-terminated even if gethostname
    // truncates it.
    std::array<char, 256> buffer{};
    if (::gethostname(buffer.data(), buffer.size() - 1) != 0) {
        return {};
    }
    return std::string(buffer.data());
}

// Trailing NUL bytes are dropped so a WM_CLIENT_MACHINE value carrying them still compares equal
// to the host name.
std::string_view without_nuls(std::string_view text) {
    while (!text.empty() && text.back() == '\0') {
        text.remove_suffix(1);
    }
    return text;
}

bool has_extension(xcb_connection_t* c, xcb_extension_t* extension) {
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(c, extension);
    return data != nullptr && data->present != 0;
}

// The top-level window (a child of the root) holding `window`.
std::optional<xcb_window_t> top_level_of(xcb_connection_t* c, xcb_window_t root,
                                         xcb_window_t window) {
    // Climbs one parent per query until the parent is the root or none; a failed query, such as
    // for a window destroyed meanwhile, or more than 64 levels gives none.
    for (int depth = 0; depth < 64; ++depth) {
        const auto tree = reply(c, xcb_query_tree_reply, xcb_query_tree(c, window));
        if (!tree) {
            return std::nullopt;
        }
        if (tree->parent == root || tree->parent == XCB_NONE) {
            return window;
        }
        window = tree->parent;
    }
    return std::nullopt;
}

// Pending cookies for one window; load_windows fills one per listed window, in windows_ order,
// before reading any reply.
struct Cookies {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_property_cookie_t wm_state;
    xcb_get_property_cookie_t net_state;
    xcb_get_property_cookie_t transient_for;
    xcb_get_property_cookie_t window_type;
    xcb_get_property_cookie_t desktop;
    xcb_get_property_cookie_t net_pid;
    xcb_get_property_cookie_t client_machine;
    xcb_get_property_cookie_t net_name;
    xcb_get_property_cookie_t name;
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t origin;
    std::optional<xcb_res_query_client_ids_cookie_t> client_ids;
};

// Takes the first client id in the X-Resource reply that has the local-client-pid flag and at
// least one value; that first value is the pid. None when the reply fails or no id matches.
std::optional<std::uint32_t> pid_from_client_ids(xcb_connection_t* c,
                                                 xcb_res_query_client_ids_cookie_t cookie) {
    const auto ids = reply(c, xcb_res_query_client_ids_reply, cookie);
    if (!ids) {
        return std::nullopt;
    }
    for (auto it = xcb_res_query_client_ids_ids_iterator(ids.get()); it.rem > 0;
         xcb_res_client_id_value_next(&it)) {
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) != 0 &&
            xcb_res_client_id_value_value_length(it.data) >= 1) {
            return xcb_res_client_id_value_value(it.data)[0];
        }
    }
    return std::nullopt;
}

}  // namespace

XWindowSystem::XWindowSystem(Connection& connection) : connection_(connection) {
    connection_.intern(atom_names);
    xcb_connection_t* c = connection_.get();
    const xcb_window_t root = connection_.root();
    // All six requests go out before the first reply is taken, so the constructor waits once.
    const auto check = request_property(c, root, connection_.atom("_NET_SUPPORTING_WM_CHECK"));
    const auto active = request_property(c, root, connection_.atom("_NET_ACTIVE_WINDOW"));
    const auto stacking = request_property(c, root, connection_.atom("_NET_CLIENT_LIST_STACKING"));
    const auto desktop = request_property(c, root, connection_.atom("_NET_CURRENT_DESKTOP"));
    const auto focus = xcb_get_input_focus(c);
    const auto tree = xcb_query_tree(c, root);

    // A window manager counts as present when _NET_SUPPORTING_WM_CHECK on the root names a window.
    managed_ = take_property(c, check).first_item().value_or(XCB_NONE) != XCB_NONE;
    const Property active_window = take_property(c, active);
    const Property stacking_list = take_property(c, stacking);
    current_desktop_ = take_property(c, desktop).first_item();
    const auto focused = reply(c, xcb_get_input_focus_reply, focus);
    const auto children = reply(c, xcb_query_tree_reply, tree);

    // With a manager the foreground is _NET_ACTIVE_WINDOW; without one it is the focus window
    // climbed to its top-level ancestor, skipping no focus, the root and PointerRoot.
    if (managed_) {
        const xcb_window_t window = active_window.first_item().value_or(XCB_NONE);
        if (window != XCB_NONE) {
            foreground_ = media::WindowHandle{window};
        }
    } else if (focused && focused->focus != XCB_NONE && focused->focus != root &&
               focused->focus != XCB_INPUT_FOCUS_POINTER_ROOT) {
        if (const std::optional<xcb_window_t> top = top_level_of(c, root, focused->focus)) {
            foreground_ = media::WindowHandle{*top};
        }
    }

    // The stacking list is used only when a manager keeps it; otherwise the root's children are
    // listed and listability is judged per window in load_windows.
    if (managed_ && stacking_list.present()) {
        windows_ = stacking_list.items();
    } else if (children) {
        const xcb_window_t* list = xcb_query_tree_children(children.get());
        windows_.assign(list, list + xcb_query_tree_children_length(children.get()));
        managed_ = false;  // the tree's windows need the override-redirect filter
    }
    std::reverse(windows_.begin(), windows_.end());  // bottom-to-top lists, top first here

    // Read without rates; only the references are kept, for nearest_monitor.
    for (const video::ListedMonitor& listed : video::list_monitors(connection_, false)) {
        monitors_.push_back(listed.monitor);
    }
}

void XWindowSystem::load_windows() {
    xcb_connection_t* c = connection_.get();
    const xcb_window_t root = connection_.root();
    // Checked once; without X-Resource no client-id request is sent and pids come only from
    // _NET_WM_PID.
    const bool has_res = has_extension(c, &xcb_res_id);
    const xcb_atom_t net_state = connection_.atom("_NET_WM_STATE");
    const xcb_atom_t window_type = connection_.atom("_NET_WM_WINDOW_TYPE");
    const xcb_atom_t wm_desktop = connection_.atom("_NET_WM_DESKTOP");
    const xcb_atom_t wm_state = connection_.atom("WM_STATE");
    const xcb_atom_t net_pid = connection_.atom("_NET_WM_PID");
    const xcb_atom_t net_name = connection_.atom("_NET_WM_NAME");

    // Every request for every window first, then every reply: one wait for the lot.
    std::vector<Cookies> cookies;
    // cookies[i] belongs to windows_[i]; the reply loop depends on that index match.
    cookies.reserve(windows_.size());
    for (const xcb_window_t window : windows_) {
        Cookies& k = cookies.emplace_back();
        k.attributes = xcb_get_window_attributes(c, window);
        k.wm_state = request_property(c, window, wm_state);
        k.net_state = request_property(c, window, net_state);
        k.transient_for = request_property(c, window, XCB_ATOM_WM_TRANSIENT_FOR);
        k.window_type = request_property(c, window, window_type);
        k.desktop = request_property(c, window, wm_desktop);
        k.net_pid = request_property(c, window, net_pid);
        k.client_machine = request_property(c, window, XCB_ATOM_WM_CLIENT_MACHINE);
        k.net_name = request_property(c, window, net_name);
        k.name = request_property(c, window, XCB_ATOM_WM_NAME);
        k.geometry = xcb_get_geometry(c, window);
        k.origin = xcb_translate_coordinates(c, window, root, 0, 0);
        if (has_res) {
            const xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
            k.client_ids = xcb_res_query_client_ids(c, 1, &spec);
        }
    }

    const std::array<xcb_atom_t, 7> tool_types = {
        connection_.atom("_NET_WM_WINDOW_TYPE_UTILITY"),
        connection_.atom("_NET_WM_WINDOW_TYPE_TOOLBAR"),
        connection_.atom("_NET_WM_WINDOW_TYPE_MENU"),
        connection_.atom("_NET_WM_WINDOW_TYPE_DOCK"),
        connection_.atom("_NET_WM_WINDOW_TYPE_DESKTOP"),
        connection_.atom("_NET_WM_WINDOW_TYPE_SPLASH"),
        connection_.atom("_NET_WM_WINDOW_TYPE_NOTIFICATION")};
    const xcb_atom_t hidden = connection_.atom("_NET_WM_STATE_HIDDEN");
    const xcb_atom_t skip_taskbar = connection_.atom("_NET_WM_STATE_SKIP_TASKBAR");
    const xcb_atom_t maximized_vert = connection_.atom("_NET_WM_STATE_MAXIMIZED_VERT");
    const xcb_atom_t maximized_horz = connection_.atom("_NET_WM_STATE_MAXIMIZED_HORZ");
    const xcb_atom_t utf8_string = connection_.atom("UTF8_STRING");
    const std::string host = host_name();

    for (std::size_t i = 0; i < windows_.size(); ++i) {
        Cookies& k = cookies[i];
        Facts f;
        const auto attributes = reply(c, xcb_get_window_attributes_reply, k.attributes);
        if (attributes) {
            f.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            // A managed list counts every window; a tree list leaves out override-redirect and
            // input-only windows.
            f.listable = managed_ || (attributes->override_redirect == 0 &&
                                      attributes->_class != XCB_WINDOW_CLASS_INPUT_ONLY);
        } else {
            f.listable = false;  // gone since the list was read
        }
        const std::vector<std::uint32_t> states = take_property(c, k.net_state).items();
        // Either WM_STATE IconicState or _NET_WM_STATE_HIDDEN alone marks the window minimized.
        f.iconic =
            take_property(c, k.wm_state).first_item() == iconic_state || contains(states, hidden);
        f.owned = take_property(c, k.transient_for).first_item().value_or(XCB_NONE) != XCB_NONE;
        const std::vector<std::uint32_t> types = take_property(c, k.window_type).items();
        f.tool = contains(states, skip_taskbar) ||
                 std::any_of(tool_types.begin(), tool_types.end(),
                             [&](xcb_atom_t type) { return contains(types, type); });
        const std::optional<std::uint32_t> desktop = take_property(c, k.desktop).first_item();
        // Desktop 2 while the current one is 0 gives true; a sticky window, a window without
        // _NET_WM_DESKTOP, or an unknown current desktop gives false.
        f.cloaked = desktop && current_desktop_ && *desktop != all_desktops &&
                    *desktop != *current_desktop_;
        // A window maximized in one direction only is not reported as maximized.
        f.maximized = contains(states, maximized_vert) && contains(states, maximized_horz);

        const std::optional<std::uint32_t> declared_pid = take_property(c, k.net_pid).first_item();
        const Property machine = take_property(c, k.client_machine);
        const Property net_title = take_property(c, k.net_name);
        const Property title = take_property(c, k.name);
        // _NET_WM_NAME counts only when typed UTF8_STRING; else WM_NAME, read as UTF-8 when so
        // typed and as Latin-1 otherwise. Without either the title stays empty.
        if (net_title.present() && net_title.type == utf8_string) {
            f.title = utf16::from_utf8(net_title.text());
        } else if (title.present()) {
            f.title = utf16::from_utf8(title.type == utf8_string ? std::string(title.text())
                                                                 : latin1_to_utf8(title.text()));
        }
        const auto geometry = reply(c, xcb_get_geometry_reply, k.geometry);
        const auto origin = reply(c, xcb_translate_coordinates_reply, k.origin);
        // The translated origin is in root coordinates: origin (100, 50) with size 800×600 gives
        // (100, 50, 900, 650). If either reply fails the rectangle stays default.
        if (geometry && origin) {
            f.rect =
                video::ScreenRect{origin->dst_x, origin->dst_y, origin->dst_x + geometry->width,
                                  origin->dst_y + geometry->height};
        }
        std::optional<std::uint32_t> pid;
        if (k.client_ids) {
            pid = pid_from_client_ids(c, *k.client_ids);
        }
        // _NET_WM_PID is accepted only when WM_CLIENT_MACHINE matches this host, so a pid declared
        // by a client on another machine is not taken as a local process. Neither source gives 0.
        if (!pid && declared_pid && !host.empty() && without_nuls(machine.text()) == host) {
            pid = declared_pid;
        }
        f.process_id = pid.value_or(0);
        // Replaces facts from an earlier load; an entry is stored even for a window that has gone,
        // marked not listable.
        facts_.insert_or_assign(windows_[i], std::move(f));
    }
}

std::uint32_t XWindowSystem::process_of(media::WindowHandle window) {
    if (const auto found = facts_.find(window_of(window)); found != facts_.end()) {
        return found->second.process_id;
    }
    // Loads just this window by swapping in a one-item list and restoring the listing after;
    // load_windows always stores its entry, so the lookup below finds it.
    const std::vector<xcb_window_t> listed = std::exchange(windows_, {window_of(window)});
    load_windows();
    windows_ = listed;
    return facts_[window_of(window)].process_id;
}

const XWindowSystem::Facts& XWindowSystem::facts(media::WindowHandle window) {
    // Returned for windows never loaded: not listable, every other fact at its default.
    static const Facts unknown = [] {
        Facts gone;
        gone.listable = false;
        return gone;
    }();
    // find rather than operator[], so asking about an unknown window adds nothing to facts_.
    const auto found = facts_.find(window_of(window));
    return found != facts_.end() ? found->second : unknown;
}

std::optional<media::WindowHandle> XWindowSystem::foreground() {
    return foreground_;
}

std::vector<media::WindowHandle> XWindowSystem::top_level_windows() {
    // Reloads on each call and keeps the top-first order.
    load_windows();
    std::vector<media::WindowHandle> listed;
    for (const xcb_window_t window : windows_) {
        if (facts_[window].listable) {
            listed.push_back(media::WindowHandle{window});
        }
    }
    return listed;
}

bool XWindowSystem::is_visible(media::WindowHandle window) {
    return facts(window).viewable;
}

bool XWindowSystem::is_minimized(media::WindowHandle window) {
    return facts(window).iconic;
}

bool XWindowSystem::has_owner(media::WindowHandle window) {
    return facts(window).owned;
}

bool XWindowSystem::is_tool_window(media::WindowHandle window) {
    return facts(window).tool;
}

bool XWindowSystem::is_cloaked(media::WindowHandle window) {
    return facts(window).cloaked;
}

std::uint32_t XWindowSystem::process_id(media::WindowHandle window) {
    return facts(window).process_id;
}

std::uint32_t XWindowSystem::own_process_id() {
    return static_cast<std::uint32_t>(::getpid());
}

std::optional<std::string> XWindowSystem::image_path(std::uint32_t process_id) {
    return xdg::process_image_path(process_id);
}

video::ScreenRect XWindowSystem::rectangle(media::WindowHandle window) {
    return facts(window).rect;
}

// Uses the rectangle from the last load; none when no monitor index comes back.
std::optional<video::MonitorRef> XWindowSystem::nearest_monitor(media::WindowHandle window) {
    const std::optional<std::size_t> index =
        desktop::nearest_monitor(facts(window).rect, monitors_);
    return index ? std::optional(monitors_[*index]) : std::nullopt;
}

std::u16string XWindowSystem::title(media::WindowHandle window) {
    return facts(window).title;
}

bool XWindowSystem::is_maximized(media::WindowHandle window) {
    return facts(window).maximized;
}

bool XWindowSystem::exclusive_fullscreen() {
    return false;  // X11 has no exclusive full screen
}

}  // namespace nurvo::x11
