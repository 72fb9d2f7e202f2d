/*
 * Builds the three readings as lambdas. Each holds its own copy of rooms and reads the stop flag,
 * a settings copy or the recorder state afresh on every call.
 */
#include "shell/discord/service_readings.h"

namespace nurvo::discord {

ServiceReadings service_readings(const service::Rooms& rooms) {
    return ServiceReadings{
        [rooms] { return rooms.service->stopping(); },
        [rooms] { return rooms.settings.copy().discord.presence; },
        [rooms] { return rooms.recorder.capturing(); },
    };
}

}  // namespace nurvo::discord
