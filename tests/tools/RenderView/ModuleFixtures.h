#pragma once

#include "Readings/MacFacts.h"
#include "Readings/SystemReading.h"

#include <memory>
#include <vector>

namespace tavrick {
class Monitor;
}

namespace tavrick::render {

// Whole readings of a few kinds of machine, every part filled as its readers
// would fill it there, for the module views' pictures and tests. Made the
// same on every run: no clock, no randomness. Each ends at fixtureReadingDate().

Date fixtureReadingDate();

// A hybrid x86 laptop: 6 performance cores with two threads each and 8
// efficiency cores, an integrated GPU, a battery, Wi-Fi, one NVMe drive.
SystemReading fixtureHybridLaptop();
MacFacts fixtureHybridLaptopFacts();
// An Apple-silicon laptop running Linux: 4 efficiency and 6 performance cores
// (big.LITTLE by capacity), the chip's GPU and Neural Engine power, a battery.
SystemReading fixtureAppleLaptop();
MacFacts fixtureAppleLaptopFacts();
// An AMD desktop: 16 cores with two threads each in one cluster, a discrete
// GPU with its own memory, two NVMe drives, wired Ethernet, no battery.
SystemReading fixtureAmdDesktop();
MacFacts fixtureAmdDesktopFacts();
// A virtual machine: 2 CPUs, no GPU, no battery, no sensors, no chip power.
SystemReading fixtureVm();
MacFacts fixtureVmFacts();
// A server of 128 CPUs in one cluster.
SystemReading fixtureManyCores();
MacFacts fixtureManyCoresFacts();
// Everything a broken sampler or a hostile peer could send: NaN, infinity,
// negative and absurdly large numbers, 0-byte volumes, 10,000 processes,
// names of 4,000 characters full of control and bidirectional-override
// characters, repeated and dangling names, and parts missing.
SystemReading fixtureHostile();
MacFacts fixtureHostileFacts();

// Readings `interval` seconds apart leading up to `last` (which is the last
// of them): the busy shares, frequencies, power and memory pressure move
// smoothly, so charts and bar histories have something to draw. Processes
// only in the last.
std::vector<SystemReading> fixtureTicks(const SystemReading& last, int count, double interval);

// A monitor of a watched machine holding those facts, the ticks of the last
// `count` × `interval` seconds and `last` as its reading.
std::unique_ptr<Monitor> fixtureMonitor(const SystemReading& last, const MacFacts& facts, int count = 600,
                                        double interval = 6);

} // namespace tavrick::render
