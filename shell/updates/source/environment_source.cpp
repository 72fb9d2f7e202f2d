// The update test build's update source: the update server, its key and the CA that vouches for
// the server come from the environment, so that a test can point the real program at a loopback
// server with throw-away keys and certificates. The program itself never contains this file.
#ifndef NURVO_UPDATE_TEST_SETTINGS
#error "only the update test build takes its update source from the environment"
#endif

#include "core/os/environment.h"
#include "core/support/white_space.h"
#include "shell/updates/source/update_source.h"

namespace nurvo::updates {

UpdateSource update_source() {
    UpdateSource source;
    const std::optional<std::string> key = os::environment_variable("NURVO_UPDATE_TEST_KEY");
    const std::optional<std::string> base = os::environment_variable("NURVO_UPDATE_TEST_BASE");
    // Without both it is a build without an update key: "disabled".
    if (!key || unicode::is_blank(*key) || !base || unicode::is_blank(*base)) {
        return source;
    }
    source.signing =
        signing::SigningKey{std::string(unicode::trim(NURVO_CHANNEL)),
                            std::string(unicode::trim(*key)), std::string(unicode::trim(*base))};
    source.ca_file = os::environment_variable("NURVO_UPDATE_TEST_CA_FILE");
    return source;
}

}  // namespace nurvo::updates
