#pragma once

#include "App/Services/SharingService.h"
#include "Models/Remote/DelayScheduler.h"
#include "Models/Remote/Keychain.h"
#include "Models/Remote/PairingCodes.h"
#include "Remote/RemoteServer.h"
#include "Support/Clock.h"

#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QUuid>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tavrick {

class HistoryArchive;
class Monitor;
class PairingCodeCalls;
struct HistorySlice;
class SettingsStore;

// Lets paired machines watch this one: owns the server while sharing is on,
// this machine's pairing code, the watchers of now and what each asks to
// see, answers their history requests from the archive, and sends them
// every reading and culprit minute the live monitor makes. The watchers'
// demands reach the live monitor as one demand held under one key. The
// keychain is asked off the main thread: the code read or made, and a new
// one saved, arrive later. Main thread only.
class RemoteSharingService final : public QObject, public SharingService {
    Q_OBJECT
public:
    struct Environment {
        // "remote.sharing" is read at creation and written by the switch.
        SettingsStore* settings = nullptr;
        std::shared_ptr<Keychain> keychain;
        std::shared_ptr<DelayScheduler> delays = std::make_shared<BootDelayScheduler>();
        std::shared_ptr<const Clock> clock = SystemClock::shared();
        // The name published and said in the hello.
        std::function<std::string()> computerName;
        // The application's version text; "?" when empty.
        std::string version;
        // Makes the server for a name and code; by default on port 51987
        // (or any free one), published over DNS-SD.
        std::function<std::unique_ptr<RemoteServer>(const std::string& name, const std::string& code)> makeServer;
        // Cuts a history answer from the archive in a time zone, off the
        // main thread, ending early once `stop` is requested;
        // HistoryArchive::slice by default.
        std::function<HistorySlice(HistoryArchive& archive, const RemoteHistoryRequest& request,
                                   const std::string& zone, std::stop_token stop)>
            cutSlice;
    };

    // The parts asked for a watcher that sent no demand: processes, sensors,
    // volumes, battery and sleep.
    static constexpr SampleParts defaultDemand{2736};
    // Retries of a welcome that found no facts yet, one second apart.
    static constexpr int welcomeRetries = 10;
    static constexpr double welcomeRetrySeconds = 1;
    // The day a new watcher gets is encoded at most once in this many
    // seconds (off the main thread), and the watchers that come meanwhile
    // share its bytes.
    static constexpr double dayReuseSeconds = 60;
    // History answers handed to the service's thread at once, in all and
    // per address: the rest wait their address's turn here. The turn goes
    // to the address whose next answer, counted in the time it spans after
    // what that address had cut of late, ends first: a peer asking for
    // months on many connections, from however many addresses, delays
    // another's look-back of a day by no more than the answers already
    // handed to the thread.
    static constexpr int slicesInCut = 2;
    static constexpr int slicesInCutPerAddress = 1;

    // What the service has done, for diagnostics and tests.
    struct Counts {
        std::uint64_t daysEncoded = 0;
        // History slices sent, and those stopped because their watcher left.
        std::uint64_t slicesSent = 0;
        std::uint64_t slicesStopped = 0;
        int slicesUnderWay = 0;
    };

    explicit RemoteSharingService(Environment environment, QObject* parent = nullptr);
    // Stops the server and waits for the history answers being made.
    ~RemoteSharingService() override;

    // The live monitor (it must outlive this service, or `shutdown` must run
    // first).
    void setMonitor(Monitor* monitor);

    bool isOn() const { return isOn_; }
    const std::optional<std::string>& code() const { return code_; }
    const std::vector<RemoteServer::Watcher>& watchers() const { return watchers_; }
    const std::optional<std::string>& problem() const { return problem_; }
    std::optional<std::uint16_t> port() const { return port_; }
    bool hasServer() const { return server_ != nullptr; }
    // The keychain is asked for this machine's code (or to keep a first
    // one): the server starts once it has answered.
    bool readsCode() const { return readingCode_; }
    // A new code is being saved.
    bool savesNewCode() const { return savingNewCode_; }
    const QUuid& demandKey() const { return demand_; }
    const Counts& counts() const { return counts_; }

    // Starts the server when sharing is on and none runs: with the code
    // held, else once the keychain has given this machine's code (or kept a
    // first one).
    void start();
    // The settings switch.
    void setSharing(bool on);
    // Stops the server; `then` runs on the main thread once the listener is gone.
    void stop(std::function<void()> then = {});
    // Asks the keychain for this machine's code (or to keep a first one)
    // without starting the server (public for pictures of the settings).
    void readCode();
    // Makes a new code and stores it; once stored it is the code, and a
    // running server restarts with it. Nothing while the keychain is asked
    // already.
    void newCode();
    // Stops the server and waits for the history answers (before the live
    // monitor goes).
    void shutdown();

    // SharingService: sent only while there are watchers and a server.
    void sendReading(const SystemReading& reading) override;
    void sendCulprits(const MinuteCulprits& culprits, const std::map<std::string, std::string>& paths) override;

    // The server's reports (public for tests that play a server).
    void handleState(const RemoteServer::State& state);
    void updateWatchers(const std::vector<RemoteServer::Watcher>& watchers);
    void welcome(std::int64_t watcher, int attempt);
    void answer(const RemoteHistoryRequest& request, std::int64_t watcher);
    void setDemand(SampleParts parts, std::int64_t watcher);

signals:
    void sharingChanged();
    void codeChanged();
    void watchersChanged();
    void problemChanged();
    void portChanged();
    void keychainWaitChanged();

private:
    // Asks the keychain for this machine's code, or keeps a first one.
    void fetchCode();
    void codeFetched(const PairingCodes::ReadResult& read);
    void adoptCode(const std::string& code);
    void setReadingCode(bool reading);
    void setSavingNewCode(bool saving);
    void setProblem(std::optional<std::string> problem);
    void setPort(std::optional<std::uint16_t> port);
    void updateDemand();
    void sendToWatchers(RemoteMessage message);
    // Encodes the day on the service's thread, then welcomes who waits for it.
    void encodeDay();
    // Sends the day and the last reading to the watchers waiting for them
    // that are still there.
    void sendDays();
    // Stops the slices of the watchers not in the list (all: none).
    void stopSlices(const std::vector<RemoteServer::Watcher>& staying);
    // Hands the service's thread the next answers asked, an address at a
    // time in turn, as far as `slicesInCut` and `slicesInCutPerAddress` let.
    void cutNext();
    // Cuts and sends one answer on the service's thread.
    void cutOne(const RemoteHistoryRequest& request, std::int64_t watcher, const std::string& address,
                std::stop_source stop);
    // Hands the memory freed by the threads back to the system, on the
    // service's thread.
    void giveMemoryBack();

    Environment environment_;
    QPointer<Monitor> monitor_;
    bool isOn_ = false;
    std::optional<std::string> code_;
    std::vector<RemoteServer::Watcher> watchers_;
    std::optional<std::string> problem_;
    std::optional<std::uint16_t> port_;
    std::unique_ptr<PairingCodeCalls> keychain_;
    bool readingCode_ = false;
    // The server starts once the code read now arrives.
    bool startsAfterRead_ = false;
    bool savingNewCode_ = false;
    std::unique_ptr<RemoteServer> server_;
    // Bumped with every new server: watcher ids restart with each.
    std::uint64_t serverGeneration_ = 0;
    QUuid demand_ = QUuid::createUuid();
    std::map<std::int64_t, SampleParts> shown_;
    // Watchers with a history answer being made (one at a time each), and
    // how to stop it when they leave.
    std::map<std::int64_t, std::stop_source> slicing_;
    // Answers asked and not yet handed to the service's thread, by address,
    // and the addresses with some, in their turn.
    struct Asked {
        RemoteHistoryRequest request;
        std::int64_t watcher = 0;
        std::stop_source stop;
    };
    std::map<std::string, std::deque<Asked>> asked_;
    std::deque<std::string> turns_;
    // Where each address's answers so far have brought it, counted in
    // seconds asked for, and where the last answer handed on started. An
    // address's next answer starts at the later of the two and ends its
    // span later. An address whose answers end before the last start is
    // as one that asked nothing, and is forgotten.
    std::map<std::string, double> servedTo_;
    double servedStart_ = 0;
    // Answers handed to the service's thread and not yet back, per address
    // and in all.
    std::map<std::string, int> inCut_;
    int cutting_ = 0;
    std::map<std::uint64_t, std::unique_ptr<DelayScheduler::Pending>> welcomes_;
    std::uint64_t nextWelcome_ = 0;
    // The service's one background thread: the day's encoding, the
    // history answers, giving memory back.
    QThreadPool work_;
    // The day's frame as RemoteWire::encode made it (empty when the day did
    // not encode), when it was made (monotonic), whether a new one is being
    // made, and the watchers welcomed that wait for it.
    QByteArray dayFrame_;
    std::optional<double> dayMadeAt_;
    // No minute closed, and nothing erased, since the day was copied.
    bool dayCurrent_ = false;
    bool encodingDay_ = false;
    std::vector<std::int64_t> waitingForDay_;
    std::atomic<bool> trimQueued_ = false;
    Counts counts_;
};

} // namespace tavrick
