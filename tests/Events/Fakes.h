#pragma once

#include "Support/LoopTimer.h"

namespace tavrick::test {

// A wait that ends when the test says so.
class FakeTimer final : public LoopTimer {
public:
    void start(double seconds) override {
        armed = true;
        lastSeconds = seconds;
    }
    void cancel() override {
        if (!armed) return;
        armed = false;
        emit finished(false);
    }
    bool isActive() const override { return armed; }
    void fire() {
        armed = false;
        emit finished(true);
    }

    bool armed = false;
    double lastSeconds = 0;
};

} // namespace tavrick::test
