/*
 * Keeps a queue, two counters and a finishing flag under one mutex, shared by the posting threads
 * and the one thread that run() serves. post wakes that thread through posted_, and each finished
 * job wakes waiters through ran_.
 */
#include "Support/SerialWorker.h"

#include <pthread.h>

#include <system_error>

namespace tavrick {

SerialWorker::SerialWorker(std::string name) : name_(name.substr(0, 15)) {}

SerialWorker::~SerialWorker() {
    finish();
}

void SerialWorker::post(std::function<void()> job) {
    {
        std::unique_lock lock(mutex_);
        if (!finishing_ && !thread_.joinable()) {
            try {
                thread_ = std::thread([this] { run(); });
            } catch (const std::system_error&) {
                // No thread to be had: the caller runs the job below.
            }
        }
        if (thread_.joinable() && !finishing_) {
            jobs_.push_back(std::move(job));
            ++postedCount_;
            lock.unlock();
            posted_.notify_one();
            return;
        }
    }
    // Reached with the mutex released, so the job may itself post; it is not counted, as it is
    // done when post returns.
    job();
}

void SerialWorker::wait() {
    std::unique_lock lock(mutex_);
    // Fixed at the call, so later posts don't lengthen the wait: with 3 posted and 1 done, it ends
    // at 3.
    const std::size_t target = postedCount_;
    ran_.wait(lock, [&] { return doneCount_ >= target; });
}

void SerialWorker::finish() {
    {
        std::lock_guard lock(mutex_);
        finishing_ = true;
    }
    posted_.notify_all();
    // Joined without the mutex, which run() needs to empty the queue.
    if (thread_.joinable()) thread_.join();
}

bool SerialWorker::idle() const {
    std::lock_guard lock(mutex_);
    return doneCount_ == postedCount_;
}

void SerialWorker::run() {
    ::pthread_setname_np(::pthread_self(), name_.c_str());
    std::unique_lock lock(mutex_);
    for (;;) {
        posted_.wait(lock, [this] { return finishing_ || !jobs_.empty(); });
        // An empty queue here means finishing_ is set; jobs still queued run first.
        if (jobs_.empty()) return;
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job();
        // The job's captures go before it counts as done.
        job = nullptr;
        lock.lock();
        ++doneCount_;
        ran_.notify_all();
    }
}

} // namespace tavrick
