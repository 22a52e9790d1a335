#include "Models/Remote/WatchedMacLink.h"

#include "App/Monitor/Monitor.h"
#include "Components/Labels/ValueLabels.h"
#include "History/HistorySlice.h"
#include "Models/Remote/PairingCodes.h"
#include "Remote/PreSharedKey.h"
#include "Remote/RemoteDayAllowance.h"
#include "Remote/RemoteEndpoint.h"
#include "Remote/RemoteLimits.h"
#include "Remote/RemoteSense.h"
#include "Remote/RemoteWire.h"
#include "Support/Log.h"

#include <QCoreApplication>
#include <QThread>

#include <openssl/crypto.h>

#include <algorithm>
#include <cmath>

namespace tavrick {

namespace {

std::string missingCodeText() {
    //: Why a watched computer isn't connected: its pairing code or its address is gone. Under its name in Settings and the dashboard
    return QCoreApplication::translate("WatchedMacLink", "Its pairing code is missing: remove it and add it again.")
        .toStdString();
}

std::string keyringText() {
    //: Why a watched computer isn't connected: the keyring holding its pairing code is locked or didn't answer. Under its name in Settings and the dashboard
    return QCoreApplication::translate("WatchedMacLink",
                                       "The keyring is locked or isn't answering: Tavrick tries again once it's unlocked.")
        .toStdString();
}

} // namespace

WatchedMacLink::WatchedMacLink(WatchedMac record, Environment environment, QObject* parent)
    : QObject(parent), record_(std::move(record)), environment_(std::move(environment)),
      status_(Status::of(Status::Kind::connecting)) {
    days_ = std::make_shared<RemoteDayAllowance>();
    if (!environment_.delays) environment_.delays = std::make_shared<BootDelayScheduler>();
    if (!environment_.clock) environment_.clock = SystemClock::shared();
    if (!environment_.makeClient)
        environment_.makeClient = [](const RemoteEndpoint& endpoint, const std::string& code) {
            return std::make_unique<RemoteClient>(endpoint, code, clientTimeout);
        };
    monitor_ = environment_.makeMonitor ? environment_.makeMonitor()
                                        : std::make_unique<Monitor>(false, Monitor::Environment{});
    monitor_->onDemandsChange = [this] { forwardDemand(); };
    if (environment_.keyring)
        connect(environment_.keyring.get(), &KeyringWatch::changed, this, [this] {
            if (keyringBlocked_ && !readingCode_) attempt(false);
        });
}

WatchedMacLink::~WatchedMacLink() {
    *alive_ = false;
    answers_.close();
    retry_.reset();
    lost_.reset();
    keyringDeadline_.reset();
    nameSave_.reset();
    if (client_) client_->stop();
    client_.reset();
    endLookBacks();
    monitor_->onDemandsChange = nullptr;
    forgetCode();
}

void WatchedMacLink::forgetCode() {
    if (!keyedCode_) return;
    RemoteWire::forgetKey(*keyedCode_);
    OPENSSL_cleanse(keyedCode_->data(), keyedCode_->size());
    keyedCode_.reset();
}

bool WatchedMacLink::isLive() const {
    return status_.kind == Status::Kind::connected && monitor_->reading().has_value();
}

std::string WatchedMacLink::name() const { return hello_ ? hello_->name : record_.name; }

// ---- connecting ----------------------------------------------------------------------------

void WatchedMacLink::connectLink() { attempt(true); }

void WatchedMacLink::attempt(bool unlocking) {
    retry_.reset();
    keyringDeadline_.reset();
    dropClient();
    const std::uint64_t current = ++attempts_;
    readingCode_ = false;
    if (!environment_.keychain || !RemoteWire::endpoint(record_.service, record_.address)) {
        keyringBlocked_ = false;
        setStatus(Status::offline(missingCodeText()));
        return;
    }
    setStatus(Status::of(Status::Kind::connecting));
    readingCode_ = true;
    keyringDeadline_ = environment_.delays->after(keyringTimeout, [this, current] {
        keyringDeadline_.reset();
        if (current != attempts_ || !readingCode_) return;
        readingCode_ = false;
        qCWarning(logRemote, "The keyring did not give a watched machine's pairing code in time");
        keyringFailed();
    });
    // The answer comes on the keychain's own thread, or at once from a
    // keychain that answers on the spot; it is handled on this thread.
    auto alive = alive_;
    PairingCodes::readPairingCodeInBackground(
        *environment_.keychain, record_.id, unlocking,
        [this, alive, current, answers = answers_, home = thread()](PairingCodes::ReadResult read) {
            if (QThread::currentThread() == home) {
                if (*alive) codeRead(current, read.code, read.status);
                return;
            }
            // A keyring may answer after the link, or the application, is gone.
            answers.post([this, alive, current, read = std::move(read)] {
                if (*alive) codeRead(current, read.code, read.status);
            });
        });
}

void WatchedMacLink::codeRead(std::uint64_t attempt, const std::optional<std::string>& code,
                              Keychain::Status status) {
    if (attempt != attempts_ || !readingCode_) return;
    readingCode_ = false;
    keyringDeadline_.reset();
    const std::optional<RemoteEndpoint> endpoint = RemoteWire::endpoint(record_.service, record_.address);
    if (!code || !endpoint) {
        // Only a keyring that says the item is not there (or holds no text
        // in it) means the code is gone; a locked, silent or missing
        // keyring is waited for.
        if (!code && status != Keychain::itemNotFound && status != Keychain::success) {
            keyringFailed();
            return;
        }
        keyringBlocked_ = false;
        setStatus(Status::offline(missingCodeText()));
        return;
    }
    keyringBlocked_ = false;
    // The key of a code the machine no longer has is not kept.
    if (keyedCode_ && *keyedCode_ != *code) forgetCode();
    keyedCode_ = code;
    client_ = environment_.makeClient(*endpoint, *code);
    client_->shareDays(days_);
    connect(client_.get(), &RemoteClient::stateChanged, this, &WatchedMacLink::handleState);
    connect(client_.get(), &RemoteClient::messageReceived, this, &WatchedMacLink::handleMessage);
    client_->start();
}

void WatchedMacLink::keyringFailed() {
    keyringBlocked_ = true;
    setStatus(Status::offline(keyringText()));
    scheduleRetry();
}

void WatchedMacLink::disconnectLink() {
    retry_.reset();
    lost_.reset();
    keyringDeadline_.reset();
    readingCode_ = false;
    ++attempts_;
    dropClient();
    endLookBacks();
}

void WatchedMacLink::dropClient() {
    lateCheck_.reset();
    late_ = false;
    if (!client_) return;
    client_->stop();
    // The client may be the one reporting right now: it goes once its
    // report has returned, or with this link if that comes first (the event
    // loop may not turn again before the program ends, and the client's
    // thread must not run on into the program's exit).
    RemoteClient* dropped = client_.release();
    dropped->setParent(this);
    dropped->deleteLater();
}

void WatchedMacLink::handleState(const RemoteClient::State& state) {
    using Kind = RemoteClient::State::Kind;
    switch (state.kind) {
    case Kind::connecting:
        if (status_.kind != Status::Kind::connected) setStatus(Status::of(Status::Kind::connecting));
        break;
    case Kind::connected: {
        cameBack();
        // A sharer that never sends a reading (a stalled sampler, frames it
        // cannot decode sent from the start) must not read as current
        // either.
        const auto& last = monitor_->reading();
        expectReading(last ? last->interval : 0, firstReadingFloor);
        break;
    }
    case Kind::refused:
        setStatus(Status::of(Status::Kind::refused));
        dropClient();
        retry_ = environment_.delays->after(refusedRetry, [this] {
            retry_.reset();
            if (status_.kind == Status::Kind::refused) attempt(false);
        });
        break;
    case Kind::failed: {
        const bool wasConnected = status_.kind == Status::Kind::connected;
        setStatus(Status::offline(failureExplanation(state.failure).toStdString()));
        dropClient();
        endLookBacks();
        // A late machine's lost notice is under way already.
        if (wasConnected) startLostTimer();
        scheduleRetry();
        break;
    }
    }
}

void WatchedMacLink::scheduleRetry() {
    // 5, 10, 20, 40, 80, then 120 s.
    const double delay = std::min(5.0 * std::pow(2.0, std::min(failures_, 30)), longestRetry);
    ++failures_;
    retry_ = environment_.delays->after(delay, [this] {
        retry_.reset();
        attempt(false);
    });
}

void WatchedMacLink::cameBack() {
    setStatus(Status::of(Status::Kind::connected));
    late_ = false;
    failures_ = 0;
    lost_.reset();
    if (toldLost_) {
        toldLost_ = false;
        if (environment_.notices.back) environment_.notices.back(name());
    }
}

void WatchedMacLink::expectReading(double interval, double floor) {
    // The interval is the sharer's word (a day, after its sleep): the wait
    // it sets is held to what the longest sampling period makes.
    const double sampling = interval > 0 ? std::min(interval, longestLateInterval) : 2;
    const double wait = std::max(lateIntervals * sampling, floor);
    lateCheck_ = environment_.delays->after(wait, [this] {
        lateCheck_.reset();
        if (status_.kind != Status::Kind::connected) return;
        // The link stays up, so the readings show again as soon as they
        // come; meanwhile the machine reads as not answering, with the
        // time it was last heard from, and is told lost as a failed one is.
        late_ = true;
        setStatus(Status::offline(failureExplanation(RemoteClient::Failure::of(RemoteClient::Failure::Kind::noAnswer))
                                      .toStdString()));
        startLostTimer();
    });
}

void WatchedMacLink::startLostTimer() {
    const Date since = lastHeard_.value_or(environment_.clock->now());
    lost_ = environment_.delays->after(lostAfter, [this, since] {
        lost_.reset();
        if (status_.kind == Status::Kind::connected) return;
        const bool posted = environment_.notices.offline && environment_.notices.offline(name(), since);
        toldLost_ = posted;
    });
}

// ---- messages --------------------------------------------------------------------------------

void WatchedMacLink::handleMessage(const RemoteMessage& message) {
    switch (message.messageCase()) {
    case RemoteMessage::Case::hello: {
        RemoteHello hello = RemoteWire::sensible(*message.as<RemoteHello>());
        // A machine that gives no name keeps the one it is known by.
        if (QString::fromStdString(hello.name).trimmed().isEmpty()) hello.name = record_.name;
        const bool changed = hello_ != hello;
        hello_ = hello;
        monitor_->setFacts(hello.facts);
        if (changed) emit helloChanged();
        if (hello.wire != RemoteWire::version) {
            //: Why a watched computer isn't connected: it runs another version of Tavrick (%1, such as 2.0). Under its name in Settings and the dashboard
            setStatus(Status::incompatible(
                QCoreApplication::translate("WatchedMacLink", "It runs Tavrick %1: update both computers to the same version.")
                    .arg(QString::fromStdString(hello.version))
                    .toStdString()));
            disconnectLink();
            return;
        }
        if (record_.name != hello.name) {
            record_.name = hello.name;
            emit recordChanged();
            saveName();
        }
        forwardDemand();
        break;
    }
    case RemoteMessage::Case::day: {
        // Decoded by the client as it arrived, within the link's budget and
        // ceilings; a day that did not decode never comes.
        const auto& content = message.as<RemoteMessage::Day>()->content;
        if (content) monitor_->loadDay(content->minutes, content->culprits, content->paths);
        break;
    }
    case RemoteMessage::Case::reading: {
        // A reading dated outside the link's bounds is dropped whole.
        std::optional<SystemReading> reading = RemoteWire::sensible(message.as<RemoteMessage::Reading>()->reading);
        if (!reading) break;
        const Date date = reading->date;
        monitor_->apply(*reading);
        if (status_.kind == Status::Kind::connected || late_) {
            if (late_) cameBack();
            expectReading(reading->interval);
        }
        if (lastHeard_ != date) {
            lastHeard_ = date;
            emit lastHeardChanged();
        }
        break;
    }
    case RemoteMessage::Case::culprits: {
        // The client held the paths to their ceiling as it read them; a
        // longer map is never copied here.
        const auto* culprits = message.as<RemoteMessage::Culprits>();
        const auto paths = culprits->paths.size() > culpritPathsKept
                               ? std::map<std::string, std::string>()
                               : RemoteWire::boundedPaths(culprits->paths, culpritPathsKept);
        if (auto minute = RemoteWire::sensible(culprits->culprits)) monitor_->appendCulprits(*minute, paths);
        break;
    }
    case RemoteMessage::Case::history: {
        const auto* answer = message.as<RemoteMessage::History>();
        std::optional<HistorySlice> slice;
        if (answer->slice) slice = RemoteWire::bounded(*answer->slice);
        finishLookBack(answer->id, std::move(slice));
        break;
    }
    }
}

void WatchedMacLink::saveName() {
    // A machine that changes its name at every hello would have the list
    // written as often.
    if (nameSave_) {
        nameUnsaved_ = true;
        return;
    }
    nameUnsaved_ = false;
    if (environment_.recordRenamed) environment_.recordRenamed();
    nameSave_ = environment_.delays->after(nameSaveInterval, [this] {
        nameSave_.reset();
        if (nameUnsaved_) saveName();
    });
}

void WatchedMacLink::forwardDemand() {
    if (hello_ && hello_->takesDemands() && client_) client_->demand(monitor_->demandedParts());
}

// ---- look-backs --------------------------------------------------------------------------------

void WatchedMacLink::lookBack(Date from, Date to, double step, const std::string& timeZone, LookBackDone done) {
    if (!hello_ || !hello_->answersHistory() || !isLive() || !client_) {
        done(std::nullopt);
        return;
    }
    const std::int64_t id = ++lastRequest_;
    WaitingLookBack& waiting = lookBacks_[id];
    waiting.done = std::move(done);
    RemoteHistoryRequest request;
    request.id = id;
    request.start = from;
    request.end = to;
    request.step = step;
    request.timeZone = timeZone;
    client_->request(request);
    waiting.expiry = environment_.delays->after(lookBackExpiry, [this, id] { finishLookBack(id, std::nullopt); });
}

void WatchedMacLink::finishLookBack(std::int64_t id, std::optional<HistorySlice> slice) {
    auto it = lookBacks_.find(id);
    if (it == lookBacks_.end()) return;
    // Taken out before it runs: each look-back ends exactly once.
    WaitingLookBack waiting = std::move(it->second);
    lookBacks_.erase(it);
    waiting.done(std::move(slice));
}

void WatchedMacLink::endLookBacks() {
    std::map<std::int64_t, WaitingLookBack> waiting = std::move(lookBacks_);
    lookBacks_.clear();
    for (auto& [id, lookBack] : waiting) lookBack.done(std::nullopt);
}

// ---- observed fields --------------------------------------------------------------------------

void WatchedMacLink::setStatus(Status status) {
    if (status_ == status) return;
    status_ = std::move(status);
    emit statusChanged();
}

} // namespace tavrick
