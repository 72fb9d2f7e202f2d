#pragma once
// One XCB connection with its interned atoms. XCB reports each request's error with that
// request's reply, so nothing here installs a process-wide error handler.

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace nurvo::x11 {

struct FreeDeleter {
    void operator()(void* pointer) const noexcept { std::free(pointer); }
};

// A reply as XCB allocates it.
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// Waits for the reply of `cookie`; a request that failed (a window closed meanwhile, a missing
// extension) gives null, and its error is dropped.
template <class ReplyFunction, class Cookie>
auto reply(xcb_connection_t* connection, ReplyFunction function, Cookie cookie) {
    xcb_generic_error_t* error = nullptr;
    auto* answer = function(connection, cookie, &error);
    std::free(error);
    return Reply<std::remove_pointer_t<decltype(answer)>>(answer);
}

class Connection {
  public:
    // Connects to `display` (null: $DISPLAY); none when that fails, with XCB's connection error
    // code (XCB_CONN_*) in `error` when given.
    static std::unique_ptr<Connection> open(const char* display, int* error = nullptr);

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    xcb_connection_t* get() const noexcept { return connection_; }
    xcb_window_t root() const noexcept { return root_; }
    // The screen the display name chose.
    const xcb_screen_t& screen() const noexcept { return *screen_; }
    // True once the server is gone or the stream broke; the connection is then useless.
    bool has_error() const noexcept { return xcb_connection_has_error(connection_) != 0; }

    // Interns every name not interned yet, in one round trip.
    void intern(std::span<const std::string_view> names);
    // The atom of `name` (interned on first use).
    xcb_atom_t atom(std::string_view name);
    // The name of `atom`, remembered; empty when it cannot be read.
    std::string atom_name(xcb_atom_t atom);

  private:
    Connection(xcb_connection_t* connection, const xcb_screen_t* screen)
        : connection_(connection), root_(screen->root), screen_(screen) {}

    xcb_connection_t* connection_;
    xcb_window_t root_;
    const xcb_screen_t* screen_;  // inside the connection's setup
    std::unordered_map<std::string, xcb_atom_t> atoms_;
    std::unordered_map<xcb_atom_t, std::string> names_;
};

// A property's value as 32-bit items (atoms, windows, cardinals), or its bytes.
struct Property {
    xcb_atom_t type = XCB_ATOM_NONE;
    std::uint8_t format = 0;
    std::vector<std::uint8_t> bytes;

    bool present() const noexcept { return type != XCB_ATOM_NONE; }
    std::vector<std::uint32_t> items() const;
    std::optional<std::uint32_t> first_item() const;
    std::string_view text() const noexcept {
        return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
    }
};

// Asks for a whole property (up to 1 MiB of it) of any type.
xcb_get_property_cookie_t request_property(xcb_connection_t* connection, xcb_window_t window,
                                           xcb_atom_t property);
Property take_property(xcb_connection_t* connection, xcb_get_property_cookie_t cookie);

}  // namespace nurvo::x11
