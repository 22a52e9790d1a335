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

class RemoteBrowser;
class SettingsStore;

// The machines this one watches, each with its link, kept in "remote.watched"
// as a JSON array of records in the order they were added; and the names of
// sharing machines found nearby, browsed only while some view wants them.
// Main thread only.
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
    };

    static constexpr const char* settingsKey = "remote.watched";

    explicit WatchedMacs(Environment environment, QObject* parent = nullptr);
    ~WatchedMacs() override;

    const std::vector<std::unique_ptr<WatchedMacLink>>& watched() const { return watched_; }
    const std::vector<std::string>& found() const { return found_; }
    int browsers() const { return browsers_; }

    // Loads the list and connects every machine; once per run. A stored
    // value that does not decode gives an empty list and stays stored as it
    // is until the list is next changed.
    void start();
    // Writes the records to "remote.watched".
    void save();
    // Adds a machine with the code the user typed: the code is stored under
    // the record's id, the link made, the list saved and the link connected.
    // Nothing when the code does not read as a pairing code.
    WatchedMacLink* add(WatchedMac record, std::string_view typedCode);
    // Stores a new code the user typed for a machine and connects it again;
    // false when the code does not read as a pairing code, no such machine,
    // or the keychain did not take the code (the machine is left as it was).
    bool setCode(const std::string& id, std::string_view typedCode);
    // Disconnects the machine, deletes its code and forgets it.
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
    std::vector<std::unique_ptr<WatchedMacLink>> watched_;
    std::vector<std::string> found_;
    std::unique_ptr<RemoteBrowser> browser_;
    int browsers_ = 0;
    bool started_ = false;
};

} // namespace tavrick
