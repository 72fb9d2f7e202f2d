#pragma once
// What a client asks over the control pipe: one of 19 commands, written as one compact JSON
// object tagged by "cmd" (the line feed is the caller's). The reader takes the tag anywhere
// among the members, or an array ["cmd", payload...]; its errors are the texts a bad request is
// answered with.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/config/config.h"
#include "core/support/result.h"

namespace nurvo::ipc {

struct Request {
    struct Ping {
        bool operator==(const Ping&) const = default;
    };
    struct Status {
        bool operator==(const Status&) const = default;
    };
    struct StartBuffer {
        bool operator==(const StartBuffer&) const = default;
    };
    struct StopBuffer {
        bool operator==(const StopBuffer&) const = default;
    };
    struct ResumeAuto {
        bool operator==(const ResumeAuto&) const = default;
    };
    struct StartRecording {
        bool operator==(const StartRecording&) const = default;
    };
    struct StopRecording {
        bool operator==(const StopRecording&) const = default;
    };
    struct ToggleRecording {
        bool operator==(const ToggleRecording&) const = default;
    };
    struct RunningApps {
        bool operator==(const RunningApps&) const = default;
    };
    struct Monitors {
        bool operator==(const Monitors&) const = default;
    };
    struct ShowWindow {
        bool operator==(const ShowWindow&) const = default;
    };
    struct OpenUrl {
        std::string url;  // a deep link handed over by a second start

        bool operator==(const OpenUrl&) const = default;
    };
    struct SaveClip {
        std::optional<std::uint32_t> seconds;  // none: the configured length

        bool operator==(const SaveClip&) const = default;
    };
    struct ListClips {
        bool operator==(const ListClips&) const = default;
    };
    struct Library {
        bool operator==(const Library&) const = default;
    };
    struct GetSettings {
        bool operator==(const GetSettings&) const = default;
    };
    struct SetSettings {
        config::Config settings;

        bool operator==(const SetSettings&) const = default;
    };
    struct AudioDevices {
        bool operator==(const AudioDevices&) const = default;
    };
    struct Shutdown {
        bool operator==(const Shutdown&) const = default;
    };

    // In the order of the "cmd" texts.
    using Message = std::variant<Ping, Status, StartBuffer, StopBuffer, ResumeAuto, StartRecording,
                                 StopRecording, ToggleRecording, RunningApps, Monitors, ShowWindow,
                                 OpenUrl, SaveClip, ListClips, Library, GetSettings, SetSettings,
                                 AudioDevices, Shutdown>;

    Message message;

    // The "cmd" text of this request.
    std::string_view command() const noexcept;

    // One compact JSON object. Fails only when the settings cannot be written.
    Result<std::string> to_json() const;
    // One JSON text (trailing white space already removed) → the request.
    static Result<Request> from_json(std::string_view text);

    bool operator==(const Request&) const = default;
};

}  // namespace nurvo::ipc
