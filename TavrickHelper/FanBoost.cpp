/*
 * Turns the clients' requests into manual fan speeds and hands the fans back once no request needs
 * them. Requests, the sleeping flag and the temperatures meet in `tick`, which works out one held
 * level, asks the policy about each fan and moves fan ids between the owned, releasing and refused
 * sets. Without opened fan control a tick does nothing. The timer repeats the tick while a level
 * is held, a curve waits or a fan resists release; a tick that finds none of these stops it. The
 * record follows the owned and releasing sets together.
 */
#include "FanBoost.h"

#include "FansTakenRecord.h"
#include "Fans/HelperProtocol.h"

#include <QTimer>

#include <algorithm>
#include <cstring>

namespace tavrick {

namespace {

// `add` shifts the printed numbers only: {0, 2} with 1 reads "1, 3". The clients' message counts
// fans from one, the log uses the ids as they are.
std::string joined(const std::set<std::int64_t>& fans, std::int64_t add) {
    std::string out;
    for (auto fan : fans) {
        if (!out.empty()) out += ", ";
        out += std::to_string(fan + add);
    }
    return out;
}

} // namespace

FanBoost::FanBoost(Environment environment, QObject* parent) : QObject(parent), environment_(std::move(environment)) {}

FanBoost::~FanBoost() = default;

// One attempt for the object's life: the flag is set before opening, so a machine that gave no fan
// control is not probed again and `control_` stays null.
void FanBoost::lookUp() {
    if (looked_) return;
    looked_ = true;
    if (environment_.openControl) control_ = environment_.openControl();
}

// A sleeping machine counts as having no curve, which lets `tick` drop the smoothed temperature
// and stop the timer. The request itself stays stored for the tick after waking.
bool FanBoost::hasCurveRequest() const {
    if (sleeping_) return false;
    return std::any_of(requests_.begin(), requests_.end(), [](const auto& entry) { return entry.second.isCurve(); });
}

bool FanBoost::timerRunning() const { return timer_ != nullptr; }

FanBoost::Applied FanBoost::apply(const FanBoostRequest& request, std::uint64_t client) {
    if (request.isBoost()) {
        lookUp();
        if (!control_) return {false, std::string(HelperProtocol::noSettableFans)};
        requests_.insert_or_assign(client, request);
        // A new boost gives refused fans another chance: the tick below offers them again and
        // writes a new message if they are refused once more.
        message_.reset();
        refused_.clear();
    } else {
        requests_.erase(client);
    }
    // Run within the call, so that the answer already carries the message this request caused.
    tick();
    return {true, message_};
}

void FanBoost::removeRequest(std::uint64_t client) {
    if (requests_.erase(client) == 0) return;
    tick();
}

FanBoostStatus FanBoost::status() {
    // The fans are read afresh here, while the level and the temperature are those of the last
    // tick.
    lookUp();
    FanBoostStatus out;
    out.level = heldLevel_;
    if (control_) out.fans = control_->fans();
    out.message = message_;
    out.temperature = curveTemperature_;
    return out;
}

// Needs `control_`. A mode that cannot be read is treated like manual: the write is tried and its
// result decides.
bool FanBoost::stillManualAfterRelease(std::int64_t fan) {
    auto mode = control_->mode(fan);
    if (mode && *mode == 0) return false;
    return !control_->setAutomatic(fan);
}

void FanBoost::tick() {
    if (!control_) return;
    const bool curveRequest = hasCurveRequest();

    // The temperature: the hotter of the CPU and GPU groups, read only
    // while someone asks and the machine is awake.
    std::optional<double> temperature;
    std::optional<ThermalPressure> pressure;
    if (!requests_.empty() && !sleeping_ && environment_.readSensors) {
        if (auto sensors = environment_.readSensors()) {
            pressure = sensors->thermalPressure;
            // The larger maximum wins and a missing group is skipped: CPU 71 and GPU 64 give 71.
            for (auto group : {SensorGroup::cpu, SensorGroup::gpu})
                if (auto row = sensors->group(group))
                    temperature = temperature ? std::max(*temperature, row->maximum) : row->maximum;
        }
    }
    // When a reading fails, the last smoothed value stays, so a curve keeps its level. Once no
    // curve asks it is dropped, so that a later curve does not start from an old temperature.
    if (temperature && curveRequest)
        curveTemperature_ = FanCurve::smoothed(*temperature, curveTemperature_, curveFall);
    else if (!curveRequest)
        curveTemperature_.reset();

    // The held level: the largest of the requests; curve-driven when that
    // largest came from a curve.
    double held = 0;
    bool curveDriven = false;
    if (!sleeping_) {
        // A fixed 0.3 beside a curve that gives 0.5 holds 0.5, curve-driven. Fixed levels are
        // capped at 1, a curve without a temperature yet counts as 0, and on a tie the lower
        // client id decides, since the map is ordered and the comparison strict.
        for (const auto& [client, request] : requests_) {
            double value = 0;
            if (auto level = request.levelValue())
                value = std::min(*level, 1.0);
            else if (curveTemperature_)
                value = request.curveValue()->level(*curveTemperature_);
            if (value > held) {
                held = value;
                curveDriven = request.isCurve();
            }
        }
    }
    heldLevel_ = held;

    if (heldLevel_ > 0) {
        for (auto it = releasing_.begin(); it != releasing_.end();)
            it = control_->setAutomatic(*it) ? releasing_.erase(it) : std::next(it);

        // Pressure above nominal outranks the temperature. For a curve a missing temperature
        // counts as hot; for a fixed level it does not.
        bool hot = false;
        if (pressure && *pressure != ThermalPressure::nominal)
            hot = true;
        else if (curveDriven)
            hot = !temperature;
        else
            hot = temperature && *temperature >= FanBoostPolicy::hotCelsius;
        const double resample = curveDriven ? FanBoostPolicy::curveResample : FanBoostPolicy::resample;
        // The policy's times are intervals: the monotonic clock serves them,
        // so a change of the time of day neither holds nor releases a fan.
        const Date now{environment_.clock->monotonic()};

        const std::vector<FanState> fans = control_->fans();
        for (const FanState& fan : fans) {
            if (refused_.count(fan.id)) continue;
            // A fan that reads manual without being in either set is not held by this boost, so it
            // is left alone.
            if (fan.manual && !owned_.count(fan.id) && !releasing_.count(fan.id)) continue;
            // The policy works on a copy, so that its changes can be discarded when the take does
            // not go through.
            FanBoostPolicy::Memory memory;
            if (auto it = memory_.find(fan.id); it != memory_.end()) memory = it->second;
            const auto action = FanBoostPolicy::decide(fan, heldLevel_, hot, memory, now, resample);
            bool remember = true;
            switch (action.kind()) {
            case FanBoostPolicy::Action::Kind::take:
                owned_.insert(fan.id);
                // A fan is only taken once the record names it: a helper
                // that dies holding it must find it at its next start.
                if (!saveTakenFans()) {
                    owned_.erase(fan.id);
                    environment_.log->error("The fans-taken record cannot be written: fan " +
                                            std::to_string(fan.id) + " stays automatic");
                    // With the old memory kept, the next tick decides about this fan as if this
                    // attempt had not happened.
                    remember = false;
                    break;
                }
                // A fan that does not accept manual is not offered again until `refused_` is
                // cleared. If it will not return to automatic either, `releasing_` keeps it in the
                // record and in the retries.
                if (!control_->setManual(fan.id, action.rpm())) {
                    owned_.erase(fan.id);
                    refused_.insert(fan.id);
                    if (!control_->setAutomatic(fan.id)) releasing_.insert(fan.id);
                }
                break;
            case FanBoostPolicy::Action::Kind::release:
                owned_.erase(fan.id);
                if (!control_->setAutomatic(fan.id)) releasing_.insert(fan.id);
                break;
            case FanBoostPolicy::Action::Kind::none: break;
            }
            if (remember) memory_[fan.id] = memory;
        }

        if (!refused_.empty()) {
            // Every fan offered this tick was refused: nothing is boosted.
            const bool all = !fans.empty() && std::all_of(fans.begin(), fans.end(), [&](const FanState& fan) {
                return refused_.count(fan.id) > 0;
            });
            if (all) {
                message_ = "The firmware would not hand the fans over: they are back on automatic.";
                requests_.clear();
                // With no requests left the held level is 0, so this inner tick takes the release
                // branch and goes no deeper. It also emits `ticked`, hence the return below.
                tick();
                logNotes();
                return;
            }
            message_ = "The firmware kept fan " + joined(refused_, 1) + ": it stays automatic, the others are boosted.";
        }
        // Takes were saved as they happened; this drops the fans released or refused above from
        // the record.
        saveTakenFans();
        startTimer();
    } else {
        // Both sets are emptied and only the fans that still resist come back into `releasing_`.
        // The policy's memory is kept until the last of them is back.
        if (!owned_.empty() || !releasing_.empty()) {
            std::set<std::int64_t> all = owned_;
            all.insert(releasing_.begin(), releasing_.end());
            owned_.clear();
            releasing_.clear();
            for (auto fan : all)
                if (stillManualAfterRelease(fan)) releasing_.insert(fan);
            saveTakenFans();
            if (releasing_.empty()) {
                memory_.clear();
                refused_.clear();
            } else {
                environment_.log->error("Fans " + joined(releasing_, 0) + " still manual: trying again");
            }
        }
        if (releasing_.empty() && !hasCurveRequest())
            stopTimer();
        else
            startTimer();
    }
    logNotes();
    emit ticked();
}

void FanBoost::releaseAll() {
    requests_.clear();
    if (!control_) {
        emit ticked();
        return;
    }
    // The passes follow one another without waiting for the timer. Fans still manual after the
    // third stay in the record, for `recoverTakenFans` at a later start.
    for (int pass = 0; pass < 3 && (!owned_.empty() || !releasing_.empty()); ++pass) {
        std::set<std::int64_t> all = owned_;
        all.insert(releasing_.begin(), releasing_.end());
        owned_.clear();
        releasing_.clear();
        for (auto fan : all)
            if (stillManualAfterRelease(fan)) releasing_.insert(fan);
    }
    saveTakenFans();
    logNotes();
    emit ticked();
}

void FanBoost::recoverTakenFans() {
    if (!FansTakenRecord::exists(environment_.record)) return;
    lookUp();
    if (!control_) return;
    const auto text = FansTakenRecord::read(environment_.record);
    const auto fans = FansTakenRecord::fansToGiveBack(text, control_->ids());
    // This replaces the whole set, so it belongs before the first request. From here an ordinary
    // tick gives the fans back and its timer repeats what fails.
    releasing_ = std::set<std::int64_t>(fans.begin(), fans.end());
    tick();
    environment_.log->info("Fans given back to the firmware after the last helper ended with them taken");
}

bool FanBoost::saveTakenFans() {
    std::set<std::int64_t> all = owned_;
    all.insert(releasing_.begin(), releasing_.end());
    // Moving a fan from owned to releasing leaves the union unchanged and costs no write. After a
    // failure `saved_` is empty, so the next call writes again.
    if (saved_ && *saved_ == all) return true;
    if (int error = FansTakenRecord::save(environment_.record, all)) {
        saved_.reset();
        environment_.log->error("The fans-taken record was not written: " + std::string(std::strerror(error)));
        return false;
    }
    saved_ = all;
    return true;
}

void FanBoost::logNotes() {
    if (!control_) return;
    for (auto& note : control_->takeNotes()) {
        environment_.log->info(note);
        recentNotes_.push_back(std::move(note));
    }
    while (recentNotes_.size() > keptNotes) recentNotes_.pop_front();
}

std::vector<std::string> FanBoost::takeRecentNotes() {
    std::vector<std::string> out(recentNotes_.begin(), recentNotes_.end());
    recentNotes_.clear();
    return out;
}

void FanBoost::startTimer() {
    // Ticks call this again and again; restarting a running timer would push its next time-out
    // back.
    if (timer_) return;
    timer_ = new QTimer(this);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, [this] { tick(); });
    timer_->start(environment_.tickMilliseconds);
}

void FanBoost::stopTimer() {
    if (!timer_) return;
    timer_->stop();
    // The tick that stops the timer may be running from its time-out signal, where deleting it
    // directly would destroy the sender. The null pointer lets `startTimer` make a new one at
    // once.
    timer_->deleteLater();
    timer_ = nullptr;
}

} // namespace tavrick
