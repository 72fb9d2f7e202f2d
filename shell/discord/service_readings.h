#pragma once
// The presence source's readings of a running Daemon.

#include <memory>

#include "shell/discord/daemon_source.h"

namespace nurvo::service {
class Daemon;
}

namespace nurvo::discord {

// Its stop flag, the settings' discord.presence and whether its capture runs; each keeps the
// Daemon alive.
ServiceReadings daemon_readings(const std::shared_ptr<service::Daemon>& daemon);

}  // namespace nurvo::discord
