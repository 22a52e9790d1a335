#pragma once

#include <cstdint>
#include <functional>
#include <string>

typedef struct sd_bus sd_bus;
typedef struct sd_bus_message sd_bus_message;

namespace tavrick {

// One kept connection to a message bus, for the readers that ask a system
// service on every read (logind's inhibitors, UPower's devices): opened on
// first use and opened again once it broke (the bus restarted), never once per
// read. Not for concurrent use: the sampler's executor owns it.
class BusConnection {
public:
    // A reply the caller reads; released with the object.
    class Reply {
    public:
        Reply() = default;
        explicit Reply(sd_bus_message* message) : message_(message) {}
        Reply(Reply&& other) noexcept;
        Reply& operator=(Reply&& other) noexcept;
        ~Reply();
        sd_bus_message* get() const { return message_; }
        explicit operator bool() const { return message_ != nullptr; }

    private:
        sd_bus_message* message_ = nullptr;
    };

    // `address` is a D-Bus address ("unix:path=/run/x"); empty for the
    // system bus. `what` names what is read, in the log.
    BusConnection(std::string address, std::string what);
    ~BusConnection();
    BusConnection(const BusConnection&) = delete;
    BusConnection& operator=(const BusConnection&) = delete;

    // Calls `member` of `interface` on the object `path` of the service
    // `destination`, with the arguments `append` adds (none when empty), and
    // waits at most the call timeout. A service that is not running is never
    // started for this. When the connection turns out broken, the call is
    // made once more on a new one. An empty reply when the bus cannot be
    // reached or the call fails; `errorName` then holds the D-Bus error's
    // name when there was one.
    Reply call(const char* destination, const char* path, const char* interface, const char* member,
               const std::function<int(sd_bus_message*)>& append = {}, std::string* errorName = nullptr);

    // How many connections were opened so far.
    int connectionsOpened() const { return opened_; }

    // A slow or stuck service must not hold up a tick.
    static constexpr std::uint64_t callTimeoutMicroseconds = 2'000'000;

private:
    // The open connection, opening one when there is none or the last one
    // broke; nullptr when the bus cannot be reached.
    sd_bus* connection();
    // False when the system bus's socket is known to be missing.
    static bool systemBusMayBeThere();

    std::string address_;
    std::string what_;
    sd_bus* bus_ = nullptr;
    int opened_ = 0;
    // Why the bus is missing is said once.
    bool unreachableSaid_ = false;
};

} // namespace tavrick
