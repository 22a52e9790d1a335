/*
 * Keeps the chosen fan level or temperature curve, saves it and has the helper carry it out. A
 * choice is stored and announced first and sent afterwards. When the helper does not accept it, or
 * reports that it holds nothing and says why, the level falls back to automatic and the message
 * stays. follow() sends the choice again when it differs from the last sent request, but not while
 * a message stands.
 */
#include "Models/FanBoostModel.h"

#include "App/Settings/SettingsStore.h"

#include <QCoreApplication>

#include <cmath>

namespace tavrick {

double FanBoostModel::rawValue(Level level) {
    switch (level) {
    case Level::automatic: return 0;
    case Level::low: return 0.25;
    case Level::medium: return 0.5;
    case Level::full: return 1;
    case Level::temperature: return -1;
    }
    return 0;
}

std::optional<FanBoostModel::Level> FanBoostModel::level(double raw) {
    // Exact comparison works because these numbers have exact binary forms: a saved 0.25 comes
    // back as low, while 0.3 matches no level.
    for (Level level : allLevels)
        if (rawValue(level) == raw) return level;
    return std::nullopt;
}

std::string FanBoostModel::title(Level level) {
    switch (level) {
    case Level::automatic:
        return QCoreApplication::translate("FanBoostModel", "Automatic",
                                           "A Fan Boost level, chosen under the fans in the Sensors details and "
                                           "dashboard page: the fans as the firmware drives them")
            .toStdString();
    case Level::low:
        return QCoreApplication::translate("FanBoostModel", "Low",
                                           "A Fan Boost level, chosen under the fans in the Sensors details and "
                                           "dashboard page: the fans held at a quarter of their range at least")
            .toStdString();
    case Level::medium:
        return QCoreApplication::translate("FanBoostModel", "Medium",
                                           "A Fan Boost level, chosen under the fans in the Sensors details and "
                                           "dashboard page: the fans held at half their range at least")
            .toStdString();
    case Level::full:
        return QCoreApplication::translate("FanBoostModel", "Full",
                                           "A Fan Boost level, chosen under the fans in the Sensors details and "
                                           "dashboard page: the fans at full speed")
            .toStdString();
    case Level::temperature:
        return QCoreApplication::translate("FanBoostModel", "By Temperature",
                                           "A Fan Boost level, chosen under the fans in the Sensors details and "
                                           "dashboard page: the fans' speed follows the CPU's and GPU's temperature")
            .toStdString();
    }
    return {};
}

FanBoostModel::FanBoostModel(SettingsStore& settings, FanBoostHelper& helper, QObject* parent)
    : QObject(parent), settings_(settings), helper_(helper) {
    // A missing number, or one that belongs to no level, starts the model as automatic.
    level_ = level(settings_.number(boostKey, 0)).value_or(Level::automatic);
    const FanCurve standard = FanCurve::standard();
    const double start = settings_.number(curveStartKey, standard.start);
    const double full = settings_.number(curveFullKey, standard.full);
    // The two ends are saved separately, so they are checked as a pair: if they are out of order
    // or either is NaN, the whole standard curve is used rather than half of each.
    curve_ = start < full ? FanCurve{start, full} : standard;
}

FanBoostRequest FanBoostModel::request() const {
    if (level_ == Level::temperature) return FanBoostRequest::curve(curve_);
    return FanBoostRequest::level(rawValue(level_));
}

void FanBoostModel::setLevelValue(Level level) {
    if (level == level_) return;
    level_ = level;
    emit levelChanged();
}

void FanBoostModel::setMessage(std::optional<std::string> message) {
    if (message == message_) return;
    message_ = std::move(message);
    emit messageChanged();
}

// The 0 is saved too, so the choice that failed is not restored at the next start.
void FanBoostModel::fallBackToAutomatic() {
    setLevelValue(Level::automatic);
    settings_.setNumber(boostKey, 0);
}

QCoro::Task<void> FanBoostModel::setLevel(Level level) {
    setLevelValue(level);
    settings_.setNumber(boostKey, rawValue(level));
    co_await apply();
    // apply() may already have fallen back to automatic by now; the status is read in either case.
    co_await refreshStatus();
}

QCoro::Task<void> FanBoostModel::setCurve(double start, double full) {
    // A pair that is not in order (or holds a NaN) is ignored entirely.
    if (!(start < full)) co_return;
    const FanCurve curve{start, full};
    if (!(curve == curve_)) {
        curve_ = curve;
        emit curveChanged();
    }
    settings_.setNumber(curveStartKey, start);
    settings_.setNumber(curveFullKey, full);
    // A curve set while another level is chosen is only saved; it is sent once the level is by
    // temperature.
    if (level_ != Level::temperature) co_return;
    co_await apply();
    co_await refreshStatus();
}

QCoro::Task<void> FanBoostModel::apply() {
    const auto [accepted, text] = co_await helper_.sendFanBoost(request());
    if (accepted) {
        setMessage(std::nullopt);
        co_return;
    }
    setMessage(text);
    // Automatic has nothing to fall back to, so only the message is kept.
    if (level_ != Level::automatic) fallBackToAutomatic();
}

QCoro::Task<void> FanBoostModel::refreshStatus() {
    std::optional<FanBoostStatus> status;
    // Without an installed helper the status stays empty, which also clears one read earlier.
    if (helper_.helperState() == HelperService::State::installed) status = co_await helper_.readFanBoostStatus();
    if (status != status_) {
        status_ = status;
        emit statusChanged();
    }
    // The helper holds nothing for this choice and says why (a curve merely
    // below its start carries its temperature and changes nothing).
    if (status_ && status_->level == 0 && status_->message && !status_->temperature && level_ != Level::automatic) {
        setMessage(status_->message);
        fallBackToAutomatic();
    }
}

QCoro::Task<void> FanBoostModel::follow() {
    if (level_ == Level::automatic || helper_.helperState() != HelperService::State::installed) co_return;
    const auto sent = helper_.sentRequest();
    if (sent && *sent == request()) co_return;
    // A standing message means the last attempt failed; trying again on each call would repeat the
    // failure. The next accepted request clears it.
    if (message_) co_return;
    co_await apply();
}

} // namespace tavrick
