#pragma once

#include <functional>
#include <future>
#include <memory>

namespace tavrick::test {

// Holds work on another thread until the test opens it: its `waiter` blocks
// until then. The gate opens at the latest when the test's gate goes, so a
// test that fails midway leaves no thread waiting for ever.
class Gate {
public:
    Gate() = default;
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;
    ~Gate() { open(); }

    void open() {
        if (opened_) return;
        opened_ = true;
        state_->promise.set_value();
    }
    // For the other thread: blocks until the gate opens; it may outlive the gate.
    std::function<void()> waiter() const {
        return [state = state_] { state->future.wait(); };
    }

private:
    struct State {
        std::promise<void> promise;
        std::shared_future<void> future = promise.get_future().share();
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
    bool opened_ = false;
};

} // namespace tavrick::test
