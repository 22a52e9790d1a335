#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <memory>

namespace tavrick::test {

// Turns the event loop until `done` holds. The deadline only ends a wait that
// has failed: on a slow, loaded machine a daemon, a child or another thread
// may take many seconds, and the wait must not give up before.
template <typename Predicate>
bool waitUntil(Predicate done, std::chrono::seconds deadline = std::chrono::seconds(60)) {
    QDeadlineTimer timer(deadline);
    while (!done()) {
        if (timer.hasExpired()) return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Lets the threads and processes being waited for run.
        QThread::msleep(1);
    }
    return true;
}

// Turns the event loop a number of rounds, for checks that nothing (more)
// happens: bounded by the count, so a slow machine only makes it longer.
inline void turnEventLoop(int rounds) {
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

// Counts the turns of the event loop, with a call that posts itself again
// each time it runs: a view of how much work each turn does that no
// machine's speed can change. Each pass over the posted events runs the
// call once.
class TurnCounter {
public:
    TurnCounter() { post(); }
    int turns() const { return turns_; }

private:
    void post() {
        QMetaObject::invokeMethod(
            &context_,
            [this] {
                ++turns_;
                post();
            },
            Qt::QueuedConnection);
    }

    // The call goes with it: events posted to a deleted object are dropped.
    QObject context_;
    int turns_ = 0;
};

// Posts calls to the event loop and turns it until they have all run: they
// do only while nothing holds the main thread. Bounded by a count of rounds.
inline bool eventLoopTurns(int posted = 100) {
    auto ran = std::make_shared<int>(0);
    for (int i = 0; i < posted; ++i) QTimer::singleShot(0, [ran] { ++*ran; });
    for (int round = 0; round < 4 * posted && *ran < posted; ++round)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return *ran == posted;
}

} // namespace tavrick::test
