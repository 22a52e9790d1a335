#include "Readings/Power/BusConnection.h"

#include "Support/BusProbe.h"
#include "Support/Log.h"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace tavrick {

BusConnection::Reply::Reply(Reply&& other) noexcept : message_(std::exchange(other.message_, nullptr)) {}

BusConnection::Reply& BusConnection::Reply::operator=(Reply&& other) noexcept {
    if (this != &other) {
        sd_bus_message_unref(message_);
        message_ = std::exchange(other.message_, nullptr);
    }
    return *this;
}

BusConnection::Reply::~Reply() { sd_bus_message_unref(message_); }

namespace {

// Where the system bus listens unless the environment names another address.
constexpr const char* systemBusSocket = "/run/dbus/system_bus_socket";

} // namespace

bool BusConnection::systemBusMayBeThere() {
    // A machine without a system bus would otherwise pay for a new socket and
    // a refused connection on every read; one look at the socket's path
    // answers the same.
    if (std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) return true;
    return ::access(systemBusSocket, F_OK) == 0 || errno != ENOENT;
}

BusConnection::BusConnection(std::string address, std::string what)
    : address_(std::move(address)), what_(std::move(what)) {}

BusConnection::~BusConnection() { sd_bus_flush_close_unref(bus_); }

sd_bus* BusConnection::connection() {
    if (bus_ && sd_bus_is_open(bus_) > 0) return bus_;
    bus_ = sd_bus_flush_close_unref(bus_);

    sd_bus* bus = nullptr;
    int r = 0;
    if (address_.empty() && !systemBusMayBeThere()) {
        r = -ENOENT;
    } else if (address_.empty() && !systemBusAnswered()) {
        // Opening it would wait for it, and hold the tick: asked again on a
        // later read once it answered.
        return nullptr;
    } else if (address_.empty()) {
        r = sd_bus_open_system(&bus);
    } else {
        r = sd_bus_new(&bus);
        if (r >= 0) r = sd_bus_set_address(bus, address_.c_str());
        if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
        if (r >= 0) r = sd_bus_start(bus);
    }
    if (r < 0) {
        sd_bus_unref(bus);
        if (!unreachableSaid_)
            qCDebug(logSampling) << "No" << what_.c_str() << "- the bus"
                                 << (address_.empty() ? "(system)" : address_.c_str())
                                 << "cannot be reached:" << std::strerror(-r);
        unreachableSaid_ = true;
        return nullptr;
    }
    sd_bus_set_method_call_timeout(bus, callTimeoutMicroseconds);
    bus_ = bus;
    ++opened_;
    return bus_;
}

BusConnection::Reply BusConnection::call(const char* destination, const char* path, const char* interface,
                                         const char* member, const std::function<int(sd_bus_message*)>& append,
                                         std::string* errorName) {
    if (errorName) errorName->clear();
    // A second try only when the first found the connection broken.
    for (int attempt = 0; attempt < 2; ++attempt) {
        sd_bus* bus = connection();
        if (!bus) return {};
        sd_bus_message* message = nullptr;
        if (sd_bus_message_new_method_call(bus, &message, destination, path, interface, member) < 0) return {};
        std::unique_ptr<sd_bus_message, decltype(&sd_bus_message_unref)> request(message, &sd_bus_message_unref);
        // Only ask a service that is running; never start one for this.
        sd_bus_message_set_auto_start(message, 0);
        if (append && append(message) < 0) return {};

        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        const int r = sd_bus_call(bus, message, callTimeoutMicroseconds, &error, &reply);
        if (r >= 0) {
            sd_bus_error_free(&error);
            return Reply(reply);
        }
        if (errorName && error.name) *errorName = error.name;
        sd_bus_error_free(&error);
        if (sd_bus_is_open(bus) > 0) return {};
    }
    return {};
}

} // namespace tavrick
