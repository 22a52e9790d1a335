#pragma once

#include <chrono>
#include <string>

namespace tavrick {

// What a bus said when asked, within a deadline, whether it serves.
enum class BusAnswer {
    // It authenticated this user and answered its Hello.
    answered,
    // It took the connection but did not answer in time.
    silent,
    // Nothing listens at its address.
    absent,
    // Its address names a transport only the bus library opens
    // (tcp, autolaunch...): the library's own attempt tells.
    unknown,
};

// Asks the bus at `address` (a D-Bus address: entries separated by ';', each
// "unix:path=..." or "unix:abstract=...") whether it serves, as the bus
// library would on connecting: authenticates as this user, says Hello and
// waits for any answer, all within `timeout`. The bus library waits for a
// bus as long as the bus likes (a socket that accepts and never answers
// holds it, and every other connection of the process, for ever); this
// bounded question comes first, so the library is only ever asked to open a
// bus that answered.
BusAnswer probeBus(const std::string& address, std::chrono::milliseconds timeout);

// Whether the system bus may be opened by a reader of its own (one that does
// not go through Buses): once it answered Buses' question, or at once in a
// program that runs no Buses (tests, tools). A reader that opened it
// before would wait for a bus that does not answer.
bool systemBusAnswered();

// The addresses the bus library would open: the environment's, else the
// standard places.
std::string sessionBusAddress();
std::string systemBusAddress();

} // namespace tavrick
