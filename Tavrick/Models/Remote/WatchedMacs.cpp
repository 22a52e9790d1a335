#include "Models/Remote/WatchedMacs.h"

#include "App/Settings/SettingsStore.h"
#include "Models/Remote/PairingCodeCalls.h"
#include "Remote/ComputerName.h"
#include "Remote/PairingCode.h"
#include "Remote/RemoteBrowser.h"
#include "Support/Buses.h"
#include "Support/Log.h"

#include <algorithm>

namespace tavrick {

WatchedMacs::WatchedMacs(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)) {
    if (!environment_.link.keychain) environment_.link.keychain = environment_.keychain;
    if (!environment_.computerName) environment_.computerName = [] { return RemoteWire::computerName(); };
    if (!environment_.makeBrowser) environment_.makeBrowser = [] { return std::make_unique<RemoteBrowser>(); };
    if (!environment_.systemBusAnswered)
        environment_.systemBusAnswered = [] { return Buses::hasAnswered(Buses::Kind::system); };
    if (environment_.keychain)
        keychain_ = std::make_unique<PairingCodeCalls>(environment_.keychain, environment_.link.delays);
    // Browsing asked for before the daemon could be reached begins once the
    // bus it is reached through answers, and an open sheet follows. Asked
    // whatever the last news said: the news of a try that failed for want
    // of the bus may still be on its way. A browser that browses already
    // takes the start as nothing.
    if (Buses* buses = Buses::instance())
        connect(buses, &Buses::answered, this, [this](Buses::Kind kind) {
            if (kind == Buses::Kind::system && browsers_ > 0 && browser_) browser_->start();
        });
}

WatchedMacs::~WatchedMacs() {
    if (browser_) browser_->stop();
    // A name that came within a minute of the last save is kept too.
    if (std::any_of(watched_.begin(), watched_.end(), [](const auto& link) { return link->hasUnsavedName(); }))
        save();
}

std::unique_ptr<WatchedMacLink> WatchedMacs::makeLink(WatchedMac record) {
    WatchedMacLink::Environment link = environment_.link;
    link.recordRenamed = [this] { save(); };
    return std::make_unique<WatchedMacLink>(std::move(record), std::move(link));
}

void WatchedMacs::start() {
    if (started_) return;
    started_ = true;
    std::vector<WatchedMac> records;
    if (environment_.settings) {
        if (const auto stored = environment_.settings->data(settingsKey)) {
            if (auto decoded = WatchedMac::decodeList(*stored))
                records = std::move(*decoded);
            else
                qCWarning(logRemote, "The watched machines' list does not read; it is kept until the list changes");
        }
    }
    for (WatchedMac& record : records) watched_.push_back(makeLink(std::move(record)));
    if (!watched_.empty()) emit watchedChanged();
    for (const auto& link : watched_) link->connectLink();
}

void WatchedMacs::save() {
    if (!environment_.settings) return;
    std::vector<WatchedMac> records;
    records.reserve(watched_.size());
    for (const auto& link : watched_) records.push_back(link->record());
    environment_.settings->setData(settingsKey, WatchedMac::encodeList(records));
}

bool WatchedMacs::add(WatchedMac record, std::string_view typedCode, CodeSaved done) {
    const std::optional<std::string> code = PairingCode::normalize(typedCode);
    if (!code) return false;
    if (!keychain_) {
        if (done) done(Keychain::notAvailable);
        return true;
    }
    keychain_->save(*code, record.id, [this, record, done](Keychain::Status status) {
        if (status != Keychain::success) {
            // A save that ran out of time may still land later: the item of
            // a machine never added goes after it.
            if (status == Keychain::timedOut) keychain_->remove(record.id);
            if (done) done(status);
            return;
        }
        watched_.push_back(makeLink(record));
        WatchedMacLink* link = watched_.back().get();
        emit watchedChanged();
        save();
        link->connectLink();
        if (done) done(status);
    });
    return true;
}

bool WatchedMacs::setCode(const std::string& id, std::string_view typedCode, CodeSaved done) {
    const std::optional<std::string> code = PairingCode::normalize(typedCode);
    if (!mac(id) || !code) return false;
    if (!keychain_) {
        if (done) done(Keychain::notAvailable);
        return true;
    }
    keychain_->save(*code, id, [this, id, done](Keychain::Status status) {
        // A code the keyring did not take would only be refused again.
        if (status == Keychain::success)
            if (WatchedMacLink* link = mac(id)) link->connectLink();
        if (done) done(status);
    });
    return true;
}

void WatchedMacs::remove(const std::string& id) {
    if (WatchedMacLink* link = mac(id)) link->disconnectLink();
    if (keychain_) keychain_->remove(id);
    // Out of the list first, then told, and only then destroyed: the views
    // leave the machine's pages and cards while its link and monitor still
    // stand, and hold nothing of them once the signal has returned.
    std::vector<std::unique_ptr<WatchedMacLink>> leaving;
    for (auto it = watched_.begin(); it != watched_.end();) {
        if ((*it)->id() == id) {
            leaving.push_back(std::move(*it));
            it = watched_.erase(it);
        } else {
            ++it;
        }
    }
    if (!leaving.empty()) emit watchedChanged();
    save();
}

WatchedMacLink* WatchedMacs::mac(const std::string& id) const {
    auto it = std::find_if(watched_.begin(), watched_.end(), [&](const auto& link) { return link->id() == id; });
    return it == watched_.end() ? nullptr : it->get();
}

void WatchedMacs::startBrowsing() {
    if (++browsers_ != 1) return;
    if (!browser_) {
        browser_ = environment_.makeBrowser();
        connect(browser_.get(), &RemoteBrowser::namesChanged, this, &WatchedMacs::browserChanged);
        connect(browser_.get(), &RemoteBrowser::browsingChanged, this, [this](bool browsing) {
            const bool waits = !browsing && !environment_.systemBusAnswered();
            if (browsing == canBrowse_ && waits == browsingWaitsForBus_) return;
            canBrowse_ = browsing;
            browsingWaitsForBus_ = waits;
            emit foundChanged();
        });
    }
    browser_->start();
}

void WatchedMacs::stopBrowsing() {
    if (browsers_ == 0) return;
    if (--browsers_ == 0 && browser_) browser_->stop();
}

void WatchedMacs::browserChanged(const std::vector<std::string>& names) {
    const std::string own = environment_.computerName();
    std::vector<std::string> found;
    std::copy_if(names.begin(), names.end(), std::back_inserter(found), [&](const auto& name) { return name != own; });
    if (found == found_) return;
    found_ = std::move(found);
    emit foundChanged();
}

} // namespace tavrick
