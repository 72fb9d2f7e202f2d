#include "ipc/server.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "core/json/writer.h"
#include "core/log/log.h"
#include "core/support/utf8.h"
#include "core/support/white_space.h"
#include "ipc/connection_workers.h"
#include "ipc/line_reader.h"
#include "ipc/log_limiter.h"
#include "ipc/transport.h"

namespace nurvo::ipc {
namespace {

using namespace std::chrono_literals;

constexpr int wake_attempts = 50;
constexpr auto wake_wait = 100ms;
constexpr auto wake_poll = 5ms;
constexpr auto accept_retry_pause = 100ms;
constexpr auto accept_failure_log_interval = 1s;

// What the connection threads share. Every thread counted in `accepting` may use the listener;
// the last of them to stop accepting after stop was asked drops it.
struct AcceptState {
    std::unique_ptr<Listener> listener;
    std::shared_ptr<std::atomic<bool>> stop;
    std::shared_ptr<std::atomic<bool>> finished;
    // Changed under `mutex` only; read by stop to see that its wake-ups take effect.
    std::shared_ptr<std::atomic<int>> accepting;
    std::shared_ptr<std::atomic<int>> live_connections;
    std::shared_ptr<ConnectionWorkers> workers;
    std::mutex mutex;
    LogLimiter failure_log{accept_failure_log_interval};  // under `mutex`
};

void lead(const std::shared_ptr<AcceptState>& state);

// Takes a slot for `stream`, or refuses it when all are taken. False: refused and closed.
bool admit(AcceptState& state, Stream& stream) {
    if (state.live_connections->fetch_add(1) >= max_live_connections) {
        state.live_connections->fetch_sub(1);
        NURVO_LOG_WARN(log_target, "ipc: too many connections, one refused");
        stream.close();
        return false;
    }
    return true;
}

// Ends accepting for good: idle threads end, and the listener goes first (closing the listening
// pipe or socket) so that a new server can take the name as soon as stop returns.
void shut_down(AcceptState& state, std::unique_ptr<Listener> listener) {
    state.workers->retire();
    listener.reset();
    state.finished->store(true);
}

// The calling thread gives up its place among the accepting threads (`accepting` is
// decremented). After stop, the last one out takes the listener along.
void stop_accepting(AcceptState& state) {
    std::unique_ptr<Listener> last;
    {
        std::lock_guard lock(state.mutex);
        if (state.accepting->fetch_sub(1) == 1 && state.stop->load()) {
            last = std::move(state.listener);
        }
    }
    if (last) {
        shut_down(state, std::move(last));
    }
}

// The calling thread has accepted a connection to serve. When it was the only one accepting,
// another thread (a waiting one, or a new one) takes its place, which happens only in a burst
// of clients; otherwise it just leaves the accepting to the others.
void leave_accepting_to_serve(const std::shared_ptr<AcceptState>& state) {
    bool hand_on = false;
    std::unique_ptr<Listener> last;
    {
        std::lock_guard lock(state->mutex);
        if (state->accepting->load() == 1 && !state->stop->load()) {
            // The place stays counted for the thread lent below, so the count reaches zero
            // only after stop.
            hand_on = true;
        } else if (state->accepting->fetch_sub(1) == 1) {
            last = std::move(state->listener);  // stop was asked meanwhile: nobody accepts now
        }
    }
    if (last) {
        shut_down(*state, std::move(last));
    }
    if (hand_on && !state->workers->lend([state] { lead(state); })) {
        // No thread to take over: this one accepts again after its connection.
        stop_accepting(*state);
    }
}

// After a connection: accept again when fewer than the target do, else go back to the waiting
// threads. False: the thread is done with accepting. After stop, drops the listener when no
// thread accepts any more.
bool rejoin_accepting(AcceptState& state) {
    std::unique_ptr<Listener> last;
    {
        std::lock_guard lock(state.mutex);
        if (!state.stop->load()) {
            if (state.accepting->load() >= idle_accepting_threads) {
                return false;
            }
            state.accepting->fetch_add(1);
            return true;
        }
        if (state.accepting->load() == 0) {
            last = std::move(state.listener);
        }
    }
    if (last) {
        shut_down(state, std::move(last));
    }
    return false;
}

// One accepting thread, counted in `accepting` when it starts. It serves what it accepts on
// itself, then accepts again or goes back to wait with the idle threads.
void lead(const std::shared_ptr<AcceptState>& state) {
    for (;;) {
        // Even after stop: each accepting thread ends on a wake-up of its own, as stop counts.
        auto accepted = state->listener->accept();
        if (state->stop->load()) {
            if (accepted && *accepted) {
                (*accepted)->close();
            }
            stop_accepting(*state);
            return;
        }
        if (!accepted) {
            bool log = false;
            {
                std::lock_guard lock(state->mutex);
                log = state->failure_log.allow(LogLimiter::Clock::now());
            }
            if (log) {
                NURVO_LOG_WARN(log_target, "ipc accept failed: {}", accepted.error().message);
            }
            std::this_thread::sleep_for(accept_retry_pause);
            continue;
        }
        if (!*accepted || !admit(*state, **accepted)) {
            continue;
        }
        leave_accepting_to_serve(state);
        state->workers->serve_here(std::move(*accepted));
        if (!rejoin_accepting(*state)) {
            return;
        }
    }
}

}  // namespace

struct IpcServer::Control {
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<int>> accepting = std::make_shared<std::atomic<int>>(0);
    std::unique_ptr<Waker> waker;
    std::shared_ptr<std::atomic<int>> live_connections = std::make_shared<std::atomic<int>>(0);
};

std::shared_ptr<const std::atomic<int>> IpcServer::live_connections() const noexcept {
    return control_ ? control_->live_connections : nullptr;
}

std::string bad_request_message(std::string_view error) {
    std::string message = "bad request: ";
    message += error;
    return message;
}

std::string fallback_error_line(std::string_view message) {
    std::string line = R"({"kind":"error","message":)";
    json::write_string(line, message);
    line.push_back('}');
    return line;
}

void serve_connection(Stream& stream, const LineHandler& handler) {
    LineReader reader(stream);
    std::string line;
    for (;;) {
        auto read = reader.read_line(line, max_request_line_bytes + 1, std::nullopt);
        if (!read) {
            NURVO_LOG_DEBUG(log_target, "ipc: connection read failed: {}", read.error().message);
            return;
        }
        if (line.empty() || !utf8::is_valid(line)) {
            return;
        }
        if (line.size() > max_request_line_bytes) {
            std::string answer(request_too_big_line);
            answer.push_back('\n');
            (void)stream.write_all(answer);
            return;
        }
        auto answered = handler(unicode::trim_end(line));
        std::string answer =
            answered ? std::move(*answered) : fallback_error_line(answered.error().message);
        answer.push_back('\n');
        if (!stream.write_all(answer)) {
            return;
        }
    }
}

IpcServer::IpcServer() noexcept = default;

IpcServer::~IpcServer() {
    stop();
}

IpcServer::IpcServer(IpcServer&& other) noexcept = default;

IpcServer& IpcServer::operator=(IpcServer&& other) noexcept {
    if (this != &other) {
        stop();
        base_name_ = std::move(other.base_name_);
        control_ = std::move(other.control_);
    }
    return *this;
}

void IpcServer::stop() noexcept {
    if (!control_ || control_->stop->exchange(true)) {
        return;
    }
    // Each wake-up ends one accepting thread; as soon as one has ended, the next is woken.
    for (int attempt = 0; attempt < wake_attempts; ++attempt) {
        const int accepting = control_->accepting->load();
        control_->waker->wake();
        for (auto waited = 0ms; waited <= wake_wait; waited += wake_poll) {
            if (control_->finished->load()) {
                control_->waker.reset();
                return;
            }
            if (control_->accepting->load() < accepting) {
                break;
            }
            std::this_thread::sleep_for(wake_poll);
        }
    }
    NURVO_LOG_WARN(log_target, "ipc: the accept thread did not stop; left behind");
    control_->waker.reset();
}

Result<IpcServer> serve_endpoint(std::string base_name, Endpoint endpoint,
                                 std::shared_ptr<const LineHandler> handler) {
    auto control = std::make_unique<IpcServer::Control>();
    auto state = std::make_shared<AcceptState>();
    state->listener = std::move(endpoint.listener);
    state->stop = control->stop;
    state->finished = control->finished;
    state->accepting = control->accepting;
    state->live_connections = control->live_connections;
    state->workers = ConnectionWorkers::create(std::move(handler), state->live_connections);
    control->waker = std::move(endpoint.waker);
    for (int started = 0; started < idle_accepting_threads; ++started) {
        {
            // Counted before the thread runs, as every accepting thread is.
            std::lock_guard lock(state->mutex);
            state->accepting->fetch_add(1);
        }
        if (!state->workers->lend([state] { lead(state); })) {
            std::lock_guard lock(state->mutex);
            state->accepting->fetch_sub(1);
            break;
        }
    }
    if (state->accepting->load() == 0) {
        return fail("failed to spawn the accept thread");
    }
    IpcServer server;
    server.base_name_ = std::move(base_name);
    server.control_ = std::move(control);
    return server;
}

Result<IpcServer> serve(std::string_view base_name, std::shared_ptr<const LineHandler> handler) {
    auto endpoint = transport::listen(base_name);
    if (!endpoint) {
        return fail(std::move(endpoint.error()));
    }
    return serve_endpoint(std::string(base_name), std::move(*endpoint), std::move(handler));
}

}  // namespace nurvo::ipc
