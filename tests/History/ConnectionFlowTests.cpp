/*
 * Checks a traffic record that identifies itself by app, address and port, and the way lists of
 * such records are merged, ordered and cut. The merge cases share one table, and each compares the
 * whole output of adding with a list worked out by hand. The JSON checks go both ways, so writer
 * and reader must agree on which fields may be absent.
 */
#include "History/Network/ConnectionFlow.h"
#include "Support/Json.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tavrick {
namespace {

TEST(ConnectionFlow, IdAndBytes) {
    ConnectionFlow flow{"Mail", "1.2.3.4", std::nullopt, std::nullopt, 10, 5};
    // An absent port appears as 0. The id follows the current fields, so setting the port below
    // changes the next result.
    EXPECT_EQ(flow.id(), "Mail|1.2.3.4|0");
    EXPECT_EQ(flow.bytes(), 15);
    flow.port = 993;
    EXPECT_EQ(flow.id(), "Mail|1.2.3.4|993");
}

TEST(ConnectionFlow, AddingMergesSortsAndCuts) {
    using F = ConnectionFlow;
    struct Case {
        const char* name;
        std::vector<F> in;
        std::size_t limit;
        std::vector<F> out;
    };
    // Size is bytes in plus bytes out. In the tie case B (5+0) and A (0+5) both total 5, so A goes
    // first by id and the limit of 2 drops B. In the last case NAN and -3 leave A with 0 in, and
    // INFINITY adds nothing to its 5 out.
    const std::vector<Case> cases = {
        {"port 0 and no port merge",
         {{"A", "x", 0, std::nullopt, 1, 2}, {"A", "x", std::nullopt, std::nullopt, 3, 4}},
         10,
         {{"A", "x", 0, std::nullopt, 4, 6}}},
        {"a stored host is kept",
         {{"A", "x", 1, "first", 1, 0}, {"A", "x", 1, "second", 1, 0}},
         10,
         {{"A", "x", 1, "first", 2, 0}}},
        {"a missing host is taken from the next",
         {{"A", "x", 1, std::nullopt, 1, 0}, {"A", "x", 1, "later", 1, 0}},
         10,
         {{"A", "x", 1, "later", 2, 0}}},
        {"limit 0 gives nothing", {{"A", "x", 1, std::nullopt, 1, 0}}, 0, {}},
        {"equal sizes by id",
         {{"B", "x", 1, std::nullopt, 5, 0}, {"A", "y", 2, std::nullopt, 0, 5}, {"C", "z", 3, std::nullopt, 9, 0}},
         2,
         {{"C", "z", 3, std::nullopt, 9, 0}, {"A", "y", 2, std::nullopt, 0, 5}}},
        // Joined, both ids read "a|b|c|0"; they are still two flows.
        {"names holding the separator do not meet",
         {{"a|b", "c", std::nullopt, std::nullopt, 1, 0}, {"a", "b|c", std::nullopt, std::nullopt, 2, 0}},
         10,
         {{"a", "b|c", std::nullopt, std::nullopt, 2, 0}, {"a|b", "c", std::nullopt, std::nullopt, 1, 0}}},
        {"counts that are not numbers or negative count nothing",
         {{"A", "x", 1, std::nullopt, NAN, 5}, {"A", "x", 1, std::nullopt, -3, INFINITY}, {"B", "x", 1, std::nullopt, 1, 0}},
         10,
         {{"A", "x", 1, std::nullopt, 0, 5}, {"B", "x", 1, std::nullopt, 1, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ConnectionFlow::adding(c.in, c.limit), c.out);
    }
}

TEST(ConnectionFlow, JsonLeavesOutAbsentPortAndHost) {
    ConnectionFlow flow{"Mail", "1.2.3.4", 993, "imap.example", 10.5, 20};
    // Compared as text, so key order and number form matter: 20 must be written without a decimal
    // part.
    const char* full = R"({"app":"Mail","address":"1.2.3.4","port":993,"host":"imap.example","bytesIn":10.5,"bytesOut":20})";
    EXPECT_EQ(json::write(flow.toJson()), full);
    EXPECT_EQ(ConnectionFlow::fromJson(json::parse(full)), flow);
    ConnectionFlow bare{"Mail", "::1", std::nullopt, std::nullopt, 0, 0};
    EXPECT_EQ(json::write(bare.toJson()), R"({"app":"Mail","address":"::1","bytesIn":0,"bytesOut":0})");
    // An explicit null port reads the same as a missing one.
    EXPECT_EQ(ConnectionFlow::fromJson(json::parse(R"({"app":"Mail","address":"::1","port":null,"bytesIn":0,"bytesOut":0})")), bare);
    // App and bytesOut are required, and a port must fit 0 to 65535: 65536 and -1 fall just
    // outside.
    for (const char* broken :
         {R"({"address":"x","bytesIn":0,"bytesOut":0})", R"({"app":"a","address":"x","bytesIn":0})",
          R"({"app":"a","address":"x","port":65536,"bytesIn":0,"bytesOut":0})",
          R"({"app":"a","address":"x","port":-1,"bytesIn":0,"bytesOut":0})"})
        EXPECT_THROW(ConnectionFlow::fromJson(json::parse(broken)), DecodingError) << broken;
}

} // namespace
} // namespace tavrick
