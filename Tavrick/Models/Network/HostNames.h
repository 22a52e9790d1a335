#pragma once

#include "Support/ReturnAddress.h"

#include <QObject>

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace tavrick {

// Reverse-DNS names of remote addresses for the views, without ever blocking
// the main thread. An unknown address gives nothing at once and is queued; the
// answer arrives later through namesChanged(). Failed look-ups are cached as
// the empty string so an address without a name is resolved only once.
// Main thread only; the blocking resolver runs on a small worker pool.
class HostNames final : public QObject {
    Q_OBJECT
public:
    // Blocking: a numeric address to its name, or nothing. Runs off the main thread.
    using Resolver = std::function<std::optional<std::string>(const std::string& address)>;
    using Result = std::optional<std::string>;
    // Runs `work` somewhere and hands its result to `done` on the main thread.
    // Tests inject one that keeps the jobs so they can finish them one by one.
    using Scheduler = std::function<void(std::function<Result()> work, std::function<void(Result)> done)>;

    static constexpr int maxRunning = 4;
    static constexpr std::size_t maxQueued = 256;
    static constexpr std::size_t maxNames = 4096;
    static constexpr std::int64_t nameLimit = 253;

    // `enabled` reads the reverse-DNS switch at each ask. A look-up that has
    // not answered within `deadline` counts as failed and frees its slot, so a
    // resolver that hangs cannot hold every slot.
    HostNames(std::function<bool()> enabled, Resolver resolver = systemLookup, Scheduler scheduler = {},
              std::chrono::milliseconds deadline = std::chrono::seconds(10), QObject* parent = nullptr);
    ~HostNames() override;

    // The known name of the address, or nothing; queues an unknown one.
    std::optional<std::string> name(const std::optional<std::string>& address);

    // getaddrinfo(AI_NUMERICHOST) then getnameinfo(NI_NAMEREQD).
    static std::optional<std::string> systemLookup(const std::string& address);

    const std::map<std::string, std::string>& names() const { return names_; }
    std::size_t pendingCount() const { return pending_.size(); }
    std::size_t queuedCount() const { return queue_.size(); }
    int running() const { return running_; }

signals:
    void namesChanged();

private:
    void pump();
    void finish(std::string address, std::uint64_t ticket, Result result);

    // Where the pool's look-ups hand their answers back; closed when the
    // names go.
    ReturnAddress answers_{this};
    std::function<bool()> enabled_;
    Resolver resolver_;
    Scheduler scheduler_;
    std::chrono::milliseconds deadline_;
    std::map<std::string, std::string> names_;
    std::set<std::string> pending_;
    std::deque<std::string> queue_;
    std::map<std::uint64_t, std::string> inFlight_;  // ticket → address
    std::uint64_t nextTicket_ = 0;
    int running_ = 0;
};

}  // namespace tavrick
