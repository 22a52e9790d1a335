#pragma once

#include "EnergySampling.h"
#include "FanBoost.h"
#include "Fans/FanBoostRequest.h"
#include "Readings/Storage/DriveHealth.h"
#include "Support/FileSystemRoot.h"
#include "Support/JsonFwd.h"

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
    FanBoost* fans = nullptr;
    FileSystemRoot root;
    std::function<std::vector<DriveHealth>()> drives;
    // Null when closed sockets cannot be watched.
    ClosedSocketWatch* closedSockets = nullptr;
    std::shared_ptr<HelperLog> log;
    // Where the power relay leaves its counters for the helper.
    std::filesystem::path relayFile;
};

// Whether the helper accepts a Fan Boost request: a level from 0 to 1, or a
// curve starting between 30 and 100 °C whose full boost comes above its
// start and at most at 110 °C, every number finite.
bool isKnownRequest(const FanBoostRequest& request);

// The methods of one connection: takes each request message, checks every
// value in it, and gives the one reply. A connection's power demand and
// Fan Boost request are kept under its number.
class HelperService {
public:
    HelperService(std::uint64_t connection, HelperContext& context) : connection_(connection), context_(context) {}

    // The reply message to a request message; `refused` is set to the
    // refusal's sentence when the request was refused.
    std::string handle(const std::string& message, std::optional<std::string>* refused = nullptr);
    // The same for a message already parsed.
    std::string handle(const Json& request, std::optional<std::string>* refused = nullptr);

    // The polkit action that decides whether a request may be served
    // (HelperConstants); none for the version, which tells nothing, and for
    // what is not a request the helper knows (refused anyway).
    static const char* actionOf(const Json& request);
    // The id a reply to the request carries (0 when it has none).
    static std::uint64_t idOf(const Json& request);

    // The connection went away: its demand and request go with it.
    void connectionClosed();

    // Pieces, for tests.
    // The Fan Boost request in the text, when it is one the helper knows.
    static std::optional<FanBoostRequest> decodeFanBoost(const std::string& text);
    // At most 8,192 distinct ids, in the order given.
    static std::vector<std::int32_t> distinctPIDs(const std::vector<std::int32_t>& pids);

private:
    Json reply(const Json& args, const std::string& method, std::optional<std::string>& refusal);

    std::uint64_t connection_;
    HelperContext& context_;
};

} // namespace tavrick
