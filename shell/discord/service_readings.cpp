#include "shell/discord/daemon_readings.h"

#include "service/daemon.h"

namespace nurvo::discord {

ServiceReadings daemon_readings(const std::shared_ptr<service::Daemon>& daemon) {
    return ServiceReadings{
        [daemon] { return daemon->stopping(); },
        [daemon] { return daemon->settings().discord.presence; },
        [daemon] { return daemon->recorder().capturing(); },
    };
}

}  // namespace nurvo::discord
