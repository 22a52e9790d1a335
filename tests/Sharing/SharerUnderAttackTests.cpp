// What watchers that turn on a sharing machine can make it do: the sharing
// service over a live made-up machine, on loopback, against the project's
// hostile watcher (remote-watch --hostile, in a process of its own).

#include "SharingFakes.h"

#include "App/Monitor/Monitor.h"
#include "History/Culprits/MinuteCulprits.h"
#include "History/HistorySlice.h"
#include "Remote/HostileWatcherProcess.h"
#include "Remote/RemoteClient.h"
#include "Remote/RemoteWire.h"

#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace tavrick {
namespace {

// The lines the remote link writes to its log while it lives.
class RemoteLogCapture {
public:
    RemoteLogCapture() {
        lines().clear();
        previous_ = qInstallMessageHandler(handle);
    }
    ~RemoteLogCapture() { qInstallMessageHandler(previous_); }
    std::vector<std::string> containing(const std::string& text) {
        std::lock_guard lock(mutex());
        std::vector<std::string> found;
        for (const auto& line : lines())
            if (line.find(text) != std::string::npos) found.push_back(line);
        return found;
    }

private:
    static std::mutex& mutex() {
        static std::mutex made;
        return made;
    }
    static std::vector<std::string>& lines() {
        static std::vector<std::string> kept;
        return kept;
    }
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message) {
        if (!context.category || std::string_view(context.category) != "app.oskerval.Tavrick.Remote") return;
        std::lock_guard lock(mutex());
        lines().push_back(message.toStdString());
    }
    QtMessageHandler previous_ = nullptr;
};

// A day as a busy machine's monitor holds it: a series a minute for a day.
void loadBusyDay(Monitor& monitor, Date now, int series) {
    std::map<Metric, std::vector<HistoryPoint>> minutes;
    const double end = std::floor(now.sinceReferenceDate / 60) * 60;
    for (int m = 0; m < series; ++m) {
        std::vector<HistoryPoint> points;
        for (int i = 0; i < 1440; ++i)
            points.push_back(HistoryPoint{Date{end - 60.0 * (1440 - i) + 30}, 0.01 * double((i * 37 + m * 11) % 100)});
        minutes[Metric::coreUser(m)] = std::move(points);
    }
    monitor.loadDay(minutes, {}, {});
}

// A cut that waits until the test releases it (or its watcher leaves).
struct Cutting {
    std::mutex mutex;
    std::condition_variable_any wake;
    bool released = false;
    void release() {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        wake.notify_all();
    }
    void wait(std::stop_token stop) {
        std::unique_lock lock(mutex);
        wake.wait(lock, stop, [&] { return released; });
    }
};
struct Release {
    std::shared_ptr<Cutting> cutting;
    ~Release() { cutting->release(); }
};

struct BehavingWatcher {
    explicit BehavingWatcher(std::uint16_t port)
        : client(RemoteEndpoint::hostPort("127.0.0.1", port), test::sharedCode, test::readySeconds) {
        log.attach(client);
        client.start();
    }
    ~BehavingWatcher() { client.stop(); }
    const RemoteMessage* first(RemoteMessage::Case kind) const {
        for (const auto& message : log.messages)
            if (message.messageCase() == kind) return &message;
        return nullptr;
    }
    RemoteClient client;
    test::ClientLog log;
};

// A paired watcher that connects, asks for a year and hangs up, again and
// again: the sharer finishes a few of its handshakes, welcomes only those
// still there from one day encoded off its interface thread, writes one
// line about them, and still welcomes a watcher that behaves.
TEST(SharerUnderAttack, AWatcherThatReconnectsInALoopCostsAFewWelcomesAndOneDay) {
    test::SharingRig rig;
    constexpr int series = 40;
    loadBusyDay(*rig.machine.monitor, rig.machine.clock->now(), series);
    rig.machine.monitor->apply(test::sampleReading(rig.machine.clock->now()));
    RemoteLogCapture log;
    const std::uint16_t port = rig.share();
    ASSERT_NE(port, 0);

    {
        test::HostileWatcherProcess attacker(port, test::sharedCode, "reconnect");
        ASSERT_TRUE(attacker.started());
        ASSERT_TRUE(test::waitUntil([&] { return attacker.count("closed") >= 20 || attacker.count("handshake") > 8; }));
        // The address's allowance, with the sharer's clock standing still.
        EXPECT_EQ(attacker.count("handshake"), RemoteServer::Limits{}.handshakesPerAddress);
    }
    ASSERT_TRUE(test::waitUntil([&] { return rig.sharing->watchers().empty(); }));
    EXPECT_LE(rig.sharing->counts().daysEncoded, 1u);
    EXPECT_EQ(rig.sharing->counts().slicesSent, 0u);
    // The first visit is written; the rest are counted for the minute's summary.
    EXPECT_EQ(log.containing("Watcher"), std::vector<std::string>{"Watcher 1 connected from 127.0.0.1"});

    // Once the address may again, a watcher that behaves is welcomed whole.
    rig.machine.clock->advance(RemoteServer::Limits{}.handshakeRefillSeconds);
    BehavingWatcher watcher(port);
    ASSERT_TRUE(test::waitUntil([&] { return watcher.first(RemoteMessage::Case::reading) || watcher.log.ended(); }));
    ASSERT_FALSE(watcher.log.ended());
    ASSERT_GE(watcher.log.messages.size(), 3u);
    EXPECT_EQ(watcher.log.messages[0].messageCase(), RemoteMessage::Case::hello);
    ASSERT_EQ(watcher.log.messages[1].messageCase(), RemoteMessage::Case::day);
    const auto& day = watcher.log.messages[1].as<RemoteMessage::Day>()->content;
    ASSERT_TRUE(day);
    EXPECT_EQ(day->minutes.size(), std::size_t(series));
    EXPECT_EQ(watcher.log.messages[2].messageCase(), RemoteMessage::Case::reading);
    EXPECT_EQ(rig.sharing->counts().daysEncoded, 1u);

    // A second within the minute gets the same bytes, encoded no more.
    rig.machine.clock->advance(RemoteServer::Limits{}.handshakeRefillSeconds);
    BehavingWatcher second(port);
    ASSERT_TRUE(test::waitUntil([&] { return second.first(RemoteMessage::Case::reading) || second.log.ended(); }));
    ASSERT_TRUE(second.first(RemoteMessage::Case::day));
    EXPECT_EQ(rig.sharing->counts().daysEncoded, 1u);

    // Once a minute has closed since, the next watcher's day holds it.
    MinuteCulprits closed(Monitor::minuteStart(rig.machine.clock->now()));
    closed.cpu.push_back({"newest", 1});
    rig.machine.monitor->appendCulprits(closed, {});
    rig.machine.clock->advance(RemoteServer::Limits{}.handshakeRefillSeconds);
    BehavingWatcher third(port);
    ASSERT_TRUE(test::waitUntil([&] { return third.first(RemoteMessage::Case::reading) || third.log.ended(); }));
    const RemoteMessage* thirdDay = third.first(RemoteMessage::Case::day);
    ASSERT_TRUE(thirdDay);
    const auto& content = thirdDay->as<RemoteMessage::Day>()->content;
    ASSERT_TRUE(content);
    ASSERT_EQ(content->culprits.size(), 1u);
    EXPECT_EQ(content->culprits[0].cpu.at(0).name, "newest");
    EXPECT_EQ(rig.sharing->counts().daysEncoded, 2u);
}

// A watcher that leaves while its history answer is being cut stops the
// cut (here one that takes until it is stopped, or until the test ends);
// the next watcher is answered.
TEST(SharerUnderAttack, AWatcherThatLeavesStopsItsHistoryAnswer) {
    test::SharingRig rig;
    auto cutting = std::make_shared<Cutting>();
    // Whatever happens, the cut ends with the test, before the rig goes.
    Release release{cutting};
    rig.cutSlice = [cutting](const RemoteHistoryRequest& request, std::stop_token stop) {
        if (request.id == 1) cutting->wait(stop);
        return HistorySlice(request.start, request.end, request.step);
    };
    const std::uint16_t port = rig.share();
    ASSERT_NE(port, 0);
    const Date now = rig.machine.clock->now();
    {
        BehavingWatcher leaving(port);
        ASSERT_TRUE(test::waitUntil([&] { return rig.sharing->watchers().size() == 1; }));
        leaving.client.request(RemoteHistoryRequest{1, now.adding(-86400), now, 60, std::nullopt});
        ASSERT_TRUE(test::waitUntil([&] { return rig.sharing->counts().slicesUnderWay == 1; }));
    }
    ASSERT_TRUE(test::waitUntil([&] { return rig.sharing->counts().slicesUnderWay == 0; }));
    EXPECT_EQ(rig.sharing->counts().slicesStopped, 1u);
    EXPECT_EQ(rig.sharing->counts().slicesSent, 0u);

    BehavingWatcher next(port);
    next.client.request(RemoteHistoryRequest{2, now.adding(-3600), now, 60, std::nullopt});
    ASSERT_TRUE(test::waitUntil([&] { return next.first(RemoteMessage::Case::history) || next.log.ended(); }));
    ASSERT_TRUE(next.first(RemoteMessage::Case::history));
    EXPECT_TRUE(next.first(RemoteMessage::Case::history)->as<RemoteMessage::History>()->slice.has_value());
}

// A paired peer asking for months of minutes on many connections, from one
// address or several: another address's one-day look-back is cut right
// after the answers already handed to the service's thread, before the
// peer's remaining ones, not after them all nor after one of each of the
// peer's addresses.
TEST(SharerUnderAttack, AnotherAddressIsAnsweredBeforeAPeerAskingOnManyConnections) {
    struct Case {
        const char* name;
        int addresses;
        int connectionsEach;
    };
    const int most = RemoteServer::Limits{}.connectionsPerAddress;
    for (const Case& c : {Case{"every connection one address may hold", 1, most},
                          Case{"two connections from each of four addresses", 4, 2}}) {
        SCOPED_TRACE(c.name);
        test::SharingRig rig;
        // The attackers ask about the real time.
        rig.machine.clock->setNow(Date::now());
        auto cutting = std::make_shared<Cutting>();
        Release release{cutting};
        struct Order {
            std::mutex mutex;
            std::vector<double> spans;
        };
        auto order = std::make_shared<Order>();
        rig.cutSlice = [cutting, order](const RemoteHistoryRequest& request, std::stop_token stop) {
            bool first = false;
            {
                std::lock_guard lock(order->mutex);
                order->spans.push_back(request.end.sinceReferenceDate - request.start.sinceReferenceDate);
                first = order->spans.size() == 1;
            }
            // The first waits until every answer asked is waiting behind it.
            if (first) cutting->wait(stop);
            return HistorySlice(request.start, request.end, request.step);
        };
        const std::uint16_t port = rig.share();
        ASSERT_NE(port, 0);

        const int flood = c.addresses * c.connectionsEach;
        std::vector<std::unique_ptr<test::HostileWatcherProcess>> attackers;
        for (int a = 0; a < c.addresses; ++a) {
            const QString from = QStringLiteral("127.0.0.%1").arg(2 + a);
            for (int i = 0; i < c.connectionsEach; ++i) {
                attackers.push_back(std::make_unique<test::HostileWatcherProcess>(
                    port, test::sharedCode, "never-reads", QStringList{"--from", from}));
                ASSERT_TRUE(attackers.back()->started());
            }
        }
        ASSERT_TRUE(test::waitUntil([&] { return rig.sharing->counts().slicesUnderWay == flood; }));

        const Date now = rig.machine.clock->now();
        BehavingWatcher watcher(port);
        ASSERT_TRUE(test::waitUntil([&] { return rig.sharing->watchers().size() == std::size_t(flood + 1); }));
        watcher.client.request(RemoteHistoryRequest{1, now.adding(-86400), now, 60, std::nullopt});
        ASSERT_TRUE(test::waitUntil([&] { return rig.sharing->counts().slicesUnderWay == flood + 1; }));
        cutting->release();
        ASSERT_TRUE(
            test::waitUntil([&] { return watcher.first(RemoteMessage::Case::history) || watcher.log.ended(); }));
        ASSERT_TRUE(watcher.first(RemoteMessage::Case::history));

        // The answers are cut one at a time: the watcher's came right after
        // those already handed on when it asked, one per address at most.
        const auto handed = std::min(c.addresses * RemoteSharingService::slicesInCutPerAddress,
                                     RemoteSharingService::slicesInCut);
        std::lock_guard lock(order->mutex);
        const auto day = std::find(order->spans.begin(), order->spans.end(), 86400.0);
        ASSERT_NE(day, order->spans.end());
        EXPECT_EQ(day - order->spans.begin(), handed);
    }
}

// A paired watcher that stops reading once connected and asks for months of
// minutes fifty times a second: the sharer cuts it one answer, which never
// leaves, and no more while it does not read; a watcher that behaves is
// answered meanwhile.
TEST(SharerUnderAttack, AWatcherThatNeverReadsGetsOneAnswerCut) {
    test::SharingRig rig;
    // The attacker asks about the real time.
    rig.machine.clock->setNow(Date::now());
    auto cuts = std::make_shared<std::atomic<int>>(0);
    rig.cutSlice = [cuts](const RemoteHistoryRequest& request, std::stop_token) {
        ++*cuts;
        return HistorySlice(request.start, request.end, request.step);
    };
    const std::uint16_t port = rig.share();
    ASSERT_NE(port, 0);

    test::HostileWatcherProcess attacker(port, test::sharedCode, "never-reads");
    ASSERT_TRUE(attacker.started());
    ASSERT_TRUE(test::waitUntil([&] { return attacker.count("asked") >= 40 && rig.sharing->counts().slicesSent >= 1; }));
    EXPECT_EQ(*cuts, 1);

    const Date now = rig.machine.clock->now();
    BehavingWatcher watcher(port);
    watcher.client.request(RemoteHistoryRequest{1, now.adding(-3600), now, 60, std::nullopt});
    ASSERT_TRUE(test::waitUntil([&] { return watcher.first(RemoteMessage::Case::history) || watcher.log.ended(); }));
    ASSERT_TRUE(watcher.first(RemoteMessage::Case::history));
    EXPECT_TRUE(watcher.first(RemoteMessage::Case::history)->as<RemoteMessage::History>()->slice.has_value());
    // The attacker's asks after its first, all made before this watcher
    // came, would have been cut before this one: none of them was. (How many
    // more it asks meanwhile is up to its own scheduling and how much its
    // socket holds, and says nothing of the sharer.)
    EXPECT_EQ(*cuts, 2);
    EXPECT_EQ(rig.sharing->counts().slicesSent, 2u);
}

} // namespace
} // namespace tavrick
