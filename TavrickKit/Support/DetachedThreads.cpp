#include "Support/DetachedThreads.h"

#include <QCoreApplication>

#include <algorithm>
#include <mutex>
#include <vector>

namespace tavrick::DetachedThreads {

namespace {

class Keeper {
public:
    void add(std::unique_ptr<QThread> thread) {
        std::lock_guard guard(lock_);
        // Those that have finished since the last call go now.
        std::erase_if(threads_, [](const auto& kept) { return kept->isFinished(); });
        threads_.push_back(std::move(thread));
    }

    std::size_t running() {
        std::lock_guard guard(lock_);
        return std::size_t(std::count_if(threads_.begin(), threads_.end(),
                                         [](const auto& kept) { return !kept->isFinished(); }));
    }

    // Waits for every thread let go and deletes them.
    void finish() {
        std::vector<std::unique_ptr<QThread>> threads;
        {
            std::lock_guard guard(lock_);
            threads.swap(threads_);
        }
        for (auto& thread : threads) thread->wait();
    }

    ~Keeper() { finish(); }

private:
    std::mutex lock_;
    std::vector<std::unique_ptr<QThread>> threads_;
};

Keeper& keeper() {
    static Keeper shared;
    return shared;
}

} // namespace

void release(std::unique_ptr<QThread> thread) {
    if (!thread) return;
    if (thread->isFinished() || !thread->isRunning()) {
        thread->wait();
        return;
    }
    static const bool waitsAtExit = [] {
        // While the application still stands, so what the threads finish
        // with (their event loops, the bus) is still there.
        if (QCoreApplication::instance()) qAddPostRoutine([] { keeper().finish(); });
        return true;
    }();
    (void)waitsAtExit;
    keeper().add(std::move(thread));
}

std::size_t running() { return keeper().running(); }

} // namespace tavrick::DetachedThreads
