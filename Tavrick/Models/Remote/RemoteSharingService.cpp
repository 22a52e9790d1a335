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
#include "Remote/RemoteFraming.h"
#include "Remote/RemoteLimits.h"
#include "Remote/RemoteWire.h"
#include "Support/Log.h"

#include <QCoreApplication>

#include <malloc.h>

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
    // Looked up as the class's own tr() looks its texts up: the extraction
    // tool cannot name the class from outside its members.
    //: Under the sharing switch in Settings: the keyring refused or could not read this computer's pairing code
    return QCoreApplication::translate("tavrick::RemoteSharingService",
                                       "The keyring didn't give Tavrick this computer's pairing code.")
        .toStdString();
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
    if (!environment_.cutSlice)
        environment_.cutSlice = [](HistoryArchive& archive, const RemoteHistoryRequest& request,
                                   const std::string& zone, std::stop_token stop) {
            return archive.slice(request.start, request.end, request.step, zone, std::move(stop));
        };
    isOn_ = environment_.settings && environment_.settings->boolean(sharingKey, false);
    if (environment_.keychain)
        keychain_ = std::make_unique<PairingCodeCalls>(environment_.keychain, environment_.delays);
    // One job at a time: each may take tens of megabytes while it runs.
    work_.setMaxThreadCount(1);
}

RemoteSharingService::~RemoteSharingService() { shutdown(); }

void RemoteSharingService::setMonitor(Monitor* monitor) {
    if (monitor_) disconnect(monitor_, nullptr, this, nullptr);
    monitor_ = monitor;
    dayCurrent_ = false;
    // A minute's busiest apps close after its values: from then on the day
    // copied before lacks that minute, and the next watcher gets a new one.
    // An erased history says so the same way.
    if (monitor_) connect(monitor_, &Monitor::culpritsChanged, this, [this] { dayCurrent_ = false; });
}

void RemoteSharingService::shutdown() {
    welcomes_.clear();
    // What the keychain still has to say comes to nothing: no server starts after this.
    if (keychain_) keychain_ = std::make_unique<PairingCodeCalls>(environment_.keychain, environment_.delays);
    setReadingCode(false);
    setSavingNewCode(false);
    startsAfterRead_ = false;
    server_.reset();
    stopSlices({});
    work_.waitForDone();
    waitingForDay_.clear();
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
    stopSlices({});
    waitingForDay_.clear();
    // Shared again, the day is made again.
    dayFrame_.clear();
    dayMadeAt_.reset();
    dayCurrent_ = false;
    setPort(std::nullopt);
    updateWatchers({});
    setProblem(std::nullopt);
}

void RemoteSharingService::newCode() {
    if (readingCode_ || savingNewCode_) return;
    const auto refused = [this] {
        //: Under the sharing switch in Settings: a new pairing code was made but could not be stored
        setProblem(tr("The keyring didn't save the new code: the old one is still in force.").toStdString());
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
                if (isOn_) setProblem(tr("The keyring didn't save a pairing code.").toStdString());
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
    const bool someLeft = std::any_of(watchers_.begin(), watchers_.end(), [&](const auto& old) {
        return std::none_of(watchers.begin(), watchers.end(), [&](const auto& w) { return w.id == old.id; });
    });
    watchers_ = watchers;
    std::erase_if(shown_, [&](const auto& entry) {
        return std::none_of(watchers_.begin(), watchers_.end(), [&](const auto& w) { return w.id == entry.first; });
    });
    stopSlices(watchers_);
    if (changed) emit watchersChanged();
    updateDemand();
    // What was sent to them and made for them is freed by now or soon.
    if (someLeft) giveMemoryBack();
}

void RemoteSharingService::giveMemoryBack() {
    if (trimQueued_.exchange(true)) return;
    work_.start([this] {
        trimQueued_ = false;
        // The allocator keeps what the threads freed in arenas of their
        // own; trimming hands the free pages of every arena back.
        ::malloc_trim(0);
    });
}

void RemoteSharingService::stopSlices(const std::vector<RemoteServer::Watcher>& staying) {
    std::erase_if(slicing_, [&](auto& entry) {
        if (std::any_of(staying.begin(), staying.end(), [&](const auto& w) { return w.id == entry.first; }))
            return false;
        entry.second.request_stop();
        return true;
    });
    // Those still waiting their turn are done with at once.
    for (auto it = asked_.begin(); it != asked_.end();) {
        const auto stopped = std::erase_if(it->second, [](const Asked& asked) { return asked.stop.stop_requested(); });
        counts_.slicesUnderWay -= int(stopped);
        counts_.slicesStopped += stopped;
        if (it->second.empty()) {
            std::erase(turns_, it->first);
            it = asked_.erase(it);
        } else {
            ++it;
        }
    }
}

void RemoteSharingService::welcome(std::int64_t watcher, int attempt) {
    if (server_ && monitor_ && monitor_->facts()) {
        // A watcher that left before its turn came gets nothing: with
        // watchers that connect and hang up in a loop, the reports of them
        // queue up here.
        if (!server_->hasWatcher(watcher)) return;
        RemoteHello hello;
        hello.name = environment_.computerName();
        hello.facts = *monitor_->facts();
        hello.version = environment_.version;
        hello.wire = RemoteWire::version;
        hello.features = std::vector<std::string>(RemoteWire::features.begin(), RemoteWire::features.end());
        server_->send(RemoteMessage::hello(std::move(hello)), watcher);
        // The day and the reading follow once the day is encoded.
        waitingForDay_.push_back(watcher);
        const double now = environment_.clock->monotonic();
        if (dayCurrent_ && dayMadeAt_ && now - *dayMadeAt_ < dayReuseSeconds && now >= *dayMadeAt_)
            sendDays();
        else
            encodeDay();
        return;
    }
    if (attempt >= welcomeRetries) return;
    const std::uint64_t key = nextWelcome_++;
    welcomes_[key] = environment_.delays->after(welcomeRetrySeconds, [this, key, watcher, attempt] {
        welcomes_.erase(key);
        welcome(watcher, attempt + 1);
    });
}

void RemoteSharingService::encodeDay() {
    if (encodingDay_ || !monitor_) return;
    encodingDay_ = true;
    // Copied here, encoded and compressed there: the copy is a small part of
    // the work, and the history changes on this thread only.
    auto minutes = std::make_shared<const std::map<Metric, std::vector<HistoryPoint>>>(monitor_->history().minutes());
    auto culprits = std::make_shared<const CulpritHistory>(monitor_->culprits());
    dayCurrent_ = true;
    // Ahead of the history answers waiting: a new watcher waits for it.
    work_.start([this, minutes, culprits] {
        QByteArray frame;
        try {
            const std::string day = HistoryStore::encode(*minutes, *culprits);
            const Bytes bytes = RemoteWire::encode(RemoteMessage::day(Bytes(day.begin(), day.end())));
            frame = QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
        } catch (const std::exception& error) {
            qCWarning(logRemote, "The day for new watchers did not encode: %s", error.what());
        }
        // The day's text and its copies were some times the frame's size.
        ::malloc_trim(0);
        QMetaObject::invokeMethod(
            this,
            [this, frame = std::move(frame)]() mutable {
                encodingDay_ = false;
                dayFrame_ = std::move(frame);
                dayMadeAt_ = environment_.clock->monotonic();
                ++counts_.daysEncoded;
                sendDays();
            },
            Qt::QueuedConnection);
    }, 1);
}

void RemoteSharingService::sendDays() {
    std::vector<std::int64_t> waiting = std::move(waitingForDay_);
    waitingForDay_.clear();
    if (!server_ || !monitor_) return;
    std::optional<RemoteMessage> reading;
    for (std::int64_t watcher : waiting) {
        if (!server_->hasWatcher(watcher)) continue;
        // A day that did not encode is skipped; the reading still goes.
        if (!dayFrame_.isEmpty()) server_->sendEncoded(dayFrame_, watcher);
        if (!reading && monitor_->reading())
            reading = RemoteMessage::reading(RemoteWire::trimmed(*monitor_->reading()));
        if (reading) server_->send(*reading, watcher);
    }
}

void RemoteSharingService::answer(const RemoteHistoryRequest& request, std::int64_t watcher) {
    // Nobody to answer once the watcher has left.
    if (!server_ || !server_->hasWatcher(watcher)) return;
    std::shared_ptr<HistoryArchive> archive = monitor_ ? monitor_->archive() : nullptr;
    // The server hands on a watcher's requests one at a time, the next once
    // the answer to the last has left: the answers waiting here are at most
    // one per connection. They are cut by address, the turn going to the
    // one whose next answer ends first when each is counted after what its
    // address had of late (see `cutNext`): a look-back of a day waits for
    // none but the answers already being cut, however many connections and
    // addresses ask for months meanwhile. A slice may read a year of days.
    if (!archive || slicing_.contains(watcher) || !request.isReasonable(environment_.clock->now())) {
        server_->send(RemoteMessage::history(request.id, std::nullopt), watcher);
        return;
    }
    std::stop_source stop;
    slicing_.emplace(watcher, stop);
    ++counts_.slicesUnderWay;
    const auto known = std::find_if(watchers_.begin(), watchers_.end(), [&](const auto& w) { return w.id == watcher; });
    // One not yet in the list is an address of its own.
    const std::string address = known != watchers_.end() ? known->address : "#" + std::to_string(watcher);
    auto& queue = asked_[address];
    if (queue.empty()) turns_.push_back(address);
    queue.push_back(Asked{request, watcher, stop});
    cutNext();
}

void RemoteSharingService::cutNext() {
    const auto startOf = [this](const std::string& address) {
        const auto served = servedTo_.find(address);
        return served == servedTo_.end() ? servedStart_ : std::max(servedStart_, served->second);
    };
    // What a cut costs goes with the days it reads: its span.
    const auto endOf = [&](const std::string& address) {
        const RemoteHistoryRequest& request = asked_.at(address).front().request;
        return startOf(address) + std::max(0.0, request.end.sinceReferenceDate - request.start.sinceReferenceDate);
    };
    while (cutting_ < slicesInCut) {
        // Of the addresses that may have one more cut, the one whose next
        // answer, after what it had of late, ends first; the first in turn
        // among equals.
        auto turn = turns_.end();
        double turnEnd = 0;
        for (auto it = turns_.begin(); it != turns_.end(); ++it) {
            const auto cutting = inCut_.find(*it);
            if (cutting != inCut_.end() && cutting->second >= slicesInCutPerAddress) continue;
            const double end = endOf(*it);
            if (turn == turns_.end() || end < turnEnd) {
                turn = it;
                turnEnd = end;
            }
        }
        if (turn == turns_.end()) return;
        const std::string address = *turn;
        turns_.erase(turn);
        servedStart_ = startOf(address);
        servedTo_[address] = turnEnd;
        std::erase_if(servedTo_, [this](const auto& served) { return served.second <= servedStart_; });
        auto queue = asked_.find(address);
        Asked next = std::move(queue->second.front());
        queue->second.pop_front();
        if (queue->second.empty()) {
            asked_.erase(queue);
        } else {
            turns_.push_back(address);
        }
        cutOne(next.request, next.watcher, address, next.stop);
    }
}

void RemoteSharingService::cutOne(const RemoteHistoryRequest& request, std::int64_t watcher,
                                  const std::string& address, std::stop_source stop) {
    std::shared_ptr<HistoryArchive> archive = monitor_ ? monitor_->archive() : nullptr;
    ++cutting_;
    ++inCut_[address];
    const std::string zone = zoneFor(request.timeZone);
    const std::uint64_t generation = serverGeneration_;
    work_.start([this, cut = environment_.cutSlice, archive, request, zone, watcher, address, generation, stop] {
        // The answer is cut and encoded here, one at a time: of all it
        // costs, the text of a large slice is the most memory, and it is
        // spared the server's thread, which serves every watcher.
        QByteArray frame;
        // A watcher that left while this waited its turn costs nothing more.
        // (The monitor may have gone while it waited its turn.)
        if (!stop.stop_requested() && archive) {
            try {
                // Held to what the watcher keeps of it, so no more is written.
                std::optional<HistorySlice> slice = RemoteWire::bounded(cut(*archive, request, zone, stop.get_token()));
                if (!stop.stop_requested()) {
                    const Bytes bytes = RemoteWire::encode(RemoteMessage::history(request.id, std::move(slice)));
                    frame = QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
                }
            } catch (const std::exception& error) {
                qCWarning(logRemote, "A history answer failed: %s", error.what());
            }
        }
        const bool stopped = stop.stop_requested();
        if (stopped) frame.clear();
        // What the cut read and the encoding wrote is freed: back to the
        // system with it.
        ::malloc_trim(0);
        QMetaObject::invokeMethod(
            this,
            [this, id = request.id, watcher, address, generation, stop, stopped, frame = std::move(frame)]() mutable {
                --counts_.slicesUnderWay;
                --cutting_;
                if (auto cutting = inCut_.find(address); cutting != inCut_.end() && --cutting->second <= 0)
                    inCut_.erase(cutting);
                cutNext();
                auto it = slicing_.find(watcher);
                if (it != slicing_.end() && it->second == stop) slicing_.erase(it);
                if (stopped) ++counts_.slicesStopped;
                if (stopped || generation != serverGeneration_ || !server_) return;
                if (frame.isEmpty()) {
                    // The watcher's wait ends at once.
                    server_->send(RemoteMessage::history(id, std::nullopt), watcher);
                    return;
                }
                ++counts_.slicesSent;
                server_->sendEncoded(std::move(frame), watcher, id);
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
