/*
 * Runs an X11 CLIPBOARD owner for a set of copied files on a thread of its own. publish stops any
 * earlier thread, makes an eventfd and starts run_owner, which opens a separate connection, builds
 * an Owner and reports through a promise whether take succeeded; publish blocks on that answer.
 * take creates an input-only window, gets a real server time from a property change, claims
 * CLIPBOARD and reads the owner back. serve then answers SelectionRequest events until
 * SelectionClear, a broken connection or a write to the eventfd. stop_locked wakes and joins the
 * thread and closes the descriptor, always under the mutex.
 */
#include "media/linux/desktop/clipboard_owner.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <array>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>

#include "core/os/thread_name.h"
#include "media/desktop/clipboard_text.h"
#include "media/desktop/desktop_texts.h"
#include "media/linux/x11/connection.h"

namespace nurvo::x11 {
namespace {

// Bounds how long take waits for the PropertyNotify that carries the server time.
constexpr int timestamp_wait_ms = 2000;

// Interned once per connection; stamp_property is a property of our own, used only to provoke a
// timestamped PropertyNotify on our window.
struct Atoms {
    xcb_atom_t clipboard;
    xcb_atom_t targets;
    xcb_atom_t timestamp;
    xcb_atom_t uri_list;
    xcb_atom_t gnome_copied;
    xcb_atom_t utf8_string;
    xcb_atom_t stamp_property;

    explicit Atoms(Connection& connection)
        : clipboard(connection.atom("CLIPBOARD")),
          targets(connection.atom("TARGETS")),
          timestamp(connection.atom("TIMESTAMP")),
          uri_list(connection.atom("text/uri-list")),
          gnome_copied(connection.atom("x-special/gnome-copied-files")),
          utf8_string(connection.atom("UTF8_STRING")),
          stamp_property(connection.atom("_NURVO_CLIPBOARD_STAMP")) {}
};

// Events from xcb are allocated with malloc by the library and are released with free.
struct EventFree {
    void operator()(xcb_generic_event_t* event) const noexcept { std::free(event); }
};
using Event = std::unique_ptr<xcb_generic_event_t, EventFree>;

// Waits up to `timeout_ms` for the next event; null on time-out or a broken connection.
Event wait_for_event(xcb_connection_t* connection, int timeout_ms) {
    // The deadline is fixed once, so repeated wake-ups that bring no event do not stretch the
    // total wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // Events xcb has already read into its buffer are taken first; polling the socket alone
        // would not see them.
        if (xcb_generic_event_t* event = xcb_poll_for_event(connection); event != nullptr) {
            return Event(event);
        }
        if (xcb_connection_has_error(connection) != 0) {
            return nullptr;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return nullptr;
        }
        // The poll result is not needed: a wake-up, a time-out and an interruption all loop back
        // to check the queue, the connection and the deadline.
        pollfd watched{xcb_get_file_descriptor(connection), POLLIN, 0};
        ::poll(&watched, 1, static_cast<int>(left.count()));
    }
}

// A server time for taking the selection (ICCCM asks for a real one, not CurrentTime): the
// time of the property change that appending nothing to our own window causes.
std::optional<xcb_timestamp_t> server_time(Connection& connection, xcb_window_t window,
                                           xcb_atom_t property) {
    // A zero-length append leaves the property's value as it is, but the server still sends
    // PropertyNotify with its time, which the window receives because it selected PropertyChange.
    xcb_change_property(connection.get(), XCB_PROP_MODE_APPEND, window, property, XCB_ATOM_STRING,
                        8, 0, nullptr);
    xcb_flush(connection.get());
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timestamp_wait_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        // Other events that arrive meanwhile are dropped; nothing is owned yet, so no request can
        // be pending.
        const Event event = wait_for_event(connection.get(), timestamp_wait_ms);
        if (!event) {
            return std::nullopt;
        }
        // The top bit of response_type marks events sent with SendEvent; masking it lets those
        // match too.
        if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
            const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
            if (change->window == window && change->atom == property) {
                return change->time;
            }
        }
    }
    return std::nullopt;
}

// Holds one connection and its window for one ownership. take must succeed before serve is useful,
// and destroying the window in the destructor also ends the window's ownership of the selection.
class Owner {
  public:
    Owner(std::unique_ptr<Connection> connection, desktop::ClipboardTexts texts)
        : connection_(std::move(connection)), atoms_(*connection_), texts_(std::move(texts)) {}
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;
    ~Owner() {
        if (window_ != XCB_WINDOW_NONE) {
            xcb_destroy_window(connection_->get(), window_);
            xcb_flush(connection_->get());
        }
    }

    Result<void> take() {
        xcb_connection_t* c = connection_->get();
        // The id is stored before the check so that a failed creation can reset it and the
        // destructor never destroys a window the server did not make.
        window_ = xcb_generate_id(c);
        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        const xcb_void_cookie_t made = xcb_create_window_checked(
            c, XCB_COPY_FROM_PARENT, window_, connection_->root(), 0, 0, 1, 1, 0,
            XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        // The checked request waits for the server, so a failure shows up here instead of as a
        // later error event.
        if (xcb_generic_error_t* error = xcb_request_check(c, made); error != nullptr) {
            std::free(error);
            window_ = XCB_WINDOW_NONE;
            return fail(desktop::texts::clipboard_failed("cannot make its window"));
        }
        const auto time = server_time(*connection_, window_, atoms_.stamp_property);
        if (!time) {
            return fail(desktop::texts::clipboard_failed("the X server gave no time"));
        }
        time_ = *time;
        // SetSelectionOwner has no reply and does nothing when the time is older than the current
        // owner's, so reading the owner back is the only way to know it worked.
        xcb_set_selection_owner(c, window_, atoms_.clipboard, time_);
        const auto owner =
            reply(c, xcb_get_selection_owner_reply, xcb_get_selection_owner(c, atoms_.clipboard));
        if (!owner || owner->owner != window_) {
            return fail(desktop::texts::clipboard_failed("another program kept the clipboard"));
        }
        return {};
    }

    // Answers requests until another client takes the clipboard, the connection breaks or a
    // byte arrives on `wake_fd`.
    void serve(int wake_fd) {
        xcb_connection_t* c = connection_->get();
        for (;;) {
            // Each queued event is handled before sleeping; the loop ends when xcb has nothing
            // buffered.
            while (xcb_generic_event_t* raw = xcb_poll_for_event(c)) {
                const Event event(raw);
                const auto kind = event->response_type & 0x7F;
                if (kind == XCB_SELECTION_REQUEST) {
                    answer(*reinterpret_cast<const xcb_selection_request_event_t*>(event.get()));
                } else if (kind == XCB_SELECTION_CLEAR) {
                    const auto* clear =
                        reinterpret_cast<const xcb_selection_clear_event_t*>(event.get());
                    if (clear->selection == atoms_.clipboard) {
                        return;  // another client owns it now
                    }
                }
                // Errors (kind 0) of the unchecked answers, such as a requestor window that
                // closed meanwhile, concern only that answer.
            }
            // The answers' property changes and SendEvents were only queued; flushing sends them
            // all before the thread blocks.
            xcb_flush(c);
            if (xcb_connection_has_error(c) != 0) {
                return;
            }
            std::array<pollfd, 2> watched{
                {{xcb_get_file_descriptor(c), POLLIN, 0}, {wake_fd, POLLIN, 0}}};
            // A time-out of -1 waits indefinitely; only X traffic or the wake descriptor ends the
            // wait.
            if (::poll(watched.data(), watched.size(), -1) < 0) {
                continue;  // interrupted
            }
            // A wake byte ends serving even if X events came in the same poll; those stay
            // unanswered.
            if (watched[1].revents != 0) {
                return;
            }
        }
    }

  private:
    // Maps a requested target to the prepared text. TARGETS and TIMESTAMP are handled in answer
    // before this is asked, so nullptr means a target that is not offered.
    const std::string* data_for(xcb_atom_t target) const {
        if (target == atoms_.uri_list) {
            return &texts_.uri_list;
        }
        if (target == atoms_.gnome_copied) {
            return &texts_.gnome_copied;
        }
        if (target == atoms_.utf8_string) {
            return &texts_.plain;
        }
        return nullptr;
    }

    // Writes the answer into the requestor's property and tells it; a request for another
    // selection, from before our ownership or for a target we lack is refused (property None).
    void answer(const xcb_selection_request_event_t& request) {
        xcb_connection_t* c = connection_->get();
        // Clients from before ICCCM 2 name no property: the target doubles as one.
        xcb_atom_t property = request.property != XCB_ATOM_NONE ? request.property : request.target;
        // A request stamped before our ownership time is for an earlier owner's data and is
        // refused.
        const bool ours = request.selection == atoms_.clipboard &&
                          (request.time == XCB_CURRENT_TIME || request.time >= time_);
        // The maximum request length counts 4-byte units and 32 bytes are kept back for the
        // request's own fields: a limit of 65,535 units allows 262,108 bytes of data.
        const std::size_t max_bytes =
            static_cast<std::size_t>(xcb_get_maximum_request_length(c)) * 4 - 32;
        if (!ours) {
            property = XCB_ATOM_NONE;
        } else if (request.target == atoms_.targets) {
            // TARGETS lists itself and TIMESTAMP besides the three data forms, matching the
            // branches below.
            const std::array<xcb_atom_t, 5> offered{atoms_.targets, atoms_.timestamp,
                                                    atoms_.uri_list, atoms_.gnome_copied,
                                                    atoms_.utf8_string};
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                XCB_ATOM_ATOM, 32, static_cast<std::uint32_t>(offered.size()),
                                offered.data());
        } else if (request.target == atoms_.timestamp) {
            // TIMESTAMP answers with the time the selection was taken, as one 32-bit integer.
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                XCB_ATOM_INTEGER, 32, 1, &time_);
        } else if (const std::string* data = data_for(request.target);
                   data != nullptr && data->size() <= max_bytes) {
            // A list too long for one request would need the incremental transfer; it is
            // refused instead (it would take thousands of files).
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                request.target, 8, static_cast<std::uint32_t>(data->size()),
                                data->data());
        } else {
            property = XCB_ATOM_NONE;
        }
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        // The notify echoes the request's time, selection and target; a property of None tells the
        // requestor its request was refused.
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = property;
        // xcb_send_event sends 32 bytes whatever the event's own size.
        std::array<char, 32> bytes{};
        std::memcpy(bytes.data(), &notify, sizeof notify);
        // With propagate false and an empty mask the event goes to the client that created the
        // requestor window.
        xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, bytes.data());
    }

    std::unique_ptr<Connection> connection_;
    Atoms atoms_;
    desktop::ClipboardTexts texts_;
    xcb_window_t window_ = XCB_WINDOW_NONE;
    // Stays CurrentTime until take stores the server time; answer compares request times with it.
    xcb_timestamp_t time_ = XCB_CURRENT_TIME;
};

// The promise is set exactly once on each path, so publish's wait always ends; serve runs only
// after success has been reported.
void run_owner(desktop::ClipboardTexts texts, int wake_fd, std::promise<Result<void>>& taken) {
    os::set_current_thread_name(clipboard_thread_name);
    std::unique_ptr<Connection> connection = Connection::open(nullptr);
    if (!connection) {
        taken.set_value(Result<void>(
            fail(desktop::texts::clipboard_failed("cannot connect to the X display"))));
        return;
    }
    // The Owner lives on this thread; when run_owner returns, its destructor destroys the window.
    Owner owner(std::move(connection), std::move(texts));
    Result<void> took = owner.take();
    const bool owning = took.has_value();
    taken.set_value(std::move(took));
    if (owning) {
        owner.serve(wake_fd);
    }
}

}  // namespace

// Taking the mutex keeps a concurrent publish from starting a thread while this one is being
// stopped.
ClipboardOwner::~ClipboardOwner() {
    std::lock_guard lock(mutex_);
    stop_locked();
}

void ClipboardOwner::stop_locked() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        (void)!::write(wake_fd_, &one, sizeof one);
        thread_.join();
    }
    // Closed only after the join, so the thread never polls a closed descriptor or one reused for
    // something else.
    if (wake_fd_ >= 0) {
        ::close(wake_fd_);
        wake_fd_ = -1;
    }
}

Result<void> ClipboardOwner::publish(const std::vector<std::filesystem::path>& files) {
    std::lock_guard lock(mutex_);
    stop_locked();
    // An event counter rather than a pipe: writing to it can never raise SIGPIPE, even after
    // the thread has ended by itself.
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0) {
        return fail(desktop::texts::clipboard_failed("no event descriptor for its thread"));
    }
    std::promise<Result<void>> taken;
    std::future<Result<void>> outcome = taken.get_future();
    // Paste targets need absolute paths.
    std::vector<std::filesystem::path> absolute;
    for (const std::filesystem::path& file : files) {
        // absolute resolves against the current working directory, so this happens before the
        // thread starts.
        absolute.push_back(std::filesystem::absolute(file));
    }
    // The texts are built here and moved into the thread along with the promise, so only the
    // thread sets it.
    thread_ = std::thread(
        [texts = desktop::clipboard_texts(absolute), wake = wake_fd_,
         taken = std::move(taken)]() mutable { run_owner(std::move(texts), wake, taken); });
    // Blocks until take has claimed the clipboard or failed, so on success the clipboard is ours
    // on return.
    Result<void> result = outcome.get();
    if (!result) {
        // On failure run_owner returns without serving; stop_locked joins that thread and closes
        // the eventfd.
        stop_locked();
    }
    return result;
}

}  // namespace nurvo::x11
