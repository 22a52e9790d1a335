#pragma once

// polkit's authority of the tests' own, on a private system bus: answers
// CheckAuthorization as the shipped policy does (yes for the users at the
// seat, no for every other user) unless a test denies an action, and keeps
// every question it was asked.

#include "Readings/PrivateBus.h"

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace tavrick::test {

class FakePolkit {
public:
    struct Question {
        std::string kind;
        std::uint32_t pid = 0;
        std::uint64_t startTime = 0;
        std::int32_t uid = -1;
        std::string action;
        std::uint32_t flags = 0;
    };

    // Serves on the bus; false when it cannot (no dbus-daemon).
    bool serve(PrivateBus& bus);

    // Who sits at the seat, and the actions refused even to them.
    void setSeat(std::set<std::int32_t> uids);
    void deny(const std::string& action);
    std::vector<Question> questions() const;
    std::size_t questionCount(const std::string& action) const;

    // Emits the authority's Changed signal, as polkit does when its policy
    // or the sessions change (sent from the serving thread).
    bool announceChanged(const std::string& busAddress) const;

private:
    static int checkAuthorization(sd_bus_message* message, void* self, sd_bus_error* error);
    static int emitChanged(sd_bus_message* message, void* self, sd_bus_error* error);

    mutable std::mutex mutex_;
    std::set<std::int32_t> seat_;
    std::set<std::string> denied_;
    std::vector<Question> questions_;
};

} // namespace tavrick::test
