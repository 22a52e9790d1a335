/*
 * Merges traffic records into one flow per app, address and port, ranks the flows by size, and
 * converts a flow to and from JSON. The merge sums into a vector through an index map, sorts light
 * tuples of size, id and position, then moves the largest flows out in that order. Byte counts
 * pass through countable before they are summed, so no NaN reaches the sort.
 */
#include "History/Network/ConnectionFlow.h"
#include "Support/Json.h"

#include "History/TextOrder.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace tavrick {

// Byte counts come from unsigned counters; anything else counts as nothing
// rather than poisoning the sums and the order.
double ConnectionFlow::countable(double bytes) { return std::isfinite(bytes) && bytes > 0 ? bytes : 0; }

std::string ConnectionFlow::id() const { return app + "|" + address + "|" + std::to_string(port.value_or(0)); }

std::vector<ConnectionFlow> ConnectionFlow::adding(const std::vector<ConnectionFlow>& flows, std::size_t limit) {
    // Merged on the three parts themselves, not on the joined id: an app
    // name holding "|" must not meet another app's flow.
    std::map<std::tuple<std::string, std::string, std::uint16_t>, std::size_t> index;
    std::vector<ConnectionFlow> merged;
    for (const ConnectionFlow& flow : flows) {
        auto key = std::make_tuple(flow.app, flow.address, flow.port.value_or(0));
        // The map holds positions in merged rather than pointers, because push_back may reallocate
        // the vector. Flows A, B, A get positions 0, 1 and 0, so the third adds to the first.
        auto [it, added] = index.try_emplace(std::move(key), merged.size());
        if (added) {
            merged.push_back(flow);
            merged.back().bytesIn = countable(flow.bytesIn);
            merged.back().bytesOut = countable(flow.bytesOut);
            continue;
        }
        ConnectionFlow& stored = merged[it->second];
        stored.bytesIn += countable(flow.bytesIn);
        stored.bytesOut += countable(flow.bytesOut);
        // A later flow fills in a missing host but never replaces one already kept.
        if (!stored.host) stored.host = flow.host;
    }
    // Sizes and ids computed once, not per comparison.
    std::vector<std::tuple<double, std::string, std::size_t>> order;
    order.reserve(merged.size());
    for (std::size_t i = 0; i < merged.size(); ++i) order.emplace_back(merged[i].bytes(), merged[i].id(), i);
    // Distinct flows can share an id when a name holds "|", or have ids that compare equal when
    // names are canonically equivalent; the position in merged then decides, so the order is
    // repeatable.
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        if (std::get<0>(a) != std::get<0>(b)) return std::get<0>(a) > std::get<0>(b);
        int c = compareText(std::get<1>(a), std::get<1>(b));
        if (c != 0) return c < 0;
        return std::get<2>(a) < std::get<2>(b);
    });
    std::vector<ConnectionFlow> out;
    out.reserve(std::min(limit, order.size()));
    // Moving out works because order holds each position once and merged is not read afterwards.
    for (std::size_t i = 0; i < order.size() && i < limit; ++i) out.push_back(std::move(merged[std::get<2>(order[i])]));
    return out;
}

Json ConnectionFlow::toJson() const {
    Json object = Json::object();
    json::set(object, "app", app);
    json::set(object, "address", address);
    json::setOptional(object, "port", port);
    json::setOptional(object, "host", host);
    json::set(object, "bytesIn", bytesIn);
    json::set(object, "bytesOut", bytesOut);
    return object;
}

ConnectionFlow ConnectionFlow::fromJson(const Json& json) {
    ConnectionFlow flow;
    flow.app = json::required<std::string>(json, "app");
    flow.address = json::required<std::string>(json, "address");
    flow.port = json::optional<std::uint16_t>(json, "port");
    flow.host = json::optional<std::string>(json, "host");
    flow.bytesIn = json::required<double>(json, "bytesIn");
    flow.bytesOut = json::required<double>(json, "bytesOut");
    return flow;
}

} // namespace tavrick
