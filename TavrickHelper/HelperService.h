#pragma once

#include "EnergySampling.h"
#include "FanBoostThread.h"
#include "HelperWorkThread.h"
#include "Fans/FanBoostRequest.h"
#include "Readings/Storage/DriveHealth.h"
#include "Support/FileSystemRoot.h"
#include "Support/JsonFwd.h"

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavrick {

class ClosedSocketWatch;

// What every connection's service shares: the one power sampler, the one
// Fan Boost, the machine, and the readers of what only root may read.
struct HelperContext {
    EnergySampling* energy = nullptr;
    FanBoostThread* fans = nullptr;
    FileSystemRoot root;
    std::function<std::vector<DriveHealth>()> drives;
    // Null when closed sockets cannot be watched.
    ClosedSocketWatch* closedSockets = nullptr;
    std::shared_ptr<HelperLog> log;
    // Where the power relay leaves its counters for the helper.
    std::filesystem::path relayFile;
    // Where every process's figures and the drives' health logs are read,
    // away from the event loop (one may take its time while the other
    // answers).
    HelperWorkThread* processReads = nullptr;
    HelperWorkThread* driveReads = nullptr;
};

// Whether the helper accepts a Fan Boost request: a level from 0 to 1, or a
// curve starting between 30 and 100 °C whose full boost comes above its
// start and at most at 110 °C, every number finite.
bool isKnownRequest(const FanBoostRequest& request);

// The methods of one connection: takes each request message, checks every
// value in it, and gives the one reply. What may take its time (every
// process's figures, the drives' health, the fans) is done away from the
// event loop, and its reply comes later. A connection's power demand and
// Fan Boost request are kept under its number.
class HelperService {
public:
    // The reply message, and the refusal's sentence when the request was
    // refused. Runs once, on the event loop's thread: before `handle`
    // returns, or later; never once the service is gone.
    using Done = std::function<void(std::string reply, std::optional<std::string> refused)>;

    HelperService(std::uint64_t connection, HelperContext& context) : connection_(connection), context_(context) {}
    HelperService(const HelperService&) = delete;
    HelperService& operator=(const HelperService&) = delete;

    void handle(const std::string& message, Done done);
    // The same for a message already parsed.
    void handle(const Json& request, Done done);

    // The polkit action that decides whether a request may be served
    // (HelperConstants); none for the version, which tells nothing, and for
    // what is not a request the helper knows (refused anyway).
    static const char* actionOf(const Json& request);
    // The id a reply to the request carries (0 when it has none).
    static std::uint64_t idOf(const Json& request);

    // The actions under which the connection holds something that lasts
    // beyond its requests: a Fan Boost request, a power demand, the watch
    // of closed sockets.
    std::vector<const char*> holdings() const;
    // Gives up what it holds under the action (polkit no longer allows it);
    // true when it held something.
    bool drop(const std::string& action);
    // The connection went away: its demand and request go with it.
    void connectionClosed();

    // Pieces, for tests.
    // The Fan Boost request in the text, when it is one the helper knows.
    static std::optional<FanBoostRequest> decodeFanBoost(const std::string& text);
    // At most 8,192 distinct ids, in the order given.
    static std::vector<std::int32_t> distinctPIDs(const std::vector<std::int32_t>& pids);

private:
    // The method's answer when it is ready now; nothing when it comes later
    // through `done`.
    std::optional<Json> reply(std::uint64_t id, const Json& args, const std::string& method,
                              std::optional<std::string>& refusal, const Done& done);

    std::uint64_t connection_;
    HelperContext& context_;
    // Whether the last Fan Boost request it sent was a boost (not a level
    // of 0): it is then held.
    bool boosts_ = false;
    // Goes with the service: answers that come after it are dropped.
    QObject lifetime_;
};

} // namespace tavrick
