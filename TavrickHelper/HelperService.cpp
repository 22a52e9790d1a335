/*
 * Turns one connection's request messages into replies: the text is parsed, `handle` checks the
 * envelope, and `reply` picks the method and checks its arguments. Quick methods return their
 * result at once, while process usage, drive health and the fan calls answer later through `done`.
 * Errors of shape travel as exceptions up to `handle`, which makes a refusal of them. Power
 * demand, Fan Boost and the closed-socket watch are kept in the shared context under the
 * connection's number, so `drop` and `connectionClosed` have to give them back there.
 */
#include "HelperService.h"
#include "Support/Json.h"

#include "ClosedSocketWatch.h"
#include "Fans/HelperConstants.h"
#include "Fans/HelperProtocol.h"
#include "PowerRelay.h"
#include "Readings/Processes/ProcessSampler.h"

#include <cmath>
#include <limits>
#include <set>

namespace tavrick {

namespace {

// A request's shape is wrong: the caller answers with `unknownRequest`.
struct Malformed {};

// Exactly these keys, no others.
void requireKeys(const Json& object, std::initializer_list<const char*> keys) {
    // Equal counts plus every listed key present leave no room for a stranger: with "after"
    // expected, {"after": 1, "x": 2} already fails on its size. The keys passed in must be
    // distinct for this to hold.
    if (!object.is_object() || object.size() != keys.size()) throw Malformed{};
    for (const char* key : keys)
        if (!object.contains(key)) throw Malformed{};
}

// Unsigned is tested first because an unsigned value also counts as an integer, and one above the
// signed range would wrap: 9223372036854775808 is thrown out here instead of turning negative.
// Fractions such as 1.0 are malformed too.
std::int64_t integerOf(const Json& value) {
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw Malformed{};
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    throw Malformed{};
}

// The reply carrying the method's result; only the id when the result
// cannot be written (a number that is not finite).
std::string answer(std::uint64_t id, const Json& out) {
    // The method's keys are laid beside the id in one flat object, so a result must not use "id"
    // as a key of its own: it would overwrite the request's.
    Json envelope = Json::object();
    envelope["id"] = id;
    for (auto& [key, value] : out.items()) envelope[key] = value;
    try {
        return json::write(envelope);
    } catch (const EncodingError&) {
        // The client still gets a reply it can match to its request, just without a result.
        Json bare = Json::object();
        bare["id"] = id;
        return json::write(bare);
    }
}

} // namespace

bool isKnownRequest(const FanBoostRequest& request) {
    // A request without a level is taken to hold a curve. The curve's bounds are inclusive except
    // between its ends: 100 to 110 passes, 60 to 60 does not.
    if (auto level = request.levelValue()) return std::isfinite(*level) && *level >= 0 && *level <= 1;
    const FanCurve curve = *request.curveValue();
    return std::isfinite(curve.start) && std::isfinite(curve.full) && curve.start >= 30 && curve.start <= 100 &&
           curve.start < curve.full && curve.full <= 110;
}

std::optional<FanBoostRequest> HelperService::decodeFanBoost(const std::string& text) {
    // Measured before parsing, so an overlong text costs nothing more than this comparison.
    if (text.size() > HelperProtocol::maxFanBoostRequest) return std::nullopt;
    try {
        const Json json = json::parse(text, {HelperProtocol::maxFanBoostRequest, 4});
        // One case, and nothing beside it.
        if (!json.is_object() || json.size() != 1) return std::nullopt;
        auto request = FanBoostRequest::fromJson(json);
        if (!isKnownRequest(request)) return std::nullopt;
        return request;
    } catch (const std::exception&) {
        // Whatever parsing or `fromJson` throws means the same to the caller as a request out of
        // range: nothing to apply.
        return std::nullopt;
    }
}

std::vector<std::int32_t> HelperService::distinctPIDs(const std::vector<std::int32_t>& pids) {
    std::vector<std::int32_t> out;
    std::set<std::int32_t> seen;
    for (auto pid : pids) {
        // The limit counts the distinct ids kept, not those read, so duplicates use up none of it:
        // 5, 5, 7 gives 5, 7.
        if (out.size() >= HelperProtocol::maxProcessIDs) break;
        if (seen.insert(pid).second) out.push_back(pid);
    }
    return out;
}

// The listener asks polkit only when this names an action; on null it passes the request straight
// to `handle`. A method added to `reply` therefore needs its line here as well, or it is served
// without polkit being asked.
const char* HelperService::actionOf(const Json& request) {
    namespace M = HelperProtocol::Method;
    if (!request.is_object() || !request.contains("method") || !request["method"].is_string()) return nullptr;
    const std::string& method = request["method"].get_ref<const std::string&>();
    if (method == M::processUsage || method == M::driveHealth || method == M::closedSockets)
        return HelperConstants::readProcessesAction;
    if (method == M::setFanBoost || method == M::fanBoostStatus) return HelperConstants::fanBoostAction;
    if (method == M::setEnergySampling || method == M::energyCounters) return HelperConstants::readEnergyAction;
    return nullptr;
}

// A negative, fractional or textual id counts as none, matching what `handle` accepts.
std::uint64_t HelperService::idOf(const Json& request) {
    if (!request.is_object() || !request.contains("id") || !request["id"].is_number_unsigned()) return 0;
    return request["id"].get<std::uint64_t>();
}

void HelperService::handle(const std::string& message, Done done) {
    Json request;
    try {
        request = json::parse(message, {HelperProtocol::maxRequestFrame, 8});
    } catch (const DecodingError&) {
        // A null value is no object, so the other `handle` refuses it as an unknown request under
        // id 0.
        request = Json();
    }
    handle(request, std::move(done));
}

// Ends in one of three ways: a result is answered now, a refusal is sent now, or neither is set
// and the method has kept a copy of `done` for later. Calling `done` in that last case would
// answer twice.
void HelperService::handle(const Json& request, Done done) {
    std::optional<std::string> refusal;
    std::optional<Json> out;
    std::uint64_t id = 0;
    try {
        // Two keys must be the id and the method; a third may only be "args". Any other extra key
        // is refused rather than ignored.
        if (!request.is_object() || !request.contains("id") || !request.contains("method") ||
            request.size() > 3 || (request.size() == 3 && !request.contains("args")))
            throw Malformed{};
        if (!request["id"].is_number_unsigned()) throw Malformed{};
        // Kept outside the `try`, so a failure from here on is refused under the caller's own id;
        // one before this point carries 0.
        id = request["id"].get<std::uint64_t>();
        if (!request["method"].is_string()) throw Malformed{};
        const Json args = request.contains("args") ? request["args"] : Json::object();
        if (!args.is_object()) throw Malformed{};
        out = reply(id, args, request["method"].get<std::string>(), refusal, done);
        // The answer comes later.
        if (!out && !refusal) return;
    } catch (const Malformed&) {
        refusal = HelperProtocol::unknownRequest;
    } catch (const DecodingError&) {
        refusal = HelperProtocol::unknownRequest;
    }
    if (refusal) {
        Json envelope = Json::object();
        envelope["id"] = id;
        envelope["refused"] = *refusal;
        done(json::write(envelope), refusal);
        return;
    }
    done(answer(id, *out), std::nullopt);
}

std::optional<Json> HelperService::reply(std::uint64_t id, const Json& args, const std::string& method,
                                         std::optional<std::string>& refusal, const Done& done) {
    namespace M = HelperProtocol::Method;
    // Branches that answer now fill this and fall through to the end. The others return nothing,
    // after either setting `refusal` or handing `done` to work that finishes later.
    Json out = Json::object();
    if (method == M::version) {
        requireKeys(args, {});
        out["version"] = HelperConstants::version;
    } else if (method == M::setEnergySampling) {
        requireKeys(args, {"milliseconds"});
        const auto result = context_.energy->setDemand(integerOf(args["milliseconds"]), connection_);
        out["running"] = result.running;
        if (result.error) out["error"] = *result.error;
    } else if (method == M::processUsage) {
        requireKeys(args, {"pids"});
        if (!args["pids"].is_array()) throw Malformed{};
        std::vector<std::int32_t> pids;
        pids.reserve(args["pids"].size());
        for (const auto& element : args["pids"]) {
            const std::int64_t pid = integerOf(element);
            // Checked before narrowing, or 4294967297 would become process 1.
            if (pid < std::numeric_limits<std::int32_t>::min() || pid > std::numeric_limits<std::int32_t>::max())
                throw Malformed{};
            pids.push_back(static_cast<std::int32_t>(pid));
        }
        // An empty list asks for every process, and that listing is not cut by the limit in
        // `distinctPIDs`.
        const bool every = pids.empty();
        pids = distinctPIDs(pids);
        // Every process of the machine: thousands of files.
        context_.processReads->run<std::string>(
            [id, every, pids = std::move(pids), root = context_.root] {
                // Runs on the work thread, so it uses only its own copies and nothing of the
                // service, which may be gone by then. Processes without usage are skipped: the
                // reply can hold fewer rows than ids asked for.
                Json usage = Json::array();
                for (auto pid : every ? ProcessSampler::listPIDs(root) : pids)
                    if (auto row = ProcessSampler::rawUsage(root, pid)) usage.push_back(row->toJson());
                Json out = Json::object();
                out["usage"] = std::move(usage);
                return answer(id, out);
            },
            &lifetime_, [done](std::string reply) { done(std::move(reply), std::nullopt); });
        return std::nullopt;
    } else if (method == M::setFanBoost) {
        requireKeys(args, {"request"});
        if (!args["request"].is_string()) throw Malformed{};
        // The argument is JSON text inside the JSON message, hence the second parse with its own
        // size limit.
        auto request = decodeFanBoost(args["request"].get<std::string>());
        if (!request) {
            refusal = HelperProtocol::unknownFanBoost;
            return std::nullopt;
        }
        // Held from now on: a change of polkit's mind while it is applied
        // must find it.
        boosts_ = request->isBoost();
        context_.fans->apply(*request, connection_, &lifetime_, [id, done](FanBoost::Applied applied) {
            Json out = Json::object();
            out["ok"] = applied.ok;
            if (applied.message) out["message"] = *applied.message;
            done(answer(id, out), std::nullopt);
        });
        return std::nullopt;
    } else if (method == M::fanBoostStatus) {
        requireKeys(args, {});
        context_.fans->status(&lifetime_, [id, done](FanBoostStatus status) {
            Json out = Json::object();
            // A status that cannot be encoded leaves "status" out; the client still gets its
            // reply.
            try {
                out["status"] = status.toJson();
            } catch (const EncodingError&) {
            }
            done(answer(id, out), std::nullopt);
        });
        return std::nullopt;
    } else if (method == M::driveHealth) {
        requireKeys(args, {});
        // A drive may take its time to hand over its log.
        context_.driveReads->run<std::string>(
            [id, read = context_.drives] {
                // Without a drive reader the list is simply empty, not a refusal.
                Json drives = Json::array();
                if (read)
                    for (const auto& drive : read()) drives.push_back(drive.toJson());
                Json out = Json::object();
                out["drives"] = std::move(drives);
                return answer(id, out);
            },
            &lifetime_, [done](std::string reply) { done(std::move(reply), std::nullopt); });
        return std::nullopt;
    } else if (method == M::energyCounters) {
        requireKeys(args, {});
        // Stays an empty list when nothing is being sampled, so the client needs no separate case.
        Json zones = Json::array();
        // Only what the running relay sampled: a file left by one that was
        // killed holds counters that no longer move.
        if (context_.energy && context_.energy->interval() > 0 && !context_.relayFile.empty()) {
            for (const auto& counter : PowerRelay::readCounters(context_.relayFile)) {
                Json zone = Json::object();
                zone["zone"] = counter.zone;
                zone["energy"] = counter.energy;
                zone["range"] = counter.range;
                if (!counter.name.empty()) zone["name"] = counter.name;
                zones.push_back(std::move(zone));
            }
        }
        out["zones"] = std::move(zones);
    } else if (method == M::closedSockets) {
        requireKeys(args, {"after"});
        // Read as unsigned rather than through `integerOf`, which would reject the upper half of
        // the range.
        if (!args["after"].is_number_unsigned()) throw Malformed{};
        // Answered like a method that does not exist, since there is no watch to ask.
        if (!context_.closedSockets) {
            refusal = HelperProtocol::unknownRequest;
            return std::nullopt;
        }
        const auto batch = context_.closedSockets->since(args["after"].get<std::uint64_t>(), connection_);
        Json sockets = Json::array();
        for (const auto& closed : batch.sockets) {
            Json row = Json::object();
            row["cookie"] = closed.cookie;
            row["in"] = closed.bytesIn;
            row["out"] = closed.bytesOut;
            sockets.push_back(std::move(row));
        }
        out["sockets"] = std::move(sockets);
        out["next"] = batch.next;
        // Present only when something was lost; a missing key means none.
        if (batch.lost > 0) out["lost"] = batch.lost;
    } else {
        throw Malformed{};
    }
    return out;
}

// The listener rechecks each action listed here when the policy changes and calls `drop` on a
// refusal, so both methods must cover the same actions.
std::vector<const char*> HelperService::holdings() const {
    std::vector<const char*> out;
    if (boosts_) out.push_back(HelperConstants::fanBoostAction);
    if (context_.energy->hasDemand(connection_)) out.push_back(HelperConstants::readEnergyAction);
    if (context_.closedSockets && context_.closedSockets->watches(connection_))
        out.push_back(HelperConstants::readProcessesAction);
    return out;
}

bool HelperService::drop(const std::string& action) {
    if (action == HelperConstants::fanBoostAction && boosts_) {
        // Cleared along with the request, so a second call finds nothing held and returns false;
        // the listener logs only on true.
        boosts_ = false;
        context_.fans->removeRequest(connection_);
        return true;
    }
    if (action == HelperConstants::readEnergyAction && context_.energy->hasDemand(connection_)) {
        context_.energy->removeDemand(connection_);
        return true;
    }
    if (action == HelperConstants::readProcessesAction && context_.closedSockets &&
        context_.closedSockets->watches(connection_)) {
        context_.closedSockets->forget(connection_);
        return true;
    }
    return false;
}

// Unlike `drop`, this asks nothing about what is held and removes it all by connection number.
// Skipping it would leave the shared context with demands of a client that is gone.
void HelperService::connectionClosed() {
    context_.energy->removeDemand(connection_);
    context_.fans->removeRequest(connection_);
    if (context_.closedSockets) context_.closedSockets->forget(connection_);
}

} // namespace tavrick
