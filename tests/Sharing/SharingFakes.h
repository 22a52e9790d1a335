#pragma once

// Fakes for the sharing and watching services: delays moved by hand, a
// keychain in memory that can be told to fail, a notice log, and a live
// monitor of a made-up machine with an archive in a temporary folder.

#include "Support/LoopTimer.h"
#include "App/Monitor/Monitor.h"
#include "App/Settings/SettingsStore.h"
#include "Models/Remote/DelayScheduler.h"
#include "Models/Remote/Keychain.h"
#include "Models/Remote/RemoteNotices.h"
#include "Models/Remote/RemoteSharingService.h"
#include "Support/Clock.h"
#include "TestSupport.h"
#include "Remote/LinkTestSupport.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrick::test {

// Runs the delayed calls when the test moves the clock past them.
class ManualDelays final : public DelayScheduler {
public:
    explicit ManualDelays(std::shared_ptr<ManualClock> clock) : clock_(std::move(clock)) {}
    std::unique_ptr<Pending> after(double seconds, std::function<void()> action) override;

    // Moves the clock on, running each call that falls due at its time, in
    // order of due time.
    void advance(double seconds);
    // The delays asked for by the calls still waiting, in the order asked.
    std::vector<double> waiting() const;

private:
    struct Entry {
        double due = 0;
        double delay = 0;
        std::uint64_t order = 0;
        std::function<void()> action;
        bool done = false;
    };
    std::shared_ptr<ManualClock> clock_;
    std::vector<std::shared_ptr<Entry>> entries_;
    std::uint64_t next_ = 0;
};

class MemoryKeychain final : public Keychain {
public:
    struct Item {
        std::string value;
        std::string label;
    };
    bool save(const std::string& value, const std::string& service, const std::string& account,
              const std::string& label) override;
    ReadResult read(const std::string& service, const std::string& account) override;
    void remove(const std::string& service, const std::string& account) override;
    // Answers at once, unless `holdBackground`: then the reads wait in
    // `held` (the saves in `heldSaves`, made when answered) until the test
    // answers them.
    void readInBackground(const std::string& service, const std::string& account, bool unlocking,
                          ReadDone done) override;
    void saveInBackground(const std::string& value, const std::string& service, const std::string& account,
                          const std::string& label, SaveDone done) override;

    std::map<std::pair<std::string, std::string>, Item> items;
    bool holdBackground = false;
    std::vector<std::pair<std::string, ReadDone>> held;
    struct HeldSave {
        std::string account;
        // Saves and answers as the keychain would.
        std::function<void()> answer;
    };
    std::vector<HeldSave> heldSaves;
    // Whether each background read might unlock, in order.
    std::vector<bool> unlocking;
    // When set, every read (save) fails with this status.
    std::optional<Status> failReads;
    std::optional<Status> failSaves;
    int reads = 0;
    int saves = 0;
};

struct NoticeLog {
    std::vector<std::pair<std::string, Date>> offline;
    std::vector<std::string> back;
    // Whether the user lets lost notices through.
    bool posts = true;
    RemoteNotices notices();
};

class IdleTimer final : public LoopTimer {
public:
    void start(double) override { armed_ = true; }
    void cancel() override {
        if (!armed_) return;
        armed_ = false;
        emit finished(false);
    }
    bool isActive() const override { return armed_; }

private:
    bool armed_ = false;
};

// A live monitor of a made-up machine whose archive lives in a temporary
// folder; readings are applied by hand.
struct LiveMachine {
    explicit LiveMachine(Date now = Date::fromUnix(1765000000), MacFacts facts = defaultFacts());
    ~LiveMachine();

    // Makes the monitor, which knows no facts yet.
    void make();
    // Takes the facts (the loop's first step); makes the monitor first if needed.
    void prepare();
    // Applies readings one a minute for `minutes` minutes ending at the
    // clock's time, each with CPU and memory, and saves.
    void applyMinutes(int minutes);

    static MacFacts defaultFacts();

    TempDir folder;
    std::shared_ptr<ManualClock> clock;
    std::unique_ptr<SettingsStore> settings;
    MacFacts facts;
    std::unique_ptr<Monitor> monitor;
    MonitorServices services;
};

// A reading with CPU and memory at a date.
SystemReading sampleReading(Date date);

// The code every rig shares with: its key is derived once per test program.
inline constexpr const char* sharedCode = "ABCD-EFGH-JKMN";

// A sharing service over a live made-up machine, with delays moved by hand,
// a keychain in memory that holds `sharedCode` (unless told otherwise) and
// a server on a free loopback port that publishes nothing.
struct SharingRig {
    explicit SharingRig(bool prepare = true, bool holdsCode = true);
    ~SharingRig();

    LiveMachine machine;
    std::shared_ptr<ManualDelays> delays;
    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
    std::shared_ptr<RemoteSharingService> sharing;
    // The port the next server tries first (none: any free port).
    std::optional<std::uint16_t> port;
    int serversMade = 0;
    // The server's clock, for its allowances; the machine's when none.
    std::shared_ptr<const Clock> serverClock;
    // Cuts the history answers instead of the archive, when set (it runs
    // on a thread of the service's pool).
    std::function<HistorySlice(const RemoteHistoryRequest& request, std::stop_token stop)> cutSlice;

    // Switches sharing on and waits for the server to listen; its port.
    std::uint16_t share();
};

} // namespace tavrick::test
