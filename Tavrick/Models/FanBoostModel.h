#pragma once

#include "App/Services/FanBoostService.h"
#include "Models/FanBoostHelper.h"
#include "Fans/FanBoostRequest.h"
#include "Fans/FanBoostStatus.h"
#include "Fans/FanCurve.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrick {

class SettingsStore;

// The user's Fan Boost: the level or temperature curve they chose, kept in
// the settings, sent to the helper and sent again whenever the helper no
// longer holds it; the helper's last status and the sentence that says why
// a boost is not running. Main thread only.
class FanBoostModel final : public QObject, public FanBoostService {
    Q_OBJECT
public:
    enum class Level { automatic, low, medium, full, temperature };
    static constexpr Level allLevels[] = {Level::automatic, Level::low, Level::medium, Level::full,
                                          Level::temperature};
    // The saved number of a level: 0, 0.25, 0.5, 1 and -1.
    static double rawValue(Level level);
    // Exactly those five numbers; nothing for any other.
    static std::optional<Level> level(double raw);
    // "Automatic", "Low", "Medium", "Full", "By Temperature", translated.
    static std::string title(Level level);

    // Settings keys.
    static constexpr const char* boostKey = "fans.boost";
    static constexpr const char* curveStartKey = "fans.curve.start";
    static constexpr const char* curveFullKey = "fans.curve.full";

    FanBoostModel(SettingsStore& settings, FanBoostHelper& helper, QObject* parent = nullptr);

    Level level() const { return level_; }
    const FanCurve& curve() const { return curve_; }
    const std::optional<FanBoostStatus>& status() const { return status_; }
    const std::optional<std::string>& message() const { return message_; }
    // The request for the current choice (level 0 for automatic).
    FanBoostRequest request() const;

    QCoro::Task<void> setLevel(Level level);
    // Ignored unless start is below full.
    QCoro::Task<void> setCurve(double start, double full);
    QCoro::Task<void> refreshStatus();
    // After every tick of the monitor: sends the choice again when the
    // helper does not hold it.
    QCoro::Task<void> follow() override;

signals:
    void levelChanged();
    void curveChanged();
    void statusChanged();
    void messageChanged();

private:
    QCoro::Task<void> apply();
    void setLevelValue(Level level);
    void setMessage(std::optional<std::string> message);
    void fallBackToAutomatic();

    SettingsStore& settings_;
    FanBoostHelper& helper_;
    Level level_ = Level::automatic;
    FanCurve curve_ = FanCurve::standard();
    std::optional<FanBoostStatus> status_;
    std::optional<std::string> message_;
};

} // namespace tavrick
