/*
 * Fills in the installed helper's paths from build-time definitions and HelperConstants; the bus,
 * timings and `relayTakesPaths` keep the header's defaults.
 */
#include "HelperSettings.h"

#include "Fans/HelperConstants.h"

#ifndef TAVRICK_INSTALLED_APP
// Used only when the build does not define the path itself.
#define TAVRICK_INSTALLED_APP "/usr/bin/Tavrick"
#endif
#ifndef TAVRICK_POWER_RELAY
#define TAVRICK_POWER_RELAY "/usr/libexec/tavrick/tavrick-power-relay"
#endif

namespace tavrick {

HelperSettings HelperSettings::installed() {
    HelperSettings settings;
    settings.root = FileSystemRoot("/");
    settings.clientExecutable = TAVRICK_INSTALLED_APP;
    settings.stateFolder = std::filesystem::path("/var/lib") / HelperConstants::label;
    settings.runFolder = HelperConstants::powerRelayFolder;
    settings.relayExecutable = TAVRICK_POWER_RELAY;
    return settings;
}

} // namespace tavrick
