#pragma once

#include "Models/Remote/Keychain.h"
#include "Models/Remote/WatchedMac.h"
#include "Models/Remote/WatchedMacLink.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrick {

class PairingCodeCalls;
class RemoteBrowser;
class SettingsStore;

// The machines this one watches, each with its link, kept in "remote.watched"
// as a JSON array of records in the order they were added; and the names of
// sharing machines found nearby, browsed only while some view wants them.
// The codes are stored and deleted off the main thread. Main thread only.
class WatchedMacs final : public QObject {
    Q_OBJECT
public:
    struct Environment {
        SettingsStore* settings = nullptr;
        std::shared_ptr<Keychain> keychain;
        // What every link is made with (its keychain defaults to the one
        // above; the list sets its rename hook).
        WatchedMacLink::Environment link;
        // This machine's name, left out of the machines found.
        std::function<std::string()> computerName;
        // The DNS-SD browser, made when first needed.
        std::function<std::unique_ptr<RemoteBrowser>()> makeBrowser;
        // Whether the system bus, through which the browser reaches its
        // daemon, has answered (Buses).
        std::function<bool()> systemBusAnswered;
    };

    static constexpr const char* settingsKey = "remote.watched";

    explicit WatchedMacs(Environment environment, QObject* parent = nullptr);
    ~WatchedMacs() override;

    const std::vector<std::unique_ptr<WatchedMacLink>>& watched() const { return watched_; }
    const std::vector<std::string>& found() const { return found_; }
    // False while the last start of browsing failed (no Avahi daemon): none
    // can be found, whatever shares nearby. Told with foundChanged.
    bool canBrowse() const { return canBrowse_; }
    // Whether browsing failed because the system bus has not answered yet:
    // it starts again by itself once it does. Told with foundChanged.
    bool browsingWaitsForBus() const { return browsingWaitsForBus_; }
    int browsers() const { return browsers_; }

    // Loads the list and connects every machine; once per run. A stored
    // value that does not decode gives an empty list and stays stored as it
    // is until the list is next changed.
    void start();
    // Writes the records to "remote.watched".
    void save();
    // What the keychain said of a typed code: success once it is kept.
    using CodeSaved = std::function<void(Keychain::Status)>;
    // Adds a machine with the code the user typed. The code is stored under
    // the record's id; once the keychain has kept it, the link is made, the
    // list saved and the link connected, and `done` has success. A keychain
    // that refuses the code, or says nothing within 10 s, adds nothing:
    // `done` has its status. False, and nothing happens, when the code does
    // not read as a pairing code.
    bool add(WatchedMac record, std::string_view typedCode, CodeSaved done = {});
    // Stores a new code the user typed for a machine and, once it is kept,
    // connects the machine again (a code the keychain did not take leaves
    // the machine as it was); `done` has the keychain's status. False, and
    // nothing happens, when the code does not read as a pairing code or
    // there is no such machine.
    bool setCode(const std::string& id, std::string_view typedCode, CodeSaved done = {});
    // Disconnects the machine and forgets it at once; its code is deleted
    // after, without waiting for the keychain. watchedChanged() is told
    // while the machine's link (and its monitor) still exists, no longer
    // listed; it is destroyed once every view has had the signal, so a view
    // must let go of it then.
    void remove(const std::string& id);
    WatchedMacLink* mac(const std::string& id) const;

    // A view that lists the machines found comes on screen / leaves it.
    void startBrowsing();
    void stopBrowsing();
    // The browser's names (sorted, without duplicates).
    void browserChanged(const std::vector<std::string>& names);

signals:
    void watchedChanged();
    void foundChanged();

private:
    std::unique_ptr<WatchedMacLink> makeLink(WatchedMac record);

    Environment environment_;
    std::unique_ptr<PairingCodeCalls> keychain_;
    std::vector<std::unique_ptr<WatchedMacLink>> watched_;
    std::vector<std::string> found_;
    std::unique_ptr<RemoteBrowser> browser_;
    int browsers_ = 0;
    bool canBrowse_ = true;
    bool browsingWaitsForBus_ = false;
    bool started_ = false;
};

} // namespace tavrick
