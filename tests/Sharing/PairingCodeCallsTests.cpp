// The main thread's keychain calls: each ends once, on the main thread,
// with the keychain's answer or the deadline's, whichever comes first, and
// never after their owner is gone.

#include "SharingFakes.h"

#include "EventLoopWait.h"
#include "Models/Remote/PairingCodeCalls.h"
#include "Models/Remote/PairingCodes.h"

#include <QThread>

#include <gtest/gtest.h>

#include <thread>

namespace tavrick {
namespace {

struct CallsRig {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1000.0, Date::fromUnix(1765000000));
    std::shared_ptr<test::ManualDelays> delays = std::make_shared<test::ManualDelays>(clock);
    std::shared_ptr<test::MemoryKeychain> keychain = std::make_shared<test::MemoryKeychain>();
    std::unique_ptr<PairingCodeCalls> calls = std::make_unique<PairingCodeCalls>(keychain, delays);

    struct End {
        std::string call;
        Keychain::Status status;
        bool onMainThread;
        bool operator==(const End&) const = default;
    };
    std::vector<End> ends;
    std::function<void(Keychain::Status)> saved(std::string call) {
        return [this, call](Keychain::Status status) {
            ends.push_back({call, status, QThread::currentThread() == QCoreApplication::instance()->thread()});
        };
    }
};

TEST(PairingCodeCalls, AKeychainThatAnswersAtOnceEndsTheCallAtOnce) {
    CallsRig rig;
    rig.calls->save("ABCD-EFGH-JKMN", "A", rig.saved("save"));
    std::optional<PairingCodes::ReadResult> read;
    rig.calls->read("A", [&read](const PairingCodes::ReadResult& result) { read = result; });
    EXPECT_EQ(rig.ends, (std::vector<CallsRig::End>{{"save", Keychain::success, true}}));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->code, std::optional<std::string>("ABCD-EFGH-JKMN"));
    EXPECT_EQ(rig.calls->waiting(), 0u);
    // Nothing is left to come at the deadline.
    rig.delays->advance(PairingCodeCalls::deadline);
    EXPECT_EQ(rig.ends.size(), 1u);
}

TEST(PairingCodeCalls, AnAnswerFromTheKeychainsThreadOrTheDeadlineEndsACallOnceOnTheMainThread) {
    CallsRig rig;
    rig.keychain->holdBackground = true;
    rig.calls->save("ABCD-EFGH-JKMN", "A", rig.saved("answered"));
    rig.calls->save("0000-1111-2222", "B", rig.saved("late"));
    std::vector<PairingCodes::ReadResult> reads;
    rig.calls->read("A", [&reads](const PairingCodes::ReadResult& result) { reads.push_back(result); });
    EXPECT_EQ(rig.calls->waiting(), 3u);
    ASSERT_EQ(rig.keychain->heldSaves.size(), 2u);

    // Answered on another thread: it lands on the main thread's loop.
    std::thread([&] { rig.keychain->heldSaves[0].answer(); }).join();
    EXPECT_TRUE(rig.ends.empty());
    ASSERT_TRUE(test::waitUntil([&] { return !rig.ends.empty(); }));
    EXPECT_EQ(rig.ends, (std::vector<CallsRig::End>{{"answered", Keychain::success, true}}));

    // Ten seconds on, the others end as not answered; their late answers go nowhere.
    rig.delays->advance(PairingCodeCalls::deadline);
    EXPECT_EQ(rig.ends, (std::vector<CallsRig::End>{{"answered", Keychain::success, true},
                                                     {"late", Keychain::timedOut, true}}));
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].status, Keychain::timedOut);
    EXPECT_FALSE(reads[0].code.has_value());
    std::thread([&] {
        rig.keychain->heldSaves[1].answer();
        rig.keychain->held[0].second({std::string("ABCD-EFGH-JKMN"), Keychain::success});
    }).join();
    test::turnEventLoop(20);
    EXPECT_EQ(rig.ends.size(), 2u);
    EXPECT_EQ(reads.size(), 1u);
    EXPECT_EQ(rig.calls->waiting(), 0u);

    // Their owner gone, an answer reaches nobody.
    rig.calls->save("QQQQ-RRRR-SSSS", "C", rig.saved("gone"));
    rig.calls.reset();
    std::thread([&] { rig.keychain->heldSaves[2].answer(); }).join();
    test::turnEventLoop(20);
    EXPECT_EQ(rig.ends.size(), 2u);
}

} // namespace
} // namespace tavrick
