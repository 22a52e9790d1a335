#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace tavrick {

// Runs jobs one after another, in the order they were posted, on a thread of
// its own (started with the first job): the work a thread that must never
// wait hands off, such as writing a file and syncing it to disk. Posting
// never waits for a job. When no thread can be had at all, a job runs in the
// caller instead, so that nothing posted is ever lost.
//
// The worker runs every job posted before it is finished or destroyed; jobs
// may hold what they use by value, or the worker must be finished before
// what they use goes.
class SerialWorker {
public:
    // `name` names the thread (at most 15 characters are kept).
    explicit SerialWorker(std::string name);
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    void post(std::function<void()> job);
    // Returns once every job posted before the call has run. Not from a job.
    void wait();
    // Runs what is left and ends the thread; later posts run in the caller.
    void finish();
    // Whether no job waits or runs.
    bool idle() const;

private:
    void run();

    const std::string name_;
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::condition_variable ran_;
    std::deque<std::function<void()>> jobs_;
    // Jobs posted and jobs done so far, for wait().
    std::size_t postedCount_ = 0;
    std::size_t doneCount_ = 0;
    bool finishing_ = false;
    std::thread thread_;
};

} // namespace tavrick
