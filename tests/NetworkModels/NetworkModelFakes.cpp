/*
 * Lets a test fire a model's timers by hand and pump the Qt event loop, so that coroutines resumed
 * by a signal have run before the test checks the outcome.
 */
#include "NetworkModelFakes.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

namespace tavrick::test {

ManualTimer::~ManualTimer() {
    if (auto live = owner_.lock()) std::erase(*live, this);
}

std::function<std::unique_ptr<LoopTimer>()> ManualTimers::factory() {
    return [this] { return std::make_unique<ManualTimer>(*this); };
}

std::vector<ManualTimer*> ManualTimers::armed(double seconds) const {
    std::vector<ManualTimer*> found;
    for (ManualTimer* timer : *live)
        if (timer->isActive() && timer->seconds() == seconds) found.push_back(timer);
    return found;
}

std::size_t ManualTimers::armedCount() const {
    return static_cast<std::size_t>(std::count_if(live->begin(), live->end(), [](ManualTimer* t) { return t->isActive(); }));
}

std::size_t ManualTimers::fire(double seconds) {
    // Copied first, because firing can arm new timers or destroy listed ones. A timer armed
    // meanwhile for the same time waits for the next call.
    const std::vector<ManualTimer*> timers = armed(seconds);
    for (ManualTimer* timer : timers)
        // A fired timer may end its task and be destroyed with it.
        if (std::find(live->begin(), live->end(), timer) != live->end()) timer->fire();
    drainEvents();
    return timers.size();
}

void Gate::open() {
    emit opened();
    drainEvents();
}

void drainEvents(int rounds) {
    for (int i = 0; i < rounds; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool pumpUntil(const std::function<bool()>& done, int rounds) {
    for (int i = 0; i < rounds; ++i) {
        if (done()) return true;
        QEventLoop loop;
        // Ends each round after about 10 ms, so `done` is checked again even when no event
        // arrives.
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

} // namespace tavrick::test
