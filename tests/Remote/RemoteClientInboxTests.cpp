// What a client's worker leaves for its owner: one batch per turn of the
// owner's event loop, with only the newest of what a newer one replaces.

#include "Remote/RemoteClientInbox.h"

#include "EventLoopWait.h"
#include "RemoteSamples.h"

#include <gtest/gtest.h>

namespace tavrick {
namespace {

using State = RemoteClient::State;

std::string describe(const RemoteClientInbox::Item& item) {
    if (const auto* state = std::get_if<State>(&item)) return state->kind == State::Kind::connected ? "connected" : "state";
    const auto& message = std::get<RemoteMessage>(item);
    switch (message.messageCase()) {
    case RemoteMessage::Case::reading:
        return "reading " + std::to_string(int(message.as<RemoteMessage::Reading>()->reading.date.sinceReferenceDate));
    case RemoteMessage::Case::hello: return "hello " + message.as<RemoteHello>()->name;
    case RemoteMessage::Case::day: return "day " + std::to_string(message.as<RemoteMessage::Day>()->data.size());
    case RemoteMessage::Case::culprits:
        return "culprits " + std::to_string(int(message.as<RemoteMessage::Culprits>()->culprits.date.sinceReferenceDate));
    case RemoteMessage::Case::history: return "history " + std::to_string(message.as<RemoteMessage::History>()->id);
    }
    return "";
}

RemoteMessage readingAt(int date) { return RemoteMessage::reading(SystemReading(Date{double(date)}, 1)); }

RemoteMessage helloNamed(std::string name) {
    RemoteHello hello = test::sampleHello();
    hello.name = std::move(name);
    return RemoteMessage::hello(hello);
}

TEST(RemoteClientInbox, OnlyTheNewestReadingHelloAndDayWaitAndAFewCulpritMinutes) {
    QObject owner;
    RemoteClientInbox inbox(&owner, [] {});
    inbox.put(State::of(State::Kind::connected));
    inbox.put(helloNamed("Old"));
    inbox.put(RemoteMessage::day(Bytes(1)));
    for (int date = 1; date <= 1000; ++date) inbox.put(readingAt(date));
    for (int minute = 0; minute < 20; ++minute)
        inbox.put(RemoteMessage::culprits(MinuteCulprits(Date{60.0 * minute}), {}));
    inbox.put(RemoteMessage::history(7, std::nullopt));
    inbox.put(RemoteMessage::day(Bytes(2)));
    inbox.put(helloNamed("New"));
    inbox.put(RemoteMessage::history(8, std::nullopt));
    inbox.put(State::failed(RemoteClient::Failure::of(RemoteClient::Failure::Kind::closed)));

    std::vector<std::string> taken;
    for (const auto& item : inbox.take()) taken.push_back(describe(item));
    std::vector<std::string> expected{"connected", "reading 1000"};
    for (int minute = 4; minute < 20; ++minute) expected.push_back("culprits " + std::to_string(60 * minute));
    expected.insert(expected.end(), {"history 7", "day 2", "hello New", "history 8", "state"});
    EXPECT_EQ(taken, expected);
    EXPECT_EQ(inbox.waiting(), 0u);
}

// A culprit minute's paths are cut as it is received, yet fifty long ones
// still weigh: the minutes waiting are held to a weight as well as to a
// count, the oldest going first, and one too heavy on its own is not kept.
TEST(RemoteClientInbox, CulpritMinutesWaitWithinAWeightInBytes) {
    QObject owner;
    RemoteClientInbox inbox(&owner, [] {});
    auto minuteWithPaths = [](int minute, std::size_t pathBytes, int count = 50) {
        std::map<std::string, std::string> paths;
        for (int i = 0; i < count; ++i) paths["App " + std::to_string(i)] = std::string(pathBytes, 'p');
        return RemoteMessage::culprits(MinuteCulprits(Date{60.0 * minute}), paths);
    };
    const std::size_t heavy = RemoteClientInbox::weightOf(minuteWithPaths(0, 8000));
    ASSERT_GT(heavy * 4, RemoteClientInbox::culpritBytesWaiting);
    for (int minute = 0; minute < 16; ++minute) inbox.put(minuteWithPaths(minute, 8000));
    EXPECT_LE(inbox.culpritBytes(), RemoteClientInbox::culpritBytesWaiting);
    // A light one still finds room beside the newest heavy ones.
    inbox.put(minuteWithPaths(16, 10));
    inbox.put(minuteWithPaths(17, 1, 100000));
    EXPECT_LE(inbox.culpritBytes(), RemoteClientInbox::culpritBytesWaiting);
    std::vector<std::string> taken;
    for (const auto& item : inbox.take()) taken.push_back(describe(item));
    // The newest heavy ones, in order, then the light one.
    ASSERT_GE(taken.size(), 2u);
    EXPECT_EQ(taken.back(), "culprits " + std::to_string(60 * 16));
    for (std::size_t i = 0; i + 1 < taken.size(); ++i)
        EXPECT_EQ(taken[i], "culprits " + std::to_string(60 * (16 - int(taken.size()) + 1 + int(i))));
}

TEST(RemoteClientInbox, TheOwnerIsCalledOncePerBatchAndNeverAfterItCloses) {
    QObject owner;
    int calls = 0;
    RemoteClientInbox inbox(&owner, [&] { ++calls; });
    for (int date = 1; date <= 50; ++date) inbox.put(readingAt(date));
    test::turnEventLoop(3);
    EXPECT_EQ(calls, 1);
    // Not called again until it has taken what waits.
    inbox.put(readingAt(51));
    test::turnEventLoop(3);
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(inbox.take().size(), 1u);
    inbox.put(readingAt(52));
    ASSERT_TRUE(test::waitUntil([&] { return calls == 2; }));

    inbox.close();
    EXPECT_EQ(inbox.waiting(), 0u);
    inbox.take();
    inbox.put(readingAt(53));
    inbox.put(State::of(State::Kind::connected));
    test::turnEventLoop(3);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(inbox.waiting(), 0u);
}

} // namespace
} // namespace tavrick
