#include "Models/Remote/RemoteSharingService.h"

#include "App/Monitor/Monitor.h"
#include "App/Settings/SettingsStore.h"
#include "History/GregorianCalendar.h"
#include "History/HistoryArchive.h"
#include "History/HistorySlice.h"
#include "History/HistoryStore.h"
#include "Models/Remote/PairingCodeCalls.h"
#include "Models/Remote/PairingCodes.h"
#include "Remote/ComputerName.h"
#include "Remote/PairingCode.h"
#include "Remote/PreSharedKey.h"
#include "Remote/RemoteLimits.h"
#include "Remote/RemoteWire.h"
#include "Support/Log.h"

#include <QCoreApplication>

#include <algorithm>
#include <utility>

namespace tavrick {

namespace {

constexpr const char* sharingKey = "remote.sharing";

// The watcher's zone when the calendar that cuts the slice knows it, else
// the zone this program follows.
std::string zoneFor(const std::optional<std::string>& asked) {
    if (asked && !asked->empty() && asked->size() <= 256 && GregorianCalendar::isKnownTimeZone(*asked)) return *asked;
    return GregorianCalendar::currentTimeZone();
}

std::string didNotGiveText() {
    //: Under the sharing switch in Settings: the keychain refused or could not read this computer's pairing code
    return RemoteSharingService::tr("The keychain didn't give Tavrick this Mac's pairing code.").toStdString();
}

} // namespace

RemoteSharingService::RemoteSharingService(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)) {
    if (!environment_.delays) environment_.delays = std::make_shared<BootDelayScheduler>();
    if (!environment_.clock) environment_.clock = SystemClock::shared();
    if (!environment_.computerName) environment_.computerName = [] { return RemoteWire::computerName(); };
    if (!environment_.makeServer)
        environment_.makeServer = [](const std::string& name, const std::string& code) {
            return std::make_unique<RemoteServer>(name, code, RemoteWire::port, true);
        };
    if (environment_.version.empty()) environment_.version = "?";
    isOn_ = environment_.settings && environment_.settings->boolean(sharingKey, false);
    if (environment_.keychain)
        keychain_ = std::make_unique<PairingCodeCalls>(environment_.keychain, environment_.delays);
    slices_.setMaxThreadCount(2);
}

RemoteSharingService::~RemoteSharingService() { shutdown(); }

void RemoteSharingService::setMonitor(Monitor* monitor) { monitor_ = monitor; }

void RemoteSharingService::shutdown() {
    welcomes_.clear();
    // What the keychain still has to say comes to nothing: no server starts after this.
    if (keychain_) keychain_ = std::make_unique<PairingCodeCalls>(environment_.keychain, environment_.delays);
    setReadingCode(false);
    setSavingNewCode(false);
    startsAfterRead_ = false;
    server_.reset();
    stopSlices_.request_stop();
    slices_.waitForDone();
    stopSlices_ = std::stop_source();
    answering_.clear();
}

// ---- switching -------------------------------------------------------------------------

void RemoteSharingService::start() {
    if (server_ || !isOn_) return;
    if (!code_) {
        startsAfterRead_ = true;
        fetchCode();
        return;
    }
    server_ = environment_.makeServer(environment_.computerName(), *code_);
    ++serverGeneration_;
    answering_.clear();
    RemoteServer* server = server_.get();
    connect(server, &RemoteServer::stateChanged, this, &RemoteSharingService::handleState);
    connect(server, &RemoteServer::watchersChanged, this, &RemoteSharingService::updateWatchers);
    connect(server, &RemoteServer::watcherReady, this, [this](std::int64_t id) { welcome(id, 0); });
    connect(server, &RemoteServer::historyRequested, this, [this](std::int64_t id, const RemoteHistoryRequest& r) {
        answer(r, id);
    });
    connect(server, &RemoteServer::demanded, this, [this](std::int64_t id, SampleParts parts) { setDemand(parts, id); });
    server->start();
}

void RemoteSharingService::setSharing(bool on) {
    if (isOn_ != on) {
        isOn_ = on;
        emit sharingChanged();
    }
    if (environment_.settings) environment_.settings->setBoolean(sharingKey, on);
    if (on)
        start();
    else
        stop();
}

void RemoteSharingService::stop(std::function<void()> then) {
    if (server_) {
        // The server may be the one reporting right now: it is asked to stop
        // and goes once its listener is gone, which is when `then` runs.
        RemoteServer* stopping = server_.release();
        disconnect(stopping, nullptr, this, nullptr);
        stopping->stop([stopping, then = std::move(then), self = QPointer<RemoteSharingService>(this)] {
            if (then && self) then();
            stopping->deleteLater();
        });
    } else if (then) {
        QMetaObject::invokeMethod(this, std::move(then), Qt::QueuedConnection);
    }
    answering_.clear();
    setPort(std::nullopt);
    updateWatchers({});
    setProblem(std::nullopt);
}

void RemoteSharingService::newCode() {
    if (readingCode_ || savingNewCode_) return;
    const auto refused = [this] {
        //: Under the sharing switch in Settings: a new pairing code was made but could not be stored
        setProblem(tr("The keychain didn't save the new code: the old one is still in force.").toStdString());
    };
    if (!keychain_) {
        refused();
        return;
    }
    const std::string fresh = PairingCode::generate();
    setSavingNewCode(true);
    keychain_->save(fresh, PairingCodes::thisMachineAccount, [this, fresh, old = code_, refused](Keychain::Status status) {
        setSavingNewCode(false);
        if (status != Keychain::success) {
            // A save that ran out of time may still land later: the code in
            // force is saved again after it.
            if (status == Keychain::timedOut && old)
                keychain_->save(*old, PairingCodes::thisMachineAccount, [](Keychain::Status) {});
            refused();
            return;
        }
        adoptCode(fresh);
        if (isOn_) stop([this] { start(); });
    });
}

void RemoteSharingService::readCode() {
    if (!code_) fetchCode();
}

void RemoteSharingService::fetchCode() {
    // A read under way starts the server when it lands.
    if (readingCode_) return;
    if (!keychain_) {
        startsAfterRead_ = false;
        setProblem(didNotGiveText());
        return;
    }
    setReadingCode(true);
    keychain_->read(PairingCodes::thisMachineAccount,
                    [this](const PairingCodes::ReadResult& read) { codeFetched(read); });
}

void RemoteSharingService::codeFetched(const PairingCodes::ReadResult& read) {
    if (read.code) {
        setReadingCode(false);
        adoptCode(*read.code);
        if (std::exchange(startsAfterRead_, false)) start();
        return;
    }
    if (read.status == Keychain::itemNotFound) {
        // The first use: a new code, in force once the keychain keeps it.
        const std::string fresh = PairingCode::generate();
        keychain_->save(fresh, PairingCodes::thisMachineAccount, [this, fresh](Keychain::Status status) {
            setReadingCode(false);
            const bool starts = std::exchange(startsAfterRead_, false);
            if (status != Keychain::success) {
                //: Under the sharing switch in Settings: the first pairing code of this computer could not be stored
                if (isOn_) setProblem(tr("The keychain didn't save a pairing code.").toStdString());
                return;
            }
            adoptCode(fresh);
            if (starts) start();
        });
        return;
    }
    qCWarning(logRemote, "This machine's pairing code could not be read (status %d)", int(read.status));
    setReadingCode(false);
    startsAfterRead_ = false;
    // Switched off meanwhile: nothing to tell.
    if (isOn_) setProblem(didNotGiveText());
}

void RemoteSharingService::adoptCode(const std::string& code) {
    if (code_ == code) return;
    // The old code's key is not kept once the code is replaced.
    if (code_) RemoteWire::forgetKey(*code_);
    code_ = code;
    emit codeChanged();
}

// ---- the server's reports ----------------------------------------------------------------

void RemoteSharingService::handleState(const RemoteServer::State& state) {
    switch (state.kind) {
    case RemoteServer::State::Kind::ready:
        setProblem(std::nullopt);
        setPort(state.port);
        qCInfo(logRemote, "Sharing on port %hu", state.port);
        break;
    case RemoteServer::State::Kind::failed:
        setProblem(state.message);
        qCCritical(logRemote, "Sharing failed: %s", state.message.c_str());
        break;
    case RemoteServer::State::Kind::starting:
        break;
    }
}

void RemoteSharingService::updateWatchers(const std::vector<RemoteServer::Watcher>& watchers) {
    const bool changed = watchers != watchers_;
    watchers_ = watchers;
    std::erase_if(shown_, [&](const auto& entry) {
        return std::none_of(watchers_.begin(), watchers_.end(), [&](const auto& w) { return w.id == entry.first; });
    });
    std::erase_if(answering_, [&](std::int64_t id) {
        return std::none_of(watchers_.begin(), watchers_.end(), [&](const auto& w) { return w.id == id; });
    });
    if (changed) emit watchersChanged();
    updateDemand();
}

void RemoteSharingService::welcome(std::int64_t watcher, int attempt) {
    if (server_ && monitor_ && monitor_->facts()) {
        RemoteHello hello;
        hello.name = environment_.computerName();
        hello.facts = *monitor_->facts();
        hello.version = environment_.version;
        hello.wire = RemoteWire::version;
        hello.features = std::vector<std::string>(RemoteWire::features.begin(), RemoteWire::features.end());
        server_->send(RemoteMessage::hello(std::move(hello)), watcher);
        try {
            const std::string day = HistoryStore::encode(monitor_->history().minutes(), monitor_->culprits());
            server_->send(RemoteMessage::day(Bytes(day.begin(), day.end())), watcher);
        } catch (const std::exception& error) {
            qCWarning(logRemote, "The day for a new watcher did not encode: %s", error.what());
        }
        if (monitor_->reading()) server_->send(RemoteMessage::reading(RemoteWire::trimmed(*monitor_->reading())), watcher);
        return;
    }
    if (attempt >= welcomeRetries) return;
    const std::uint64_t key = nextWelcome_++;
    welcomes_[key] = environment_.delays->after(welcomeRetrySeconds, [this, key, watcher, attempt] {
        welcomes_.erase(key);
        welcome(watcher, attempt + 1);
    });
}

void RemoteSharingService::answer(const RemoteHistoryRequest& request, std::int64_t watcher) {
    if (!server_) return;
    std::shared_ptr<HistoryArchive> archive = monitor_ ? monitor_->archive() : nullptr;
    // One answer at a time per watcher: a slice may read a year of days, so
    // a watcher that asks again before its answer is out is refused.
    if (!archive || answering_.contains(watcher) || !request.isReasonable(environment_.clock->now())) {
        server_->send(RemoteMessage::history(request.id, std::nullopt), watcher);
        return;
    }
    answering_.insert(watcher);
    const std::string zone = zoneFor(request.timeZone);
    const std::uint64_t generation = serverGeneration_;
    slices_.start([this, archive, request, zone, watcher, generation, stop = stopSlices_.get_token()] {
        std::optional<HistorySlice> slice;
        try {
            slice = archive->slice(request.start, request.end, request.step, zone, stop);
        } catch (const std::exception& error) {
            qCWarning(logRemote, "A history slice failed: %s", error.what());
        }
        QMetaObject::invokeMethod(
            this,
            [this, id = request.id, watcher, generation, slice = std::move(slice)]() mutable {
                if (generation != serverGeneration_ || !server_) return;
                answering_.erase(watcher);
                server_->send(RemoteMessage::history(id, std::move(slice)), watcher);
            },
            Qt::QueuedConnection);
    });
}

void RemoteSharingService::setDemand(SampleParts parts, std::int64_t watcher) {
    shown_[watcher] = parts;
    updateDemand();
}

void RemoteSharingService::updateDemand() {
    SampleParts joined;
    for (const auto& watcher : watchers_) {
        auto it = shown_.find(watcher.id);
        joined.formUnion(it == shown_.end() ? defaultDemand : it->second);
    }
    if (!monitor_) return;
    if (joined.isEmpty())
        monitor_->release(demand_);
    else
        monitor_->require(joined, false, demand_);
}

// ---- what the live monitor sends ---------------------------------------------------------

void RemoteSharingService::sendToWatchers(RemoteMessage message) {
    if (watchers_.empty() || !server_) return;
    server_->send(std::move(message));
}

void RemoteSharingService::sendReading(const SystemReading& reading) {
    if (watchers_.empty() || !server_) return;
    sendToWatchers(RemoteMessage::reading(RemoteWire::trimmed(reading)));
}

void RemoteSharingService::sendCulprits(const MinuteCulprits& culprits,
                                        const std::map<std::string, std::string>& paths) {
    sendToWatchers(RemoteMessage::culprits(culprits, paths));
}

// ---- observed fields ---------------------------------------------------------------------

void RemoteSharingService::setProblem(std::optional<std::string> problem) {
    if (problem_ == problem) return;
    problem_ = std::move(problem);
    emit problemChanged();
}

void RemoteSharingService::setReadingCode(bool reading) {
    if (readingCode_ == reading) return;
    readingCode_ = reading;
    emit keychainWaitChanged();
}

void RemoteSharingService::setSavingNewCode(bool saving) {
    if (savingNewCode_ == saving) return;
    savingNewCode_ = saving;
    emit keychainWaitChanged();
}

void RemoteSharingService::setPort(std::optional<std::uint16_t> port) {
    if (port_ == port) return;
    port_ = port;
    emit portChanged();
}

} // namespace tavrick
