#pragma once

#include "Support/FileSystemRoot.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrick {

// The helper's power relay: a small root program that copies the energy
// counters of the powercap RAPL zones (readable by root only) into a file
// everyone may read, once per interval for a number of samples, so that the
// application's energy readers see them move. Started by the helper as
// "-i <ms> -n <count> -s cpu_power"; it removes its file when told to stop.
namespace PowerRelay {

struct Options {
    std::int64_t interval = 0;
    std::int64_t count = 0;
    // Where the machine's /sys is, and the file to publish.
    std::string root = "/";
    std::string output;
};

// Exactly "-i N -n M -s cpu_power", optionally followed by "-r ROOT" and
// "-o FILE"; N from 1 to 600000 ms and M at least 1.
std::optional<Options> parse(const std::vector<std::string>& arguments);

// One line per zone whose counter can be read, in zone order:
// "<zone> <energy_uj> <max_energy_range_uj> <name>".
std::string countersText(const FileSystemRoot& root);

// Publishes the counters `count` times, `interval` apart, and returns 0;
// SIGTERM or SIGINT (which the caller has blocked) end it early and remove
// the file.
int run(const Options& options);

} // namespace PowerRelay

} // namespace tavrick
