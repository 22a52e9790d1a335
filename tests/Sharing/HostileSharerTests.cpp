// What a paired sharer can do to a watching machine: a watched machine's
// link to the project's own fake sharer turned hostile (remote-share
// --hostile, in a process of its own so that only the watcher's heap is
// counted). Whatever it sends, the watcher's heap grows by less than 64 MiB
// over what it held at rest, its event loop hands on at most one reading a
// turn, and the link comes back once the sharer behaves.

#include "SharingFakes.h"

#include "HeapPeak.h"
#include "Models/Remote/PairingCodes.h"
#include "Models/Remote/WatchedMacLink.h"
#include "Remote/RemoteLimits.h"

#include <QProcess>
#include <QUuid>

#include <algorithm>

#include <gtest/gtest.h>

namespace tavrick {
namespace {

using Status = WatchedMacLink::Status;

// The fake sharer's CPU shares: at rest, and once it behaves again.
constexpr double calm = 0.25;
constexpr double recovered = 0.75;
constexpr std::int64_t heapBound = std::int64_t(64) << 20;

struct HostileRig {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1000.0, Date::now());
    std::shared_ptr<test::ManualDelays> delays = std::make_shared<test::ManualDelays>(clock);
    std::shared_ptr<test::MemoryKeychain> keychain = std::make_shared<test::MemoryKeychain>();
    QProcess sharer;
    std::unique_ptr<WatchedMacLink> link;
    std::uint16_t port = 0;

    explicit HostileRig(const QString& mode) {
        sharer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        sharer.start(QCoreApplication::applicationDirPath() + "/tools/remote-share",
                     {"--code", test::sharedCode, "--hostile", mode, "--seconds", "600"});
        QByteArray out;
        test::waitUntil([&] {
            out += sharer.readAllStandardOutput();
            const auto at = out.indexOf("on port ");
            const auto end = out.indexOf('\n', at);
            if (at < 0 || end < 0) return sharer.state() == QProcess::NotRunning;
            port = std::uint16_t(out.mid(at + 8, end - at - 8).toUInt());
            return true;
        });
        if (port == 0) return;

        const WatchedMac record{WatchedMac::newID(), "Hostile", std::nullopt, "127.0.0.1:" + std::to_string(port)};
        keychain->items[{PairingCodes::service, record.id}] = {test::sharedCode, PairingCodes::label};
        WatchedMacLink::Environment environment;
        environment.keychain = keychain;
        environment.delays = delays;
        environment.clock = clock;
        environment.makeMonitor = [clock = clock] {
            Monitor::Environment monitorEnvironment;
            monitorEnvironment.clock = clock;
            return std::make_unique<Monitor>(false, monitorEnvironment);
        };
        // A frame left incomplete ends the link in 2 s rather than a minute,
        // and acknowledgments left unread past 64 KiB rather than 1 MiB (with
        // what the kernel holds of them on both ends, that takes megabytes).
        environment.makeClient = [](const RemoteEndpoint& endpoint, const std::string& code) {
            RemoteClient::Limits limits;
            limits.frameSeconds = 2;
            limits.unsentBytes = 64 << 10;
            return std::make_unique<RemoteClient>(endpoint, code, test::readySeconds, limits);
        };
        link = std::make_unique<WatchedMacLink>(record, std::move(environment));
        link->connectLink();
    }

    ~HostileRig() {
        link.reset();
        sharer.kill();
        sharer.waitForFinished();
    }

    double cpuUser() const {
        const auto& reading = link->monitor().reading();
        return reading && reading->cpu ? reading->cpu->user : -1;
    }
    bool shows(double user) {
        return test::waitUntil(
            [&] { return link->status().kind == Status::Kind::connected && cpuUser() == user; },
            std::chrono::seconds(120));
    }
};

struct HostileCase {
    const char* mode;
    // The sharer makes the watcher end the link: it reconnects on its
    // back-off, and the sharer behaves from the next connection on.
    bool endsLink;
};

class HostileSharer : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileSharer, TheWatcherStaysWithinItsMeansAndTheLinkRecovers) {
    const HostileCase& c = GetParam();
    HostileRig rig(c.mode);
    ASSERT_NE(rig.port, 0) << "Build the remote-share tool first.";
    ASSERT_TRUE(rig.shows(calm));

    test::TurnCounter turns;
    std::vector<int> turnsOfReadings;
    QObject::connect(rig.link.get(), &WatchedMacLink::lastHeardChanged,
                     [&] { turnsOfReadings.push_back(turns.turns()); });
    test::HeapPeak::start();
    const std::int64_t atRest = test::HeapPeak::current();

    // What the views on the watched machine ask for goes to the sharer as a
    // demand: its cue to turn hostile.
    rig.link->monitor().require(SampleParts::sensors, false, QUuid::createUuid());
    if (c.endsLink) {
        ASSERT_TRUE(test::waitUntil([&] { return rig.link->status() == Status::offline("It didn't answer."); },
                                    std::chrono::seconds(120)));
        ASSERT_EQ(rig.delays->waiting().back(), 5);
        rig.delays->advance(5);
    }
    ASSERT_TRUE(rig.shows(recovered));

    if (test::HeapPeak::available()) {
        EXPECT_LT(test::HeapPeak::peak() - atRest, heapBound)
            << "the watcher's heap grew by " << (test::HeapPeak::peak() - atRest) / 1048576 << " MiB";
    }
    EXPECT_TRUE(std::adjacent_find(turnsOfReadings.begin(), turnsOfReadings.end(), std::greater_equal<int>()) ==
                turnsOfReadings.end())
        << "two readings were applied in one turn of the event loop";
    if (std::string_view(c.mode) == "day-series") {
        // The day came, held to the ceiling of a slice.
        const auto minutes = rig.link->monitor().history().minutes();
        EXPECT_EQ(std::count_if(minutes.begin(), minutes.end(),
                                [](const auto& series) { return series.first.kind() == Metric::Case::volumeAvailable; }),
                  std::ptrdiff_t(RemoteWire::seriesKept));
    }
}

// A sharer that sends frames the watcher cannot read from the moment it
// connects, and never a reading: the link is up, but the machine reads as
// not answering once its first reading is overdue.
TEST(HostileSharerFromTheStart, AMachineThatNeverSendsAReadingReadsAsNotAnswering) {
    HostileRig rig("bombs-first");
    ASSERT_NE(rig.port, 0) << "Build the remote-share tool first.";
    ASSERT_TRUE(test::waitUntil(
        [&] { return rig.link->status().kind == Status::Kind::connected && rig.link->hello().has_value(); }));
    rig.delays->advance(WatchedMacLink::firstReadingFloor - 1);
    EXPECT_EQ(rig.link->status().kind, Status::Kind::connected);
    rig.delays->advance(1);
    EXPECT_EQ(rig.link->status(), Status::offline("It didn't answer."));
    EXPECT_FALSE(rig.link->isLive());
    EXPECT_FALSE(rig.link->lastHeard().has_value());
    // The link itself stays up, for readings that may still come.
    EXPECT_TRUE(rig.link->hasClient());
}

INSTANTIATE_TEST_SUITE_P(Modes, HostileSharer,
                         testing::Values(HostileCase{"padded-readings", false}, HostileCase{"padded-days", false},
                                         HostileCase{"day-series", false}, HostileCase{"flood", false},
                                         HostileCase{"never-reads", true}, HostileCase{"trickle", true},
                                         HostileCase{"bombs", false}, HostileCase{"culprit-paths", false},
                                         HostileCase{"stray-answers", false}, HostileCase{"bad-frames", false}),
                         [](const testing::TestParamInfo<HostileCase>& info) {
                             std::string name;
                             for (const char* c = info.param.mode; *c; ++c)
                                 if (*c != '-') name += *c;
                             return name;
                         });

} // namespace
} // namespace tavrick
