#pragma once

#include "Support/FileSystemRoot.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrick {

// The helper's power relay: a small root program that copies the energy
// counters of the powercap RAPL zones into a file of its own user's alone
// (mode 0600, in a folder of mode 0700), once per interval for a number of
// samples. The counters are root's on purpose (power use leaks what a
// machine computes): the helper hands them on through its socket, to the
// clients polkit allows, and to no one else. Started by the helper as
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

struct Counter {
    std::string zone;
    std::uint64_t energy = 0;
    std::uint64_t range = 0;
    std::string name;
    bool operator==(const Counter&) const = default;
};
// The counters of a text in the form above; lines that are not one are
// left out, and at most 256 zones are read.
std::vector<Counter> parseCounters(std::string_view text);
// Those of the file the relay writes (at most 64 KiB of it); none when it
// cannot be read.
std::vector<Counter> readCounters(const std::string& path);

// Publishes the counters `count` times, `interval` apart, and returns 0;
// SIGTERM or SIGINT (which the caller has blocked) end it early and remove
// the file.
int run(const Options& options);

} // namespace PowerRelay

} // namespace tavrick
