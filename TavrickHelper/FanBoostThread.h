#pragma once

#include "FanBoost.h"
#include "HelperWorkThread.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>

namespace tavrick {

// The helper's one Fan Boost, on a thread of its own: taking a fan or
// handing it back waits for the controller to read back the new mode (a few
// seconds for a fan that resists), and the event loop serves the other
// clients meanwhile. Calls reach the boost in the order they are made; each
// answer comes back on this object's thread to a receiver that still exists.
class FanBoostThread final : public QObject {
    Q_OBJECT
public:
    explicit FanBoostThread(FanBoost::Environment environment, QObject* parent = nullptr);
    ~FanBoostThread() override;

    void apply(const FanBoostRequest& request, std::uint64_t client, QObject* receiver,
               std::function<void(FanBoost::Applied)> then);
    void removeRequest(std::uint64_t client);
    void status(QObject* receiver, std::function<void(FanBoostStatus)> then);
    // Sets the sleeping flag and runs a tick (which gives every fan back
    // while it is set), then `then`.
    void setSleeping(bool sleeping, QObject* receiver, std::function<void()> then);
    void recoverTakenFans(QObject* receiver, std::function<void()> then);
    // Drops every request and gives every fan back, and waits for it: the
    // helper's exits, after which no request may take a fan again.
    void releaseAll();

    // Whether the boost holds a request or still gives a fan back, as of
    // its latest change.
    bool busy() const { return busy_; }
    // Runs `work` with the boost on its thread and waits (for tests).
    void runAndWait(const std::function<void(FanBoost&)>& work);

private:
    // Runs on the boost's thread: every change goes through it.
    void post(std::function<void(FanBoost&)> work);

    HelperWorkThread worker_;
    FanBoost* boost_ = nullptr;
    std::atomic<bool> busy_ = false;
};

} // namespace tavrick
