// A watched machine's window asks for its history again at every change of
// span and shows only the newest answer. Against the real sharing service
// on loopback, through a watched machine's link: however quickly the window
// asks, every look-back ends with the sharer's answer (not at its expiry,
// whose delays never pass here), and the newest with a slice.

#include "SharingFakes.h"

#include "History/HistorySlice.h"
#include "Models/Remote/PairingCodes.h"
#include "Models/Remote/WatchedMacLink.h"

#include <gtest/gtest.h>

namespace tavrick {
namespace {

struct PacingRig {
    test::SharingRig sharing;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1000.0, sharing.machine.clock->now());
    std::shared_ptr<test::ManualDelays> delays = std::make_shared<test::ManualDelays>(clock);
    std::shared_ptr<test::MemoryKeychain> keychain = std::make_shared<test::MemoryKeychain>();
    std::unique_ptr<WatchedMacLink> link;

    // A watcher's link to the sharer once it is live; none when it did not
    // come up.
    bool connect() {
        // The server's allowances run on the real clock: a request that
        // waits for one is let go when it is due.
        sharing.serverClock = SystemClock::shared();
        sharing.machine.applyMinutes(10);
        const std::uint16_t port = sharing.share();
        if (port == 0) return false;
        const WatchedMac record{WatchedMac::newID(), "Sharer", std::nullopt, "127.0.0.1:" + std::to_string(port)};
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
        link = std::make_unique<WatchedMacLink>(record, std::move(environment));
        link->connectLink();
        return test::waitUntil([&] { return link->isLive() && link->hello() && link->hello()->answersHistory(); });
    }
};

TEST(LookBackPacing, EveryLookBackIsAnsweredAndTheNewestWithASlice) {
    struct Case {
        const char* what;
        int requests;
        // Each asked once the one before was answered (a span changed every
        // moment, for longer than the sharer lets a watcher ask at once);
        // else all at once.
        bool oneAfterAnother;
    };
    const Case cases[] = {
        {"one", 1, false},
        {"seven at once", 7, false},
        {"twelve at once", 12, false},
        {"twelve, each once the last is answered", 12, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PacingRig rig;
        ASSERT_TRUE(rig.connect());
        const Date now = rig.sharing.machine.clock->now();
        std::vector<std::optional<std::optional<HistorySlice>>> answers(std::size_t(c.requests));
        auto ask = [&](int index) {
            rig.link->lookBack(now.adding(-3600 - 60.0 * index), now, 60, "Europe/Berlin",
                               [&answers, index](std::optional<HistorySlice> slice) {
                                   answers[std::size_t(index)] = std::move(slice);
                               });
        };
        for (int i = 0; i < c.requests; ++i) {
            ask(i);
            if (!c.oneAfterAnother) continue;
            ASSERT_TRUE(test::waitUntil([&] { return answers[std::size_t(i)].has_value(); })) << "request " << i;
            EXPECT_TRUE(answers[std::size_t(i)]->has_value()) << "request " << i;
        }
        ASSERT_TRUE(test::waitUntil([&] {
            return std::all_of(answers.begin(), answers.end(), [](const auto& answer) { return answer.has_value(); });
        })) << std::count_if(answers.begin(), answers.end(), [](const auto& answer) { return answer.has_value(); })
            << " of " << c.requests << " answered";
        ASSERT_TRUE(answers.back()->has_value());
        // The newest's own span.
        EXPECT_EQ(answers.back()->value().start, now.adding(-3600 - 60.0 * (c.requests - 1)));
    }
}

} // namespace
} // namespace tavrick
