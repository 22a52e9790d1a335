/*
 * Blocks the stop signals, parses the command line into options and hands them to the relay, whose
 * result becomes the exit status; arguments that do not parse print the usage and give 2.
 */
#include "PowerRelay.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

// The power relay the helper starts: see PowerRelay.h.
int main(int argc, char** argv) {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    // Blocked before parsing, so a stop signal that arrives early stays pending instead of ending
    // the process; threads started later inherit the mask.
    sigprocmask(SIG_BLOCK, &stops, nullptr);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    auto options = tavrick::PowerRelay::parse(arguments);
    if (!options) {
        std::fprintf(stderr, "usage: tavrick-power-relay -i <ms> -n <count> -s cpu_power\n");
        return 2;
    }
    return tavrick::PowerRelay::run(*options);
}
