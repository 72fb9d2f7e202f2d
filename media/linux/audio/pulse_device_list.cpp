/*
 * Lists the server's recording sources in its order, leaves out the monitors of sinks, and marks
 * the server's default source. The server info comes first so the default source name is known.
 * Then, under the loop's lock, a source-list operation fills a SourceListing through its callback,
 * and the wait on it is bounded. Any failure along the way gives an empty list rather than a
 * partial one.
 */
#include "media/linux/audio/pulse_device_list.h"

#include <string>
#include <utility>

namespace nurvo::media {

namespace {

constexpr const char* unnamed_device = "(unnamed device)";

struct SourceListing {
    std::vector<records::AudioDevice> devices;
    bool done = false;
    bool failed = false;
};

}  // namespace

std::vector<records::AudioDevice> pulse_recording_devices(const PulseConnection& connection) {
    auto server = connection.server_info();
    if (!server) {
        return {};
    }
    PulseConnection::Lock lock(connection);
    SourceListing listing;
    pa_operation* operation = pa_context_get_source_info_list(
        connection.context(),
        [](pa_context*, const pa_source_info* info, int eol, void* data) {
            auto& found = *static_cast<SourceListing*>(data);
            // A negative eol is a server error and a positive one is the end of the list; both end
            // the listing.
            if (eol != 0) {
                found.failed = eol < 0;
                found.done = true;
                return;
            }
            // Sources without a name are skipped too, since the name becomes the device id.
            if (info == nullptr || info->monitor_of_sink != PA_INVALID_INDEX ||
                info->name == nullptr) {
                return;  // an output's monitor records what plays, not a microphone
            }
            const bool has_description = info->description != nullptr && *info->description != 0;
            found.devices.push_back(records::AudioDevice{
                info->name, has_description ? info->description : unnamed_device, false, false});
        },
        &listing);
    if (operation == nullptr) {
        return {};
    }
    const bool ended = connection.wait_until([&] {
        return listing.done || pa_operation_get_state(operation) != PA_OPERATION_RUNNING ||
               !connection.usable();
    });
    pa_operation_cancel(operation);
    pa_operation_unref(operation);
    // A timeout, a lost connection or an operation that ended without the closing call all give an
    // empty list.
    if (!ended || !listing.done || listing.failed) {
        return {};
    }
    for (records::AudioDevice& device : listing.devices) {
        // Only the source whose name equals the server's default is marked; if that default is a
        // monitor, no listed device is marked.
        device.is_default = device.id == server->default_source;
        device.is_default_communications = device.is_default;
    }
    return std::move(listing.devices);
}

std::vector<records::AudioDevice> pulse_recording_devices() {
    // The connection exists only for this call; its destructor stops the loop when it is released
    // at return.
    auto connection = PulseConnection::connect();
    if (!connection) {
        return {};
    }
    return pulse_recording_devices(**connection);
}

}  // namespace nurvo::media
