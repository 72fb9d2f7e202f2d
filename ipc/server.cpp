#include "ipc/server.h"

#include <atomic>
#include <chrono>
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

// What the accepting threads share. Only the thread leading at the moment uses the listener.
struct AcceptState {
    std::unique_ptr<Listener> listener;
    std::shared_ptr<std::atomic<bool>> stop;
    std::shared_ptr<std::atomic<bool>> finished;
    std::shared_ptr<std::atomic<int>> live_connections;
    std::shared_ptr<ConnectionWorkers> workers;
    LogLimiter failure_log{accept_failure_log_interval};
};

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
void shut_down(AcceptState& state) {
    state.workers->retire();
    state.listener.reset();
    state.finished->store(true);
}

// The leader of the connection threads: it accepts, and the thread that accepts a connection
// serves it itself once it has lent the leading to another thread (a waiting one, woken off
// the critical path, or a new one). The accepted connection thus never waits for a thread to
// wake up. Without any other thread, the leader serves the connection and then leads on.
void lead(const std::shared_ptr<AcceptState>& state) {
    for (;;) {
        auto accepted = state->listener->accept();
        if (state->stop->load()) {
            if (accepted && *accepted) {
                (*accepted)->close();
            }
            shut_down(*state);
            return;
        }
        if (!accepted) {
            if (state->failure_log.allow(LogLimiter::Clock::now())) {
                NURVO_LOG_WARN(log_target, "ipc accept failed: {}", accepted.error().message);
            }
            std::this_thread::sleep_for(accept_retry_pause);
            continue;
        }
        if (!*accepted || !admit(*state, **accepted)) {
            continue;
        }
        const bool handed_on = state->workers->lend([state] { lead(state); });
        state->workers->serve_here(std::move(*accepted));
        if (handed_on) {
            return;
        }
    }
}

}  // namespace

struct IpcServer::Control {
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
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
    for (int attempt = 0; attempt < wake_attempts; ++attempt) {
        control_->waker->wake();
        for (auto waited = 0ms; waited <= wake_wait; waited += wake_poll) {
            if (control_->finished->load()) {
                control_->waker.reset();
                return;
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
    state->live_connections = control->live_connections;
    state->workers = ConnectionWorkers::create(std::move(handler), state->live_connections);
    control->waker = std::move(endpoint.waker);
    if (!state->workers->lend([state] { lead(state); })) {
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
