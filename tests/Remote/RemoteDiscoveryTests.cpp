// Discovery for real: two network namespaces joined by a veth pair, each
// with its own avahi-daemon on a private system bus. A machine shares in one
// namespace and is found, resolved and watched from the other, and a second
// machine publishing the same name there takes the daemon's alternative.
// Needs root (namespaces, daemons); skipped otherwise.

#include "AvahiNetwork.h"

#include <gtest/gtest.h>

namespace tavrick {
namespace {

constexpr const char* code = "D1SC-0VER-Y7K3";

using test::waitForNetwork;

class RemoteDiscovery : public test::AvahiNetwork {};

TEST_F(RemoteDiscovery, AMachineIsFoundResolvedAndWatchedAcrossTheLink) {
    auto& first = inSide(0, "remote-share", {"--code", code, "--name", "Discovery Test"});
    ASSERT_TRUE(waitForNetwork([&] { return first.err.contains("Published as Discovery Test"); }))
        << first.out.toStdString() << first.err.toStdString();

    // The same name on the other side's network: its daemon finds the
    // conflict and the sharer takes the alternative name.
    auto& second = inSide(1, "remote-share", {"--code", code, "--name", "Discovery Test"});
    ASSERT_TRUE(waitForNetwork([&] { return second.err.contains("Published as Discovery Test #2"); }))
        << second.out.toStdString() << second.err.toStdString();

    auto& browse = inSide(1, "remote-watch", {"--browse", "--seconds", "6"});
    ASSERT_TRUE(waitForNetwork([&] { return browse.finished(); }));
    EXPECT_TRUE(browse.out.contains(R"(["Discovery Test","Discovery Test #2"])")) << browse.out.toStdString();

    auto& watch =
        inSide(1, "remote-watch", {"--service", "Discovery Test", code, "--seconds", "150", "--timeout", "120"});
    // The link may take up to its two minutes to come up on a loaded machine.
    ASSERT_TRUE(waitForNetwork([&] { return watch.out.contains("{\"reading\""); }, 18000))
        << watch.out.toStdString() << watch.err.toStdString();
    EXPECT_TRUE(watch.out.startsWith("{\"hello\":{\"_0\":{\"name\":\"Discovery Test\""));
    EXPECT_TRUE(watch.err.contains("connected"));
    EXPECT_TRUE(first.out.contains("10.77.0.2")) << first.out.toStdString();  // the watcher, by its address
    // Its readings would keep the event loop busy, and each busy round
    // counts against the next wait.
    watch.process->kill();
    watch.process->waitForFinished(5000);

    auto& missing = inSide(1, "remote-watch", {"--service", "Nobody Here", code});
    ASSERT_TRUE(waitForNetwork([&] { return missing.finished(); })) << missing.err.toStdString();
    EXPECT_TRUE(missing.err.contains("failed: notFound")) << missing.err.toStdString();
}

} // namespace
} // namespace tavrick
