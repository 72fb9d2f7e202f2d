#pragma once
// The presence source's readings of the running service.

#include "service/rooms.h"
#include "shell/discord/daemon_source.h"

namespace nurvo::discord {

// Its stop flag, the settings' discord.presence and whether its capture runs; each keeps the
// service alive.
ServiceReadings service_readings(const service::Rooms& rooms);

}  // namespace nurvo::discord
