#include "Models/Remote/WatchedMacs.h"

#include "App/Settings/SettingsStore.h"
#include "Models/Remote/PairingCodes.h"
#include "Remote/ComputerName.h"
#include "Remote/PairingCode.h"
#include "Remote/RemoteBrowser.h"
#include "Support/Log.h"

#include <algorithm>

namespace tavrick {

WatchedMacs::WatchedMacs(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)) {
    if (!environment_.link.keychain) environment_.link.keychain = environment_.keychain;
    if (!environment_.computerName) environment_.computerName = [] { return RemoteWire::computerName(); };
    if (!environment_.makeBrowser) environment_.makeBrowser = [] { return std::make_unique<RemoteBrowser>(); };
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

WatchedMacLink* WatchedMacs::add(WatchedMac record, std::string_view typedCode) {
    const std::optional<std::string> code = PairingCode::normalize(typedCode);
    if (!code) return nullptr;
    // The link reads the code back when it connects; a failed save shows
    // there as a missing code.
    if (environment_.keychain) PairingCodes::savePairingCode(*environment_.keychain, *code, record.id);
    watched_.push_back(makeLink(std::move(record)));
    WatchedMacLink* link = watched_.back().get();
    emit watchedChanged();
    save();
    link->connectLink();
    return link;
}

bool WatchedMacs::setCode(const std::string& id, std::string_view typedCode) {
    WatchedMacLink* link = mac(id);
    const std::optional<std::string> code = PairingCode::normalize(typedCode);
    if (!link || !code) return false;
    // A code the keyring did not take would only be refused again.
    if (environment_.keychain && !PairingCodes::savePairingCode(*environment_.keychain, *code, id)) return false;
    link->connectLink();
    return true;
}

void WatchedMacs::remove(const std::string& id) {
    if (WatchedMacLink* link = mac(id)) link->disconnectLink();
    if (environment_.keychain) PairingCodes::deletePairingCode(*environment_.keychain, id);
    const auto before = watched_.size();
    std::erase_if(watched_, [&](const auto& link) { return link->id() == id; });
    if (watched_.size() != before) emit watchedChanged();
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
