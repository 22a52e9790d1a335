// A thread's answer handed back to its owner's thread: it runs there while
// the owner stands, and once the owner has closed the address and gone,
// neither a call on its way nor one posted later runs or touches anything.

#include "Support/ReturnAddress.h"

#include "EventLoopWait.h"
#include "ThreadGate.h"

#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace tavrick {
namespace {

TEST(ReturnAddress, ACallPostedFromAnotherThreadRunsOnTheReceiversThread) {
    QObject receiver;
    const ReturnAddress address(&receiver);
    const QThread* main = QThread::currentThread();
    const QThread* ranOn = nullptr;
    bool posted = false;
    std::thread worker([&] { posted = address.post([&] { ranOn = QThread::currentThread(); }); });
    worker.join();
    EXPECT_TRUE(posted);
    ASSERT_TRUE(test::waitUntil([&] { return ranOn != nullptr; }));
    EXPECT_EQ(ranOn, main);
}

// The two ways an answer meets an owner that went: posted before the owner
// closed (on its way), or held on the thread until after (posted late). The
// receiver is destroyed right after the close, as an owner's member would
// be; under the sanitizers a post that touched it would be caught.
TEST(ReturnAddress, NothingRunsOnceTheOwnerHasClosedIt) {
    struct Case {
        const char* what;
        bool postedBeforeTheClose;
    };
    for (const Case c : {Case{"on its way", true}, Case{"posted late", false}}) {
        SCOPED_TRACE(c.what);
        auto receiver = std::make_unique<QObject>();
        const ReturnAddress address(receiver.get());
        test::Gate answer;
        const auto held = answer.waiter();
        std::atomic<int> ran = 0;
        std::atomic<int> posted = -1;
        std::thread worker([address, held, &ran, &posted, early = c.postedBeforeTheClose] {
            if (!early) held();
            posted = address.post([&ran] { ++ran; }) ? 1 : 0;
        });
        // Not an assertion: the worker is joined whatever happens.
        // Waited for without turning the event loop: a turn here would run
        // the answer before the owner closed.
        if (c.postedBeforeTheClose) {
            while (posted == -1) std::this_thread::yield();
        }
        address.close();
        receiver.reset();
        answer.open();
        worker.join();
        EXPECT_EQ(posted, c.postedBeforeTheClose ? 1 : 0);
        EXPECT_FALSE(address.isOpen());
        EXPECT_TRUE(test::eventLoopTurns());
        EXPECT_EQ(ran, 0);
    }
}

// Closed while the receiver stays (the owner goes before its receiver): a
// call already on its way is dropped when it arrives.
TEST(ReturnAddress, ACallArrivingAfterTheCloseIsDropped) {
    QObject receiver;
    const ReturnAddress address(&receiver);
    int ran = 0;
    std::thread worker([&] { address.post([&ran] { ++ran; }); });
    worker.join();
    address.close();
    EXPECT_TRUE(test::eventLoopTurns());
    EXPECT_EQ(ran, 0);
}

} // namespace
} // namespace tavrick
