#pragma once

#include "Models/Remote/DelayScheduler.h"
#include "Models/Remote/Keychain.h"
#include "Models/Remote/KeyringWatch.h"
#include "Models/Remote/RemoteNotices.h"
#include "Models/Remote/WatchedMac.h"
#include "Remote/RemoteClient.h"
#include "Remote/RemoteLimits.h"
#include "Support/Clock.h"
#include "Support/ReturnAddress.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tavrick {

class Monitor;

// One watched machine while the application runs: its record, the state of
// its link, the hello it sent, when it was last heard from, and a monitor of
// its own that the link fills instead of sampling, so every view built on a
// monitor serves it as it serves this machine. It reconnects after failures
// with a growing delay, posts a notice when a machine that was connected
// stays away, forwards what the views on its monitor ask for as demands, and
// answers look-backs by asking the machine. Main thread only.
class WatchedMacLink final : public QObject {
    Q_OBJECT
public:
    struct Status {
        enum class Kind { offline, incompatible, connecting, connected, refused };
        Kind kind = Kind::connecting;
        // Why, with offline and incompatible.
        std::string text;

        static Status of(Kind kind) { return {kind, {}}; }
        static Status offline(std::string text) { return {Kind::offline, std::move(text)}; }
        static Status incompatible(std::string text) { return {Kind::incompatible, std::move(text)}; }
        bool operator==(const Status&) const = default;
    };

    struct Environment {
        std::shared_ptr<Keychain> keychain;
        // Says when the keyring may have become readable; none: only the
        // back-off tries again.
        std::shared_ptr<KeyringWatch> keyring;
        std::shared_ptr<DelayScheduler> delays = std::make_shared<BootDelayScheduler>();
        std::shared_ptr<const Clock> clock = SystemClock::shared();
        RemoteNotices notices;
        // Makes the client of one attempt; by default with a 20 s timeout.
        std::function<std::unique_ptr<RemoteClient>(const RemoteEndpoint& endpoint, const std::string& code)>
            makeClient;
        // Makes the machine's monitor, one that never samples.
        std::function<std::unique_ptr<Monitor>()> makeMonitor;
        // Called when the machine says a new name (the list saves itself),
        // at most once a minute.
        std::function<void()> recordRenamed;
    };

    using LookBackDone = std::function<void(std::optional<HistorySlice>)>;

    // Seconds.
    static constexpr double clientTimeout = 20;
    // How long the keyring has to give the pairing code (an unlock prompt
    // may stay open) before the machine shows it as not answering.
    static constexpr double keyringTimeout = 10;
    static constexpr double refusedRetry = 300;
    static constexpr double lostAfter = 120;
    static constexpr double lookBackExpiry = 30;
    static constexpr double longestRetry = 120;
    // Paths kept with a culprit minute; a longer map is dropped.
    static constexpr std::size_t culpritPathsKept = RemoteWire::culpritPathsKept;
    // A connected machine whose readings stop for this many of its
    // sampling intervals (and at least `lateFloor` seconds) reads as not
    // answering, over its last readings, until the next one comes.
    static constexpr double lateIntervals = 4;
    static constexpr double lateFloor = 10;
    // The longest interval a reading's word counts for (a sharer samples
    // every few seconds; a minute is past any it is set to).
    static constexpr double longestLateInterval = 60;
    // The first reading of a connection comes after the hello and the day,
    // which a large machine over a slow network takes a while to bring: a
    // machine that sends none this long after connecting (nor in four of
    // its last known intervals) reads as not answering too.
    static constexpr double firstReadingFloor = 20;
    // The list is saved for a new name at most once in this many seconds.
    static constexpr double nameSaveInterval = 60;

    WatchedMacLink(WatchedMac record, Environment environment, QObject* parent = nullptr);
    ~WatchedMacLink() override;

    const std::string& id() const { return record_.id; }
    const WatchedMac& record() const { return record_; }
    const Status& status() const { return status_; }
    const std::optional<RemoteHello>& hello() const { return hello_; }
    const std::optional<Date>& lastHeard() const { return lastHeard_; }
    Monitor& monitor() const { return *monitor_; }
    int failures() const { return failures_; }
    bool toldLost() const { return toldLost_; }
    bool hasClient() const { return client_ != nullptr; }
    // A new name waits for the list to be saved.
    bool hasUnsavedName() const { return nameUnsaved_; }
    // The keyring was locked or did not answer at the last attempt.
    bool waitsForKeyring() const { return keyringBlocked_; }
    // Connected, and the monitor holds a reading.
    bool isLive() const;
    // The name in the hello, else the record's.
    std::string name() const;

    // Starts (or restarts) a connection attempt.
    void connectLink();
    // Ends the link and everything pending.
    void disconnectLink();
    // The machine's history of [from, to) at `step` seconds, its days and
    // hours those of `timeZone` (the zone this machine's window shows);
    // `done` runs once, with none when the machine cannot answer, the link
    // fails or ends, or 30 s pass first.
    void lookBack(Date from, Date to, double step, const std::string& timeZone, LookBackDone done);

    // The client's reports (public for tests that play a client).
    void handleState(const RemoteClient::State& state);
    void handleMessage(const RemoteMessage& message);

signals:
    void recordChanged();
    void statusChanged();
    void helloChanged();
    void lastHeardChanged();

private:
    void setStatus(Status status);
    // One attempt: the pairing code is read off the main thread, then the
    // client is made. Only an attempt the user (or the start) asks for may
    // have the keyring ask to be unlocked; retries never prompt.
    void attempt(bool unlocking);
    void codeRead(std::uint64_t attempt, const std::optional<std::string>& code, Keychain::Status status);
    void keyringFailed();
    void dropClient();
    void scheduleRetry();
    void startLostTimer();
    // The link came up, or a late machine's readings came back.
    void cameBack();
    // Starts over the wait for the next reading, `interval` seconds apart,
    // for at least `floor` seconds.
    void expectReading(double interval, double floor = lateFloor);
    void endLookBacks();
    void finishLookBack(std::int64_t id, std::optional<HistorySlice> slice);
    void forwardDemand();
    void saveName();
    // Forgets the key of the code the link was keyed with, and wipes the code.
    void forgetCode();

    WatchedMac record_;
    Environment environment_;
    Status status_;
    std::optional<RemoteHello> hello_;
    std::optional<Date> lastHeard_;
    std::unique_ptr<Monitor> monitor_;
    std::unique_ptr<RemoteClient> client_;
    std::unique_ptr<DelayScheduler::Pending> retry_;
    std::unique_ptr<DelayScheduler::Pending> lost_;
    std::unique_ptr<DelayScheduler::Pending> lateCheck_;
    // The days the machine may still have read, kept across connections:
    // one that sends its days and hangs up gets no more by coming back.
    std::shared_ptr<RemoteDayAllowance> days_;
    // Connected, but its readings stopped: shown as not answering.
    bool late_ = false;
    std::unique_ptr<DelayScheduler::Pending> keyringDeadline_;
    // Runs for a minute after the list was saved for a new name.
    std::unique_ptr<DelayScheduler::Pending> nameSave_;
    bool nameUnsaved_ = false;
    // The code the current (or last) client was made with.
    std::optional<std::string> keyedCode_;
    // Counts attempts, so a keyring's late answer to an old one is dropped.
    std::uint64_t attempts_ = 0;
    bool readingCode_ = false;
    bool keyringBlocked_ = false;
    int failures_ = 0;
    bool toldLost_ = false;
    struct WaitingLookBack {
        LookBackDone done;
        std::unique_ptr<DelayScheduler::Pending> expiry;
    };
    std::map<std::int64_t, WaitingLookBack> lookBacks_;
    std::int64_t lastRequest_ = 0;
    // Cleared when the link goes, so a keyring's late answer lands nowhere.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Where the keyring's thread hands the code back; closed when the link goes.
    ReturnAddress answers_{this};
};

} // namespace tavrick
