#pragma once
// Three small commands of the settings page: whether a typed shortcut can be used (and its
// canonical text), the community link in the default browser, and one saved-clip notice as a
// preview. They run during the call, on the event-loop thread, and keep nothing.

#include <functional>
#include <string_view>

#include "shell/commands/answer.h"
#include "shell/commands/open_link.h"

namespace nurvo::service::capture {
class Recorder;
}

namespace nurvo::commands {

// The canonical shortcut text as a JSON string, or one of the codes "no_key", "unknown",
// "multiple_keys", "needs_modifier", "reserved".
Answer check_hotkey(std::string_view text);

// The community link, a build value (NURVO_COMMUNITY_URL).
std::string_view community_url() noexcept;
using LinkOpener = std::function<Result<void>(std::string_view link)>;

// Opens `link` with the desktop's handler for it, without waiting: null, or why not.
Answer open_link(std::string_view link, const LinkOpener& launch = launch_link);
// open_link of the community link.
Answer open_discord(const LinkOpener& launch = launch_link);

// The saved-clip notice "Clip saved" / "Test · 0:30", shown even with the overlay turned off.
// Returns at once: the notice lives on a thread of its own. Always null.
Answer overlay_test(service::capture::Recorder& recorder);

}  // namespace nurvo::commands
