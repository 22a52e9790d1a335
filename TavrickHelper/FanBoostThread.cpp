/*
 * Runs the boost on a worker thread and passes its answers to the callers' receivers. Each change
 * is followed there by a refresh of `busy_`, an atomic copy that the event loop can read without
 * touching the boost. Only `releaseAll`, `runAndWait` and the destructor wait for the worker.
 */
#include "FanBoostThread.h"

namespace tavrick {

FanBoostThread::FanBoostThread(FanBoost::Environment environment, QObject* parent)
    : QObject(parent), worker_(QStringLiteral("Fan Boost")) {
    // Made without a parent, because Qt does not move an object that has one to another thread.
    boost_ = new FanBoost(std::move(environment));
    // The boost's own two-second tick changes what it holds too.
    connect(boost_, &FanBoost::ticked, boost_, [this] { busy_ = boost_->busy(); }, Qt::DirectConnection);
    boost_->moveToThread(worker_.workThread());
}

FanBoostThread::~FanBoostThread() {
    // Its timer belongs to its thread: it goes there.
    worker_.runAndWait([boost = boost_] { delete boost; });
}

// The work may run after this returns, so it must own what it uses and not refer to the caller's
// locals.
void FanBoostThread::post(std::function<void(FanBoost&)> work) {
    worker_.post([this, work = std::move(work)] {
        work(*boost_);
        busy_ = boost_->busy();
    });
}

void FanBoostThread::apply(const FanBoostRequest& request, std::uint64_t client, QObject* receiver,
                           std::function<void(FanBoost::Applied)> then) {
    worker_.run<FanBoost::Applied>(
        [this, request, client] {
            auto applied = boost_->apply(request, client);
            // Refreshed before the answer leaves, so that `busy()` already reflects this request
            // when `then` runs.
            busy_ = boost_->busy();
            return applied;
        },
        receiver, std::move(then));
}

void FanBoostThread::removeRequest(std::uint64_t client) {
    post([client](FanBoost& boost) { boost.removeRequest(client); });
}

void FanBoostThread::status(QObject* receiver, std::function<void(FanBoostStatus)> then) {
    worker_.run<FanBoostStatus>([this] { return boost_->status(); }, receiver, std::move(then));
}

void FanBoostThread::setSleeping(bool sleeping, QObject* receiver, std::function<void()> then) {
    worker_.run(
        [this, sleeping] {
            boost_->setSleeping(sleeping);
            boost_->tick();
            busy_ = boost_->busy();
        },
        receiver, std::move(then));
}

void FanBoostThread::recoverTakenFans(QObject* receiver, std::function<void()> then) {
    worker_.run(
        [this] {
            boost_->recoverTakenFans();
            busy_ = boost_->busy();
        },
        receiver, std::move(then));
}

void FanBoostThread::releaseAll() {
    runAndWait([](FanBoost& boost) { boost.releaseAll(); });
}

void FanBoostThread::runAndWait(const std::function<void(FanBoost&)>& work) {
    // Capturing `work` by reference holds only because the call waits for it to end.
    worker_.runAndWait([this, &work] {
        work(*boost_);
        busy_ = boost_->busy();
    });
}

} // namespace tavrick
