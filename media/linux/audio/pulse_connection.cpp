/*
 * Connects to the PulseAudio server through a threaded main loop and answers bounded queries about
 * the server, its sinks and its sources. connect creates the loop and context, starts the loop,
 * then polls the context state under the loop's lock until it is ready or has failed. Each query
 * takes the lock and starts an operation whose callback fills a Query on the caller's stack. It
 * then hands the operation to finish, which polls with wait_until, cancels and releases the
 * operation, and turns the Query into a value or an error. wait_until drops the lock between
 * checks so the loop thread can run the callbacks that change what is being checked.
 */
#include "media/linux/audio/pulse_connection.h"

#include <cmath>
#include <limits>
#include <thread>

namespace nurvo::media {

namespace {

using Clock = std::chrono::steady_clock;

// Every message built here carries the same prefix, so callers can tell a server error from their
// own.
std::string pulse_text(int error) {
    return std::string("PulseAudio: ") + pa_strerror(error);
}

// The state a query callback fills in, kept alive by the caller until the operation ends.
template <class T>
struct Query {
    std::optional<T> value;
    bool done = false;
    // Set only when the callback gets a negative end-of-list flag; finish reports it as not_found
    // instead of the context's error text.
    bool missing = false;
};

PulseDeviceInfo device_from(const char* name, const char* description, int mute,
                            const pa_cvolume& volume, const pa_sample_spec& spec) {
    PulseDeviceInfo info;
    info.name = name != nullptr ? name : "";
    // A null or empty description falls back to the name, so a named device always shows some
    // text.
    info.description = description != nullptr && *description != 0 ? description : info.name;
    info.muted = mute != 0;
    info.volume_percent = pulse_volume_percent(volume);
    info.sample_spec = spec;
    return info;
}

}  // namespace

std::uint32_t pulse_volume_percent(const pa_cvolume& volume) noexcept {
    // pa_cvolume_avg averages the channels; an average equal to PA_VOLUME_NORM gives 100, and half
    // of it gives 50.
    const double percent = static_cast<double>(pa_cvolume_avg(&volume)) * 100.0 / PA_VOLUME_NORM;
    const double rounded = std::round(percent);  // halves away from zero
    // Volumes above normal exceed 100; anything too large for uint32 clamps to its maximum instead
    // of overflowing the cast.
    return rounded >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())
               ? std::numeric_limits<std::uint32_t>::max()
               : static_cast<std::uint32_t>(rounded);
}

Result<std::shared_ptr<PulseConnection>> PulseConnection::connect() {
    // The constructor is private, so the object is built with new here rather than through
    // make_shared.
    std::shared_ptr<PulseConnection> connection(new PulseConnection());
    connection->loop_ = pa_threaded_mainloop_new();
    if (connection->loop_ == nullptr) {
        // Each early return drops `connection`, whose destructor frees only the parts already
        // created, since it checks each pointer for null.
        return fail("PulseAudio: cannot create a main loop");
    }
    pa_threaded_mainloop_set_name(connection->loop_, "nurvo-pulse");
    connection->context_ = pa_context_new(pa_threaded_mainloop_get_api(connection->loop_), "Nurvo");
    if (connection->context_ == nullptr) {
        return fail("PulseAudio: cannot create a context");
    }
    // A null server means the default one; PA_CONTEXT_NOAUTOSPAWN fails instead of starting a
    // server when none runs.
    if (pa_context_connect(connection->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return fail(connection->error_text());
    }
    if (pa_threaded_mainloop_start(connection->loop_) < 0) {
        return fail("PulseAudio: cannot start the main loop");
    }
    // The loop thread is running from here on, so the context state must be read under its lock.
    Lock lock(*connection);
    // The wait ends at READY or at any failed or terminated state; a failure is then reported
    // below from the context's errno.
    const bool settled = connection->wait_until([&] {
        const auto state = pa_context_get_state(connection->context_);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    if (!settled) {
        return fail("PulseAudio: the server did not answer within 2 s");
    }
    if (pa_context_get_state(connection->context_) != PA_CONTEXT_READY) {
        return fail(connection->error_text());
    }
    return connection;
}

PulseConnection::~PulseConnection() {
    if (loop_ != nullptr) {
        // The loop thread stops before the context is disconnected, so no callback runs on a
        // context being torn down; the loop is freed last because the context was made from its
        // API.
        pa_threaded_mainloop_stop(loop_);
    }
    if (context_ != nullptr) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    if (loop_ != nullptr) {
        pa_threaded_mainloop_free(loop_);
    }
}

// Entered and left with the lock held; `done` is always evaluated under the lock.
bool PulseConnection::wait_until(const std::function<bool()>& done) const {
    const auto deadline = Clock::now() + wait_limit;
    while (!done()) {
        if (Clock::now() >= deadline) {
            return false;
        }
        // Let the main loop run its callbacks, then look again.
        pa_threaded_mainloop_unlock(loop_);
        // About one check per millisecond, so a full wait makes roughly 2000 checks before the 2 s
        // deadline.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        pa_threaded_mainloop_lock(loop_);
    }
    return true;
}

std::string PulseConnection::error_text() const {
    return pulse_text(pa_context_errno(context_));
}

bool PulseConnection::usable() const {
    // Any state other than READY, including still connecting, counts as unusable.
    return pa_context_get_state(context_) == PA_CONTEXT_READY;
}

namespace {

// Runs one query operation to its end, bounded.
template <class T>
Result<T> finish(const PulseConnection& connection, pa_operation* operation, Query<T>& query,
                 const std::string& what) {
    // A null operation means the request failed at once, and the context's errno says why.
    if (operation == nullptr) {
        return fail(connection.error_text());
    }
    // The wait ends when the callback has finished, when the operation stops running without it,
    // or when the connection is lost.
    const bool ended = connection.wait_until([&] {
        return query.done || pa_operation_get_state(operation) != PA_OPERATION_RUNNING ||
               !connection.usable();
    });
    // Cancelling even after success keeps the callback from being called again, since it writes
    // into a Query that lives only in the caller's frame.
    pa_operation_cancel(operation);
    pa_operation_unref(operation);
    if (!ended) {
        return fail("PulseAudio: no answer about " + what + " within 2 s");
    }
    if (!connection.usable()) {
        return fail(connection.error_text());
    }
    // An unknown name gives "no such device: 'name'" as not_found; any other missing value gives
    // the context's error text.
    if (!query.value) {
        return fail(query.missing ? "no such device: " + what : connection.error_text(),
                    query.missing ? ErrorKind::not_found : ErrorKind::other);
    }
    return std::move(*query.value);
}

}  // namespace

Result<PulseServerInfo> PulseConnection::server_info() const {
    Lock lock(*this);
    Query<PulseServerInfo> query;
    auto* operation = pa_context_get_server_info(
        context_,
        [](pa_context*, const pa_server_info* info, void* data) {
            auto& q = *static_cast<Query<PulseServerInfo>*>(data);
            if (info != nullptr) {
                q.value = PulseServerInfo{
                    info->default_sink_name != nullptr ? info->default_sink_name : "",
                    info->default_source_name != nullptr ? info->default_source_name : ""};
            }
            // done is set even when info is null, and finish then reports the context's error.
            q.done = true;
        },
        &query);
    return finish(*this, operation, query, "the server");
}

Result<PulseDeviceInfo> PulseConnection::sink_info(const std::string& name) const {
    Lock lock(*this);
    Query<PulseDeviceInfo> query;
    auto* operation = pa_context_get_sink_info_by_name(
        context_, name.c_str(),
        [](pa_context*, const pa_sink_info* info, int eol, void* data) {
            auto& q = *static_cast<Query<PulseDeviceInfo>*>(data);
            // Info callbacks come once per record, then once more with eol set: positive at the
            // end of the list, negative on an error such as an unknown name.
            if (eol < 0) {
                q.missing = true;
                q.done = true;
            } else if (info != nullptr) {
                q.value = device_from(info->name, info->description, info->mute, info->volume,
                                      info->sample_spec);
                q.value->monitor_source_name =
                    info->monitor_source_name != nullptr ? info->monitor_source_name : "";
            } else {
                q.done = true;
            }
        },
        &query);
    return finish(*this, operation, query, "'" + name + "'");
}

Result<PulseDeviceInfo> PulseConnection::source_info(const std::string& name) const {
    Lock lock(*this);
    Query<PulseDeviceInfo> query;
    auto* operation = pa_context_get_source_info_by_name(
        context_, name.c_str(),
        [](pa_context*, const pa_source_info* info, int eol, void* data) {
            auto& q = *static_cast<Query<PulseDeviceInfo>*>(data);
            if (eol < 0) {
                q.missing = true;
                q.done = true;
            } else if (info != nullptr) {
                q.value = device_from(info->name, info->description, info->mute, info->volume,
                                      info->sample_spec);
                // A source that is the monitor of a sink has a valid monitor_of_sink index.
                q.value->is_monitor = info->monitor_of_sink != PA_INVALID_INDEX;
            } else {
                q.done = true;
            }
        },
        &query);
    return finish(*this, operation, query, "'" + name + "'");
}

}  // namespace nurvo::media
