#pragma once

#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace tavrick::test {

// A file of a fixture tree that holds whoever reads it: a named pipe whose
// reader waits in its open until the test releases it, then reads `text`.
// `reached()` tells that a reader is held there. Released by the test, or
// when the gate goes; a reader held while the test itself cannot go on (the
// thread being tested is the test's own) is released after a long bound, and
// `outwaited()` then tells the test it failed.
class PipeGate {
public:
    PipeGate(std::filesystem::path path, std::string text) : path_(std::move(path)), text_(std::move(text)) {
        std::filesystem::remove(path_);
        made_ = ::mkfifo(path_.c_str(), 0600) == 0;
        if (!made_) return;
        thread_ = std::thread([this] {
            // Opens once a reader opens the other end.
            const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
            std::unique_lock lock(mutex_);
            reached_ = true;
            changed_.notify_all();
            if (!changed_.wait_for(lock, std::chrono::seconds(60), [this] { return released_; })) outwaited_ = true;
            lock.unlock();
            if (fd >= 0) {
                if (!text_.empty()) (void)!::write(fd, text_.data(), text_.size());
                ::close(fd);
            }
        });
    }
    PipeGate(const PipeGate&) = delete;
    PipeGate& operator=(const PipeGate&) = delete;
    ~PipeGate() {
        if (!made_) return;
        release();
        // Nobody came to read: a reader of our own lets the writer's open end.
        if (!waitUntilReached(std::chrono::seconds(0))) {
            const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            thread_.join();
            if (fd >= 0) ::close(fd);
        } else {
            thread_.join();
        }
    }

    bool made() const { return made_; }
    bool reached() {
        std::lock_guard lock(mutex_);
        return reached_;
    }
    // Waits for a reader to be held (bounded, for a test that failed).
    bool waitUntilReached(std::chrono::seconds bound = std::chrono::seconds(60)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, [this] { return reached_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    // The reader was let go by the bound, not by the test.
    bool outwaited() {
        std::lock_guard lock(mutex_);
        return outwaited_;
    }

private:
    std::filesystem::path path_;
    std::string text_;
    bool made_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false;
    bool released_ = false;
    bool outwaited_ = false;
    std::thread thread_;
};

} // namespace tavrick::test
