#pragma once
// What the server answers over the control pipe: one of 13 kinds, written as one compact JSON
// object tagged by "kind" (the line feed is the caller's), or laid out over lines for the
// command line. The reader takes the tag anywhere among the members, or an array
// ["kind", payload...]. The records inside are copies taken when the response was built.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/config/config.h"
#include "core/library/listing.h"
#include "core/support/result.h"
#include "ipc/wire/clip_entry.h"
#include "ipc/wire/device_records.h"
#include "ipc/wire/status.h"

namespace nurvo::ipc {

// The pipe protocol's number, carried by pong and the status.
inline constexpr std::uint32_t protocol_number = 1;

struct Response {
    struct Ok {
        bool operator==(const Ok&) const = default;
    };
    struct Pong {
        std::string version;
        std::uint32_t protocol = 0;

        bool operator==(const Pong&) const = default;
    };
    // Status: the record itself, its members inline after "kind".
    // Clip: a ClipEntry, its members inline after "kind".
    struct Clips {
        std::vector<ClipEntry> clips;

        bool operator==(const Clips&) const = default;
    };
    struct Library {
        library::Listing listing;  // the whole clips folder

        bool operator==(const Library&) const = default;
    };
    struct Settings {
        config::Config settings;
        std::vector<std::string> warnings;  // the notes of the settings validation

        bool operator==(const Settings&) const = default;
    };
    struct AudioDevices {
        std::vector<AudioDevice> devices;

        bool operator==(const AudioDevices&) const = default;
    };
    struct Recording {
        std::optional<ClipEntry> clip;  // none: stopped without a file

        bool operator==(const Recording&) const = default;
    };
    struct RecordingStarted {
        bool operator==(const RecordingStarted&) const = default;
    };
    struct RunningApps {
        std::vector<WindowInfo> apps;

        bool operator==(const RunningApps&) const = default;
    };
    struct Monitors {
        std::vector<MonitorInfo> monitors;

        bool operator==(const Monitors&) const = default;
    };
    struct Error {
        std::string message;

        bool operator==(const Error&) const = default;
    };

    // In the order of the "kind" texts.
    using Message =
        std::variant<Ok, Pong, Status, ClipEntry, Clips, Library, Settings, AudioDevices, Recording,
                     RecordingStarted, RunningApps, Monitors, Error>;

    Message message;

    // The "kind" text of this response.
    std::string_view kind() const noexcept;

    // One compact JSON object. Fails only when a carried record's writer fails (the settings).
    Result<std::string> to_json() const;
    // The same tokens over lines, two spaces per level, ": " after keys, no final line feed.
    Result<std::string> to_json_pretty() const;
    // One JSON text (trailing white space already removed) → the response.
    static Result<Response> from_json(std::string_view text);

    bool operator==(const Response&) const = default;
};

}  // namespace nurvo::ipc
