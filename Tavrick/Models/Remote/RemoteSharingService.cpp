#include "Models/Remote/RemoteSharingService.h"

#include "App/Monitor/Monitor.h"
#include "App/Settings/SettingsStore.h"
#include "History/HistoryArchive.h"
#include "History/HistorySlice.h"
#include "History/HistoryStore.h"
#include "Models/Remote/PairingCodes.h"
#include "Remote/ComputerName.h"
#include "Remote/PairingCode.h"
#include "Remote/PreSharedKey.h"
#include "Remote/RemoteLimits.h"
#include "Remote/RemoteWire.h"
#include "Support/Log.h"

#include <QCoreApplication>
#include <QTimeZone>

#include <algorithm>

namespace tavrick {

namespace {

constexpr const char* sharingKey = "remote.sharing";

std::string zoneFor(const std::optional<std::string>& asked) {
    if (asked && !asked->empty() && QTimeZone::isTimeZoneIdAvailable(QByteArray::fromStdString(*asked)))
        return *asked;
    return QTimeZone::systemTimeZoneId().toStdString();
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
    slices_.setMaxThreadCount(2);
}

RemoteSharingService::~RemoteSharingService() { shutdown(); }

void RemoteSharingService::setMonitor(Monitor* monitor) { monitor_ = monitor; }

void RemoteSharingService::shutdown() {
    welcomes_.clear();
    server_.reset();
    stopSlices_.request_stop();
    slices_.waitForDone();
    stopSlices_ = std::stop_source();
    answering_.clear();
}

// ---- switching -------------------------------------------------------------------------

void RemoteSharingService::start() {
    if (server_ || !isOn_) return;
    const std::optional<std::string> code = thisMachineCode();
    if (!code) return;
    server_ = environment_.makeServer(environment_.computerName(), *code);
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
    const std::string fresh = PairingCode::generate();
    if (!environment_.keychain ||
        !PairingCodes::savePairingCode(*environment_.keychain, fresh, PairingCodes::thisMachineAccount)) {
        //: Under the sharing switch in Settings: a new pairing code was made but could not be stored
        setProblem(tr("The keychain didn't save the new code: the old one is still in force.").toStdString());
        return;
    }
    if (code_ != fresh) {
        // The old code's key is not kept once the code is replaced.
        if (code_) RemoteWire::forgetKey(*code_);
        code_ = fresh;
        emit codeChanged();
    }
    if (isOn_) stop([this] { start(); });
}

std::optional<std::string> RemoteSharingService::thisMachineCode() {
    if (code_) return code_;
    if (!environment_.keychain) {
        //: Under the sharing switch in Settings: the keychain refused or could not read this computer's pairing code
        setProblem(tr("The keychain didn't give Tavrick this Mac's pairing code.").toStdString());
        return std::nullopt;
    }
    Keychain& keychain = *environment_.keychain;
    const PairingCodes::ReadResult read = PairingCodes::readPairingCode(keychain, PairingCodes::thisMachineAccount);
    if (read.code) {
        code_ = read.code;
        emit codeChanged();
        return code_;
    }
    if (read.status == Keychain::itemNotFound) {
        const std::string fresh = PairingCode::generate();
        if (!PairingCodes::savePairingCode(keychain, fresh, PairingCodes::thisMachineAccount)) {
            //: Under the sharing switch in Settings: the first pairing code of this computer could not be stored
            setProblem(tr("The keychain didn't save a pairing code.").toStdString());
            return std::nullopt;
        }
        code_ = fresh;
        emit codeChanged();
        return code_;
    }
    qCWarning(logRemote, "This machine's pairing code could not be read (status %d)", int(read.status));
    //: Under the sharing switch in Settings: the keychain refused or could not read this computer's pairing code
    setProblem(tr("The keychain didn't give Tavrick this Mac's pairing code.").toStdString());
    return std::nullopt;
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
    HistoryArchive* archive = monitor_ ? monitor_->archive() : nullptr;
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

void RemoteSharingService::setPort(std::optional<std::uint16_t> port) {
    if (port_ == port) return;
    port_ = port;
    emit portChanged();
}

} // namespace tavrick
