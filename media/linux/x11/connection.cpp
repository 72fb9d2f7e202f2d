/*
 * Owns one XCB connection and caches atoms in both directions. open connects and walks the setup's
 * screen list to the screen the display name chose. intern, atom and atom_name fill two maps kept
 * as mirror images, so a repeat lookup in either direction needs no round trip. The property
 * helpers split GetProperty into a request and a later take, so several requests can be in flight
 * before the first reply is awaited.
 */
#include "media/linux/x11/connection.h"

#include <cstring>

namespace nurvo::x11 {

std::unique_ptr<Connection> Connection::open(const char* display, int* error) {
    int screen_number = 0;
    xcb_connection_t* connection = xcb_connect(display, &screen_number);
    // xcb_connect returns a connection object even when it fails, so the error is read from that
    // object and the object must still be disconnected.
    if (const int code = xcb_connection_has_error(connection); code != 0) {
        if (error != nullptr) {
            *error = code;
        }
        xcb_disconnect(connection);
        return nullptr;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // The display name picks the screen, e.g. ":0.1" gives screen_number 1 and one step.
    for (int i = 0; i < screen_number && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        if (error != nullptr) {
            *error = XCB_CONN_CLOSED_INVALID_SCREEN;
        }
        xcb_disconnect(connection);
        return nullptr;
    }
    // screens.data points into the setup, which lives as long as the connection.
    return std::unique_ptr<Connection>(new Connection(connection, screens.data));
}

Connection::~Connection() {
    xcb_disconnect(connection_);
}

void Connection::intern(std::span<const std::string_view> names) {
    // All requests go out first and the replies are collected afterwards, so any number of names
    // costs one round trip; a name listed twice is requested twice and stored once.
    std::vector<std::pair<std::string, xcb_intern_atom_cookie_t>> pending;
    for (const std::string_view name : names) {
        if (!atoms_.contains(std::string(name))) {
            // only_if_exists is 0, so the server creates an atom for a name it does not know yet.
            pending.emplace_back(
                std::string(name),
                xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()),
                                name.data()));
        }
    }
    for (auto& [name, cookie] : pending) {
        const Reply<xcb_intern_atom_reply_t> answer =
            reply(connection_, xcb_intern_atom_reply, cookie);
        // A failed reply leaves the name uncached, so atom() gives XCB_ATOM_NONE and a later call
        // asks again.
        if (answer) {
            atoms_[name] = answer->atom;
            names_[answer->atom] = name;
        }
    }
}

xcb_atom_t Connection::atom(std::string_view name) {
    intern(std::span(&name, 1));
    const auto found = atoms_.find(std::string(name));
    return found != atoms_.end() ? found->second : xcb_atom_t{XCB_ATOM_NONE};
}

std::string Connection::atom_name(xcb_atom_t atom) {
    if (const auto found = names_.find(atom); found != names_.end()) {
        return found->second;
    }
    const Reply<xcb_get_atom_name_reply_t> answer =
        reply(connection_, xcb_get_atom_name_reply, xcb_get_atom_name(connection_, atom));
    // A failure is not cached, so the next call asks the server again.
    if (!answer) {
        return {};
    }
    std::string name(xcb_get_atom_name_name(answer.get()),
                     static_cast<std::size_t>(xcb_get_atom_name_name_length(answer.get())));
    names_[atom] = name;
    atoms_[name] = atom;
    return name;
}

std::vector<std::uint32_t> Property::items() const {
    std::vector<std::uint32_t> values;
    // Only format 32 holds items; format 8 or 16 data gives an empty list.
    if (format != 32) {
        return values;
    }
    // Trailing bytes beyond a multiple of 4 are dropped.
    values.resize(bytes.size() / 4);
    std::memcpy(values.data(), bytes.data(), values.size() * 4);
    return values;
}

std::optional<std::uint32_t> Property::first_item() const {
    const std::vector<std::uint32_t> values = items();
    return values.empty() ? std::nullopt : std::optional(values.front());
}

xcb_get_property_cookie_t request_property(xcb_connection_t* connection, xcb_window_t window,
                                           xcb_atom_t property) {
    // 262,144 four-byte words is 1 MiB; a longer value comes back cut.
    constexpr std::uint32_t max_words = 256 * 1024;
    return xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                            max_words);
}

Property take_property(xcb_connection_t* connection, xcb_get_property_cookie_t cookie) {
    const Reply<xcb_get_property_reply_t> answer =
        reply(connection, xcb_get_property_reply, cookie);
    Property property;
    // Type NONE means the property does not exist; the empty Property reports present() as false.
    if (!answer || answer->type == XCB_ATOM_NONE) {
        return property;
    }
    property.type = answer->type;
    property.format = answer->format;
    const auto* data = static_cast<const std::uint8_t*>(xcb_get_property_value(answer.get()));
    property.bytes.assign(data, data + xcb_get_property_value_length(answer.get()));
    return property;
}

}  // namespace nurvo::x11
