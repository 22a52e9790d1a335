#pragma once

// Watched machines for the pictures and the tests of their views: a list
// whose links never dial out (the keyring holds no code for them), each put
// in the state it should show by playing the link's client by hand, and
// readings a watched machine might send, sane and hostile.

#include "History/HistoryPoint.h"
#include "History/Metric.h"
#include "Models/Remote/Keychain.h"
#include "Models/Remote/WatchedMacs.h"
#include "Readings/SystemReading.h"
#include "Remote/RemoteHello.h"
#include "Support/Clock.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tavrick::fixtures {

// A keychain that takes every code and keeps none: every machine's code is missing.
class EmptyKeychain final : public Keychain {
public:
    bool save(const std::string&, const std::string&, const std::string&, const std::string&) override { return true; }
    ReadResult read(const std::string&, const std::string&) override { return {std::nullopt, itemNotFound}; }
    void remove(const std::string&, const std::string&) override {}
};

// Delays that never come due: no retry runs by itself.
class NeverDelays final : public DelayScheduler {
public:
    std::unique_ptr<Pending> after(double, std::function<void()>) override { return std::make_unique<Pending>(); }
};

enum class WatchedState { connected, connecting, refused, offline, offlineHeard, incompatible };

// A hello of a sharing machine.
RemoteHello helloOf(const std::string& name, const std::string& product, bool history = true);
// A reading of a busy desktop at a date.
SystemReading remoteReading(Date date);
// What a broken or hostile machine might send: NaN and infinite values,
// 50,000 processes (or as many as asked), names with control and
// direction-override characters.
SystemReading hostileReading(Date date, int processCount = 50'000);
// A reading with a date and no parts.
SystemReading emptyReading(Date date);
// A day of minutes of the main series, ending at `end`.
std::map<Metric, std::vector<HistoryPoint>> dayOfSeries(Date end);

struct WatchedRig {
    explicit WatchedRig(Date now);
    ~WatchedRig();

    // Adds a machine and brings it to the state; a connected machine (and a
    // heard one) gets `reading` and a day of history.
    WatchedMacLink* add(const std::string& name, WatchedState state, const std::optional<RemoteHello>& hello,
                        const std::optional<SystemReading>& reading);
    static void bring(WatchedMacLink& link, WatchedState state, const std::optional<RemoteHello>& hello,
                      const std::optional<SystemReading>& reading);

    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<EmptyKeychain> keychain = std::make_shared<EmptyKeychain>();
    std::unique_ptr<WatchedMacs> list;
};

} // namespace tavrick::fixtures
