#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrick {

// The values the application and its privileged helper must agree on,
// compiled into both.
namespace HelperConstants {

// The helper's name: the base of its systemd units and the subsystem of its
// log.
inline constexpr const char* label = "app.oskerval.Tavrick.Helper";
// The socket-activated service and its socket, as installed.
inline constexpr const char* serviceUnit = "app.oskerval.Tavrick.Helper.service";
inline constexpr const char* socketUnit = "app.oskerval.Tavrick.Helper.socket";
// Where the helper listens (the socket unit's ListenStream), root-owned.
inline constexpr const char* socketPath = "/run/app.oskerval.Tavrick.Helper.sock";
// The version of the contract; the helper answers its version request with it.
inline constexpr const char* version = "3";

// Who may talk to whom: the executable file names of the two programs,
// installed root-owned and not writable by others. The helper refuses a
// client whose executable is not the installed application or that is being
// traced; the application refuses a helper that is not root.
inline constexpr const char* clientExecutable = "Tavrick";
inline constexpr const char* helperExecutable = "TavrickHelper";

// The power relay the helper runs for power sampling, and the folder where
// it leaves the energy counters for the helper alone (root's, mode 0700):
// clients get them through the socket.
inline constexpr const char* powerRelay = "/usr/libexec/tavrick/tavrick-power-relay";
inline constexpr const char* powerRelayFolder = "/run/app.oskerval.Tavrick.Helper";

// The polkit actions that decide who may ask the helper for what (the
// policy file in packaging/ declares them): the user at the seat may, others
// may not unless the machine's rules say so.
// Reading other users' processes, the final counts of closed sockets and
// the drives' health log.
inline constexpr const char* readProcessesAction = "app.oskerval.Tavrick.Helper.read-processes";
// Setting the Fan Boost and reading its status.
inline constexpr const char* fanBoostAction = "app.oskerval.Tavrick.Helper.fan-boost";
// Running the power relay and reading the chip's energy counters.
inline constexpr const char* readEnergyAction = "app.oskerval.Tavrick.Helper.read-energy";

// The relay's arguments for an interval in milliseconds (greater than 0):
// "-i", the interval, "-n", 600000 / interval (at least 1), "-s",
// "cpu_power"; the relay samples for about ten minutes and ends. An interval
// of 0 or less counts as 1 ms.
std::vector<std::string> powerRelayArguments(std::int64_t milliseconds);

// An interval in milliseconds limited to 1000…60000.
std::int64_t clampedInterval(std::int64_t milliseconds);

} // namespace HelperConstants

} // namespace tavrick
