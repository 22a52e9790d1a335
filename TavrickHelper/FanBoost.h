#pragma once

#include "HelperLog.h"
#include "Fans/FanBoostPolicy.h"
#include "Fans/FanBoostRequest.h"
#include "Fans/FanBoostStatus.h"
#include "Fans/FanControl.h"
#include "Readings/Sensors/SensorsReading.h"
#include "Support/Clock.h"

#include <QObject>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QTimer;

namespace tavrick {

// The helper's one Fan Boost: merges the clients' requests into one held
// level, reads the CPU and GPU temperatures when it needs them, and on a
// two-second tick takes each fan to a manual floor, leaves it, or gives it
// back to automatic as the policy decides. Before it takes a fan it writes
// the fans-taken record, so that fans held by a helper that died are given
// back at the next start. Used on the event loop's thread only.
class FanBoost final : public QObject {
    Q_OBJECT
public:
    struct Environment {
        // Opens fan control; nothing on a machine without settable fans.
        std::function<std::unique_ptr<FanControl>()> openControl;
        // The sensors part of a reading; nothing when it cannot be read.
        std::function<std::optional<SensorsReading>()> readSensors;
        std::shared_ptr<const Clock> clock;
        std::shared_ptr<HelperLog> log;
        std::filesystem::path record;
        int tickMilliseconds = 2000;
    };
    struct Applied {
        bool ok = false;
        std::optional<std::string> message;
        bool operator==(const Applied&) const = default;
    };

    static constexpr double curveFall = 0.5;
    static constexpr std::size_t keptNotes = 50;

    explicit FanBoost(Environment environment, QObject* parent = nullptr);
    ~FanBoost() override;

    // Stores (a boost) or withdraws (a level of 0) one client's request and
    // runs a tick. The request must already be validated.
    Applied apply(const FanBoostRequest& request, std::uint64_t client);
    // Withdraws a client's request, if it has one, and runs a tick.
    void removeRequest(std::uint64_t client);
    FanBoostStatus status();
    void tick();
    // Drops every request and gives every taken fan back in up to three
    // passes, then writes the record (the daemon's exits).
    void releaseAll();
    // Gives back the fans a record left by an earlier helper names.
    void recoverTakenFans();
    void setSleeping(bool sleeping) { sleeping_ = sleeping; }

    bool hasCurveRequest() const;
    bool hasRequests() const { return !requests_.empty(); }
    // Whether it holds a request or still gives a fan back: the helper is
    // not idle then.
    bool busy() const { return !requests_.empty() || !releasing_.empty(); }
    const std::map<std::uint64_t, FanBoostRequest>& requests() const { return requests_; }
    const std::set<std::int64_t>& owned() const { return owned_; }
    const std::set<std::int64_t>& releasing() const { return releasing_; }
    const std::set<std::int64_t>& refused() const { return refused_; }
    double heldLevel() const { return heldLevel_; }
    bool sleeping() const { return sleeping_; }
    const std::optional<std::string>& message() const { return message_; }
    std::optional<double> curveTemperature() const { return curveTemperature_; }
    bool timerRunning() const;
    // The latest notes of fan control (at most 50), emptied by the taking.
    std::vector<std::string> takeRecentNotes();
    const std::deque<std::string>& recentNotes() const { return recentNotes_; }

signals:
    // A tick or a release ran: what it holds may have changed.
    void ticked();

private:
    void lookUp();
    void startTimer();
    void stopTimer();
    // Writes the record when the set of fans it names changed; false when
    // that write failed.
    bool saveTakenFans();
    void logNotes();
    // Whether the fan still reads manual after being handed back (a mode of
    // 0 is not written again).
    bool stillManualAfterRelease(std::int64_t fan);

    Environment environment_;
    std::unique_ptr<FanControl> control_;
    bool looked_ = false;
    std::map<std::uint64_t, FanBoostRequest> requests_;
    std::map<std::int64_t, FanBoostPolicy::Memory> memory_;
    std::optional<double> curveTemperature_;
    double heldLevel_ = 0;
    std::set<std::int64_t> refused_;
    std::set<std::int64_t> releasing_;
    std::set<std::int64_t> owned_;
    QTimer* timer_ = nullptr;
    bool sleeping_ = false;
    std::optional<std::string> message_;
    std::deque<std::string> recentNotes_;
    std::optional<std::set<std::int64_t>> saved_;
};

} // namespace tavrick
