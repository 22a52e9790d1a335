#pragma once

// A settings window's world for the tests: the settings in a temporary
// folder, a live monitor of a made-up machine with its archive there, the
// menu-bar layout, a helper client whose systemd and pkexec are played here,
// a keyring in memory (or the one a test gives), sharing on a real loopback
// server that publishes nothing, and the watched machines, their delayed
// calls held until a test runs them.

#include "App/Monitor/Monitor.h"
#include "Models/HelperClient.h"
#include "Models/Remote/DelayScheduler.h"
#include "Models/Remote/Keychain.h"
#include "Settings/SettingsContext.h"
#include "TestSupport.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrick {
class MenuBarConfiguration;
class RemoteSharingService;
class SettingsStore;
class WatchedMacs;
} // namespace tavrick

namespace tavrick::test {

class MemoryKeychain final : public Keychain {
public:
    bool save(const std::string& value, const std::string& service, const std::string& account,
              const std::string& label) override;
    ReadResult read(const std::string& service, const std::string& account) override;
    void remove(const std::string& service, const std::string& account) override;
    std::map<std::pair<std::string, std::string>, std::string> items;
    std::optional<Status> failReads;
};

// Holds the delayed calls until the test runs those of one delay (the
// keychain's deadline, say); the others never run.
class HeldDelays final : public DelayScheduler {
public:
    std::unique_ptr<Pending> after(double seconds, std::function<void()> action) override;
    // Runs the calls still waiting that were asked with this delay, in the
    // order asked; how many ran.
    int run(double seconds);

private:
    struct Entry {
        double seconds = 0;
        std::function<void()> action;
        bool cancelled = false;
    };
    std::vector<std::shared_ptr<Entry>> entries_;
};

// Every message Qt and the application log while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    QStringList messages() const;
    QStringList warnings() const;

private:
    QtMessageHandler previous_ = nullptr;
};

struct SettingsRig {
    // Over the keyring in memory unless given another keychain.
    explicit SettingsRig(std::shared_ptr<Keychain> otherKeychain = nullptr);
    ~SettingsRig();

    // Reopens the settings file as a fresh store would read it, once the
    // rig's store has written what it holds.
    std::unique_ptr<SettingsStore> reopened() const;
    // The bytes of the settings file on disk, once the rig's store has
    // written what it holds.
    std::string settingsFileBytes() const;

    TempDir folder;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<Monitor> monitor;
    std::unique_ptr<MenuBarConfiguration> configuration;
    // What systemd says of the helper's socket unit, and what pkexec answers.
    std::optional<std::string> unitState;
    HelperClient::SetupResult setupResult{false, "Authentication was dismissed or failed."};
    std::vector<std::string> setupRuns;
    // Runs in place of the played pkexec when set (a real run of a setup).
    std::function<QCoro::Task<HelperClient::SetupResult>(const std::string&)> setupRun;
    // What this program is to the installed helper, and where that copy is.
    HelperService::InstalledCopy installedCopy = HelperService::InstalledCopy::thisProgram;
    static constexpr const char* installedApplication = "/opt/Tavrick Test/bin/Tavrick";
    std::unique_ptr<HelperClient> helper;
    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
    std::shared_ptr<HeldDelays> delays = std::make_shared<HeldDelays>();
    std::unique_ptr<RemoteSharingService> sharing;
    std::unique_ptr<WatchedMacs> watched;
    SettingsContext context;
};

} // namespace tavrick::test
