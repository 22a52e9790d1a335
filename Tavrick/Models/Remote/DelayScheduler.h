#pragma once

#include <functional>
#include <memory>

namespace tavrick {

// Runs a call after a delay on the boot-time clock, on the main thread, so a
// wait that spans a system sleep ends as soon as the machine wakes. The
// sharing and watching services take their retries and notices from one of
// these, and tests hand them one they move by hand.
class DelayScheduler {
public:
    // A call that has not run yet; destroying it cancels the call. The call
    // may destroy its own handle.
    class Pending {
    public:
        virtual ~Pending() = default;
    };

    virtual ~DelayScheduler() = default;
    virtual std::unique_ptr<Pending> after(double seconds, std::function<void()> action) = 0;
};

// On timerfds of the boot-time clock.
class BootDelayScheduler final : public DelayScheduler {
public:
    std::unique_ptr<Pending> after(double seconds, std::function<void()> action) override;
};

} // namespace tavrick
