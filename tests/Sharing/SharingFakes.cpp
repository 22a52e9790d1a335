/*
 * Builds a sharing service over a made-up machine that a test drives by hand. Delayed calls,
 * monitor and server all take their time from one manual clock, so moving the clock through the
 * delays also moves what the others see. The rig must fill in the machine's services before the
 * monitor is made, because making it copies them, and can hand the monitor to the service only
 * afterwards. The keychain and notice fakes record what is asked of them and answer as their
 * public switches say at that moment.
 */
#include "SharingFakes.h"

#include "App/Monitor/SamplerBackend.h"
#include "History/HistoryArchive.h"

#include <QCoro/QCoroTask>

#include <algorithm>

namespace tavrick::test {

// ---- delays ---------------------------------------------------------------------------------

namespace {

// Destroying the handle cancels the call by setting its entry's flag. The pointer is weak because
// the entry may already have been erased, and then there is nothing to mark.
class ManualPending final : public DelayScheduler::Pending {
public:
    explicit ManualPending(std::weak_ptr<bool> done) : done_(std::move(done)) {}
    ~ManualPending() override {
        if (auto done = done_.lock()) *done = true;
    }

private:
    std::weak_ptr<bool> done_;
};

} // namespace

// Nothing runs from here, even for zero seconds: the call waits for the next advance.
std::unique_ptr<DelayScheduler::Pending> ManualDelays::after(double seconds, std::function<void()> action) {
    auto entry = std::make_shared<Entry>();
    entry->due = clock_->monotonic() + seconds;
    entry->delay = seconds;
    entry->order = next_++;
    entry->action = std::move(action);
    entries_.push_back(entry);
    // The handle marks the entry done through an aliasing pointer to its flag.
    return std::make_unique<ManualPending>(std::shared_ptr<bool>(entry, &entry->done));
}

// With calls due in 5 and 10 seconds, advance(7) runs the first with the clock 5 seconds on, then
// leaves the clock at 7 with the second still waiting. A call that an action adds runs in the same
// advance if it falls due by the target.
void ManualDelays::advance(double seconds) {
    const double target = clock_->monotonic() + seconds;
    for (;;) {
        // The list is swept and searched afresh each round, since the last action may have added
        // calls or dropped handles.
        std::erase_if(entries_, [](const auto& entry) { return entry->done; });
        auto due = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
            return a->due != b->due ? a->due < b->due : a->order < b->order;
        });
        if (due == entries_.end() || (*due)->due > target) break;
        // Shared ownership keeps the entry alive, whereas the iterator would dangle if the action
        // added a call and the vector grew.
        std::shared_ptr<Entry> entry = *due;
        // An entry already overdue, because the clock was moved directly, runs at the present
        // time: the clock is not turned back.
        if (entry->due > clock_->monotonic()) clock_->advance(entry->due - clock_->monotonic());
        // Marked before the call, so an action that itself advances the delays cannot run this
        // entry again.
        entry->done = true;
        // A copy: the call may destroy its own handle.
        auto action = entry->action;
        action();
    }
    // An action may have moved the clock past the target already.
    if (target > clock_->monotonic()) clock_->advance(target - clock_->monotonic());
}

std::vector<double> ManualDelays::waiting() const {
    std::vector<double> delays;
    // Cancelled entries stay in the list until the next advance, so they are skipped here.
    for (const auto& entry : entries_)
        if (!entry->done) delays.push_back(entry->delay);
    return delays;
}

// ---- keychain -------------------------------------------------------------------------------

bool MemoryKeychain::save(const std::string& value, const std::string& service, const std::string& account,
                          const std::string& label) {
    ++saves;
    if (failSaves) return false;
    // Saving over an existing item replaces its value but keeps its first label.
    auto it = items.find({service, account});
    if (it != items.end())
        it->second.value = value;
    else
        items[{service, account}] = {value, label};
    return true;
}

void MemoryKeychain::readInBackground(const std::string& service, const std::string& account, bool mayUnlock,
                                      ReadDone done) {
    // Noted before the hold is checked, so held reads are listed too, though they don't add to
    // `reads`.
    unlocking.push_back(mayUnlock);
    if (holdBackground) {
        held.emplace_back(account, std::move(done));
        return;
    }
    done(read(service, account));
}

void MemoryKeychain::saveInBackground(const std::string& value, const std::string& service,
                                      const std::string& account, const std::string& label, SaveDone done) {
    // The strings are copied because a held answer outlives this call. The save itself happens
    // inside the answer, so a failure set while it is held still applies.
    auto answer = [this, value, service, account, label, done = std::move(done)] {
        done(save(value, service, account, label) ? success : failSaves.value_or(failed));
    };
    if (holdBackground) {
        heldSaves.push_back({account, std::move(answer)});
        return;
    }
    answer();
}

Keychain::ReadResult MemoryKeychain::read(const std::string& service, const std::string& account) {
    ++reads;
    if (failReads) return {std::nullopt, *failReads};
    auto it = items.find({service, account});
    if (it == items.end()) return {std::nullopt, itemNotFound};
    return {it->second.value, success};
}

void MemoryKeychain::remove(const std::string& service, const std::string& account) {
    items.erase({service, account});
}

RemoteNotices NoticeLog::notices() {
    RemoteNotices notices;
    notices.offline = [this](const std::string& name, Date lastHeard) {
        // Checked at each notice, so a test can change it midway; a refused notice is not
        // recorded.
        if (!posts) return false;
        offline.emplace_back(name, lastHeard);
        return true;
    };
    notices.back = [this](const std::string& name) { back.push_back(name); };
    return notices;
}

// ---- a live machine ------------------------------------------------------------------------

namespace {

class MadeUpSampler final : public SamplerBackend {
public:
    explicit MadeUpSampler(MacFacts facts) : facts_(std::move(facts)) {}
    MacFacts facts() const override { return facts_; }
    bool hasIOReport() const override { return false; }
    bool hasSMC() const override { return false; }
    SystemReading read(SampleParts, const Privileged&) override { return sampleReading(Date::now()); }
    void invalidateVolumes() override {}
    std::optional<ProcessesReading> readMinuteProcesses(double, const Privileged&) override { return std::nullopt; }

private:
    MacFacts facts_;
};

} // namespace

SystemReading sampleReading(Date date) {
    SystemReading reading(date, 2);
    reading.cpu.emplace();
    reading.cpu->user = 0.25;
    reading.cpu->system = 0.125;
    reading.memory.emplace();
    // The ull suffix matters: 8 << 30 would overflow a 32-bit int.
    reading.memory->total = 8ull << 30;
    reading.memory->used = 3ull << 30;
    return reading;
}

MacFacts LiveMachine::defaultFacts() {
    MacFacts facts;
    facts.chip = "Test Chip";
    facts.memory = 8ull << 30;
    return facts;
}

LiveMachine::LiveMachine(Date now, MacFacts machineFacts)
    : clock(std::make_shared<ManualClock>(1000.0, now)),
      settings(std::make_unique<SettingsStore>(folder.path() / "Tavrick.conf")), facts(std::move(machineFacts)) {}

LiveMachine::~LiveMachine() = default;

void LiveMachine::make() {
    Monitor::Environment environment;
    environment.clock = clock;
    environment.settings = settings.get();
    environment.dataFolder = folder.path() / "data";
    environment.sampler = [facts = facts] { return std::make_unique<MadeUpSampler>(facts); };
    environment.threaded = false;
    // This timer never fires by itself; only cancelling it while armed emits a signal.
    environment.makeTimer = [] { return std::make_unique<IdleTimer>(); };
    environment.connections = [](bool) -> QCoro::Task<std::optional<std::vector<NetTopProcess>>> {
        co_return std::vector<NetTopProcess>{};
    };
    environment.upkeep = [](HistoryArchive&, std::int64_t, Date) {};
    environment.services = services;
    monitor = std::make_unique<Monitor>(true, std::move(environment));
}

void LiveMachine::prepare() {
    if (!monitor) make();
    QCoro::waitFor(monitor->prepare());
}

void LiveMachine::applyMinutes(int minutes) {
    const Date end = clock->now();
    // Oldest first, both ends included: applyMinutes(2) applies three readings, at 120, 60 and 0
    // seconds before the clock's time.
    for (int i = minutes; i >= 0; --i) monitor->apply(sampleReading(end.adding(-60.0 * i)));
    monitor->save();
}

} // namespace tavrick::test

namespace tavrick::test {

SharingRig::SharingRig(bool prepare, bool holdsCode) {
    delays = std::make_shared<ManualDelays>(machine.clock);
    // Put in directly rather than saved, so `saves` still starts at zero.
    if (holdsCode) keychain->items[{"app.oskerval.Tavrick.remote", "this Mac"}] = {sharedCode, "Tavrick pairing code"};
    RemoteSharingService::Environment environment;
    environment.settings = machine.settings.get();
    environment.keychain = keychain;
    environment.delays = delays;
    environment.clock = machine.clock;
    environment.computerName = [] { return std::string("Sharer"); };
    environment.version = "1.2";
    environment.makeServer = [this](const std::string& name, const std::string& code) {
        // Port and clock are read each time a server is made, so a test may set them after
        // building the rig.
        ++serversMade;
        RemoteServer::Options options;
        options.name = name;
        options.code = code;
        options.port = port;
        options.advertises = false;
        // The machine's clock: the allowances of addresses move with it.
        options.clock = serverClock ? serverClock : machine.clock;
        return std::make_unique<RemoteServer>(options);
    };
    environment.cutSlice = [this](HistoryArchive& archive, const RemoteHistoryRequest& request, const std::string& zone,
                                  std::stop_token stop) {
        if (cutSlice) return cutSlice(request, std::move(stop));
        return archive.slice(request.start, request.end, request.step, zone, std::move(stop));
    };
    sharing = std::make_shared<RemoteSharingService>(environment);
    machine.services.sharing = sharing;
    if (prepare)
        machine.prepare();
    else
        machine.make();
    sharing->setMonitor(machine.monitor.get());
}

// Shutting down here, before any member is destroyed, matters because the service's callbacks
// point back into this rig.
SharingRig::~SharingRig() { sharing->shutdown(); }

std::uint16_t SharingRig::share() {
    sharing->setSharing(true);
    waitUntil([&] { return sharing->port().has_value() || sharing->problem().has_value(); });
    // Zero means no port came, whether through a reported problem or because the wait ran out.
    return sharing->port().value_or(0);
}

} // namespace tavrick::test
