#include "Models/Network/HostNames.h"

#include "EventLoopWait.h"
#include "ThreadGate.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace tavrick {
namespace {

// Keeps every look-up so a test decides when each one answers.
struct ManualScheduler {
    struct Job {
        std::function<HostNames::Result()> work;
        std::function<void(HostNames::Result)> done;
    };
    std::vector<Job> jobs;
    HostNames::Scheduler scheduler() {
        return [this](auto work, auto done) { jobs.push_back({std::move(work), std::move(done)}); };
    }
    void complete(std::size_t index) {
        Job job = std::move(jobs.at(index));
        job.done(job.work());
    }
};

struct HostNamesTest : ::testing::Test {
    bool enabled = true;
    std::vector<std::string> asked;
    std::map<std::string, std::optional<std::string>> answers;
    ManualScheduler manual;
    HostNames names{[this] { return enabled; },
                    [this](const std::string& address) -> HostNames::Result {
                        asked.push_back(address);
                        auto it = answers.find(address);
                        return it == answers.end() ? std::nullopt : it->second;
                    },
                    manual.scheduler(), std::chrono::milliseconds(0)};
};

TEST_F(HostNamesTest, CachesNamesAndMissesAndAsksOnce) {
    answers["192.0.2.1"] = "one.example";
    int changed = 0;
    QObject::connect(&names, &HostNames::namesChanged, [&changed] { ++changed; });
    EXPECT_EQ(names.name("192.0.2.1"), std::nullopt);
    EXPECT_EQ(names.name("192.0.2.1"), std::nullopt);  // same address before it answers: queued once
    EXPECT_EQ(names.name("192.0.2.2"), std::nullopt);
    ASSERT_EQ(manual.jobs.size(), 2u);
    EXPECT_EQ(names.pendingCount(), 2u);
    manual.complete(0);
    manual.complete(1);
    EXPECT_EQ(changed, 2);
    EXPECT_EQ(names.name("192.0.2.1"), std::optional<std::string>("one.example"));
    EXPECT_EQ(names.name("192.0.2.2"), std::nullopt);  // a miss is cached, not retried
    EXPECT_EQ(names.names().at("192.0.2.2"), "");
    EXPECT_EQ(manual.jobs.size(), 2u);
    EXPECT_EQ(asked, (std::vector<std::string>{"192.0.2.1", "192.0.2.2"}));
    EXPECT_EQ(names.pendingCount(), 0u);
    EXPECT_EQ(names.running(), 0);
    EXPECT_EQ(names.name(std::nullopt), std::nullopt);
}

TEST_F(HostNamesTest, SwitchOffStopsNewLookupsButKeepsCachedNames) {
    answers["192.0.2.1"] = "one.example";
    names.name("192.0.2.1");
    manual.complete(0);
    enabled = false;
    EXPECT_EQ(names.name("192.0.2.1"), std::optional<std::string>("one.example"));
    EXPECT_EQ(names.name("192.0.2.9"), std::nullopt);
    EXPECT_EQ(manual.jobs.size(), 1u);
    EXPECT_EQ(names.pendingCount(), 0u);
}

TEST_F(HostNamesTest, FourRunAtOnceAndTheQueueIsBounded) {
    for (int i = 0; i < 5; ++i) names.name("10.0.0." + std::to_string(i));
    EXPECT_EQ(manual.jobs.size(), 4u);
    EXPECT_EQ(names.running(), 4);
    manual.complete(2);
    EXPECT_EQ(manual.jobs.size(), 5u);  // the fifth starts once one ends
    EXPECT_EQ(names.running(), 4);

    // Fill the queue: 256 waiting, the next address is refused untouched.
    for (std::size_t i = 0; names.queuedCount() < HostNames::maxQueued; ++i)
        names.name("10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256));
    const auto pending = names.pendingCount();
    EXPECT_EQ(names.name("10.9.9.9"), std::nullopt);
    EXPECT_EQ(names.pendingCount(), pending);
    EXPECT_EQ(names.queuedCount(), HostNames::maxQueued);
}

TEST_F(HostNamesTest, StoredNamesAreCleanedAndCut) {
    struct Case { std::string raw; std::string stored; };
    const std::vector<Case> cases = {
        {"host\n.example\x07", "host.example"},
        {"a\u202Eb.example", "ab.example"},
        {std::string(300, 'x'), std::string(253, 'x')},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string address = "198.51.100." + std::to_string(i);
        answers[address] = cases[i].raw;
        names.name(address);
        manual.complete(manual.jobs.size() - 1);
        EXPECT_EQ(names.names().at(address), cases[i].stored) << i;
    }
}

TEST_F(HostNamesTest, FullCacheIsEmptiedBeforeTheNextName) {
    std::size_t job = 0;
    for (std::size_t i = 0; i < HostNames::maxNames; ++i) {
        names.name("10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." +
                   std::to_string(i % 256));
        manual.complete(job++);
    }
    ASSERT_EQ(names.names().size(), HostNames::maxNames);
    answers["203.0.113.5"] = "last.example";
    names.name("203.0.113.5");
    manual.complete(job);
    EXPECT_EQ(names.names().size(), 1u);
    EXPECT_EQ(names.names().at("203.0.113.5"), "last.example");
}

TEST(HostNamesSystem, LoopbackAddressesHaveNamesAndWordsDoNot) {
    EXPECT_TRUE(HostNames::systemLookup("127.0.0.1").has_value());
    EXPECT_EQ(HostNames::systemLookup("not-an-address"), std::nullopt);
    EXPECT_EQ(HostNames::systemLookup(""), std::nullopt);
}

// Real look-ups on the pool: however long the resolver takes on a loaded
// machine, each answer arrives on the main thread. The deadline is far off
// here, so only a look-up that really hangs meets it.
TEST(HostNamesSystem, ThePoolAnswersOnTheMainThread) {
    const QThread* main = QThread::currentThread();
    std::atomic<int> offMain = 0;
    HostNames names(
        [] { return true; },
        [&offMain, main](const std::string& address) {
            if (QThread::currentThread() != main) ++offMain;
            return HostNames::systemLookup(address);
        },
        {}, std::chrono::minutes(10));
    int told = 0;
    QObject::connect(&names, &HostNames::namesChanged, [&told, main] {
        EXPECT_EQ(QThread::currentThread(), main);
        ++told;
    });
    names.name("127.0.0.1");
    const bool v6 = HostNames::systemLookup("::1").has_value();
    if (v6) names.name("::1");
    ASSERT_TRUE(test::waitUntil([&] { return names.pendingCount() == 0; }));
    EXPECT_EQ(names.running(), 0);
    EXPECT_EQ(told, v6 ? 2 : 1);
    EXPECT_EQ(offMain, v6 ? 2 : 1);
    EXPECT_TRUE(names.name("127.0.0.1").has_value());
    if (v6) {
        EXPECT_TRUE(names.name("::1").has_value());
    }
}

// A resolver that never answers: its deadline gives it up and frees its
// slot, and the look-ups behind it go on. The deadline is a real timer; the
// test waits for its outcome, not for its length.
TEST(HostNamesSystem, AHungLookupIsGivenUpAtItsDeadline) {
    test::Gate hung;
    const auto wait = hung.waiter();
    std::atomic<int> released = 0;
    std::atomic<bool> behind = false;
    HostNames names(
        [] { return true; },
        [wait, &released, &behind](const std::string& address) -> HostNames::Result {
            if (address.rfind("192.0.2.", 0) != 0) {
                behind = true;
                return "answered.example";
            }
            wait();
            ++released;
            return "late.example";
        },
        {}, std::chrono::milliseconds(20));
    for (int i = 0; i < HostNames::maxRunning; ++i) names.name("192.0.2." + std::to_string(i));
    names.name("198.51.100.1");
    EXPECT_EQ(names.running(), HostNames::maxRunning);
    // The one behind them gets a slot and is asked (its own answer may
    // come before or after its own deadline, which may even come before
    // the pool has run it).
    // Not an assertion: the hung look-ups are let go below whatever happens,
    // before what they write to goes.
    EXPECT_TRUE(test::waitUntil([&] { return names.pendingCount() == 0 && behind; }));
    for (int i = 0; i < HostNames::maxRunning; ++i) {
        const auto named = names.names().find("192.0.2." + std::to_string(i));
        EXPECT_TRUE(named != names.names().end() && named->second.empty()) << i;
    }
    EXPECT_TRUE(names.names().contains("198.51.100.1"));
    EXPECT_EQ(names.running(), 0);
    // Their late answers change nothing.
    hung.open();
    ASSERT_TRUE(test::waitUntil([&] { return released == HostNames::maxRunning; }));
    EXPECT_TRUE(test::eventLoopTurns());
    EXPECT_EQ(names.names().at("192.0.2.0"), "");
}

}  // namespace
}  // namespace tavrick
