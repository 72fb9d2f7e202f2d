#include "shell/discord/service_readings.h"

#include "service/service.h"

namespace nurvo::discord {

ServiceReadings service_readings(const service::Rooms& rooms) {
    return ServiceReadings{
        [rooms] { return service::stopping(*rooms.service); },
        [rooms] { return rooms.settings.copy().discord.presence; },
        [rooms] { return rooms.recorder.capturing(); },
    };
}

}  // namespace nurvo::discord
