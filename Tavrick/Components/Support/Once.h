#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace tavrick {

// Hands a waiting caller exactly one answer when several callbacks race to
// give it (a reply and an error handler on different threads): the first
// `resume` wins, later ones do nothing. The continuation runs outside the
// lock, on the thread of the winning call.
//
// A `Once` destroyed while still holding its continuation answers with the
// value given for that case, so a waiter is never left hanging when every
// callback went away without answering; without such a value it is dropped.
template <typename T>
class Once {
public:
    using Continuation = std::function<void(T)>;

    explicit Once(Continuation continuation, std::optional<T> whenAbandoned = std::nullopt)
        : continuation_(std::move(continuation)), whenAbandoned_(std::move(whenAbandoned)) {}

    ~Once() {
        if (whenAbandoned_) resume(std::move(*whenAbandoned_));
    }

    Once(const Once&) = delete;
    Once& operator=(const Once&) = delete;

    void resume(T value) {
        Continuation taken;
        {
            std::lock_guard lock(mutex_);
            taken = std::exchange(continuation_, nullptr);
        }
        if (taken) taken(std::move(value));
    }

    // Whether the continuation has not been resumed yet.
    bool isWaiting() const {
        std::lock_guard lock(mutex_);
        return static_cast<bool>(continuation_);
    }

private:
    mutable std::mutex mutex_;
    Continuation continuation_;
    std::optional<T> whenAbandoned_;
};

} // namespace tavrick
