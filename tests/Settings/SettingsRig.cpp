/*
 * Wires a real settings store, monitor, helper client, sharing service and watched list onto parts
 * a test can steer: a keychain held in a map, delays fired by hand, a fixed sampler and played
 * setup answers. The constructor creates the settings store first, because the monitor, layout,
 * sharing and watched list take it. Sharing and the watched list are given one keychain and one
 * HeldDelays, so a call either schedules there waits for run() with its delay. LogCapture stands
 * apart and routes Qt's process-wide message handler into two lists guarded by one lock.
 */
#include "SettingsRig.h"

#include "App/Alerts/AlertKind.h"
#include "App/Monitor/SamplerBackend.h"
#include "App/Settings/AppSettings.h"
#include "App/Settings/SettingsStore.h"
#include "MenuBar/MenuBarConfiguration.h"
#include "Models/Remote/RemoteSharingService.h"
#include "Models/Remote/WatchedMacs.h"
#include "Remote/RemoteServer.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QMutex>

#include <fstream>
#include <sstream>

namespace tavrick::test {

bool MemoryKeychain::save(const std::string& value, const std::string& service, const std::string& account,
                          const std::string&) {
    // Saving again under the same service and account replaces the value. The label is ignored,
    // and failReads has no effect here or in remove().
    items[{service, account}] = value;
    return true;
}

Keychain::ReadResult MemoryKeychain::read(const std::string& service, const std::string& account) {
    // Checked before the lookup, so a played failure hides items that do exist; clearing failReads
    // brings them back.
    if (failReads) return {std::nullopt, *failReads};
    const auto found = items.find({service, account});
    if (found == items.end()) return {std::nullopt, itemNotFound};
    return {found->second, success};
}

void MemoryKeychain::remove(const std::string& service, const std::string& account) {
    items.erase({service, account});
}

namespace {

// Dropping the handle is what cancels the call. The weak pointer keeps no entry alive: once run()
// has let go of it, lock() gives null and the destructor does nothing.
class HeldPending final : public DelayScheduler::Pending {
public:
    explicit HeldPending(std::weak_ptr<bool> cancelled) : cancelled_(std::move(cancelled)) {}
    ~HeldPending() override {
        if (auto cancelled = cancelled_.lock()) *cancelled = true;
    }

private:
    std::weak_ptr<bool> cancelled_;
};

} // namespace

std::unique_ptr<DelayScheduler::Pending> HeldDelays::after(double seconds, std::function<void()> action) {
    auto entry = std::make_shared<Entry>();
    entry->seconds = seconds;
    entry->action = std::move(action);
    entries_.push_back(entry);
    // An aliasing pointer: it points at the flag but shares ownership of the whole Entry, so the
    // handle can tell whether the entry still exists.
    return std::make_unique<HeldPending>(std::shared_ptr<bool>(entry, &entry->cancelled));
}

int HeldDelays::run(double seconds) {
    std::vector<std::shared_ptr<Entry>> due;
    // Takes the due entries out before any action runs, so a call scheduled by an action waits for
    // the next run(), even with the same delay. Cancelled entries are swept out whatever their
    // delay. With 5, 10 (cancelled), 5 and 20 waiting, run(5) collects both fives and leaves only
    // the 20. Delays are compared exactly, so pass the very value that was asked for.
    std::erase_if(entries_, [&](const auto& entry) {
        if (entry->cancelled || entry->seconds != seconds) return entry->cancelled;
        due.push_back(entry);
        return true;
    });
    int ran = 0;
    for (const auto& entry : due) {
        // An earlier action in this same batch may have destroyed this one's handle; such a call
        // is skipped and not counted.
        if (entry->cancelled) continue;
        entry->cancelled = true;
        // A copy: the call may destroy its own handle.
        auto action = entry->action;
        action();
        ++ran;
    }
    return ran;
}

namespace {

// Guards both list pointers, since messages can come from several threads. The pointers are shared
// by the whole process, so only one LogCapture may live at a time.
QMutex logLock;
QStringList* logLines = nullptr;
QStringList* logWarnings = nullptr;

// Does not forward to the previous handler, so messages are kept here and not printed during a
// capture.
void capture(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    QMutexLocker locker(&logLock);
    if (logLines) logLines->push_back(message);
    // Qt's own warnings; the application's categories log what happened on
    // purpose, and the offscreen platform says what it cannot do (grab the
    // keyboard, open a browser), which no window can help.
    const QLatin1String category(context.category ? context.category : "default");
    // A missing category counts as "default", which is also what a plain qWarning() carries, so
    // one of those from the application is listed as a warning too.
    const bool qt = category == QLatin1String("default") || category.startsWith(QLatin1String("qt."));
    if (logWarnings && qt && type != QtDebugMsg && type != QtInfoMsg &&
        !message.startsWith(QLatin1String("This plugin does not support")))
        logWarnings->push_back(message);
}

class MadeUpSampler final : public SamplerBackend {
public:
    MacFacts facts() const override {
        MacFacts facts;
        facts.chip = "Test Chip";
        // 8 GiB; the ull suffix matters, as 8 << 30 does not fit in an int.
        facts.memory = 8ull << 30;
        return facts;
    }
    bool hasIOReport() const override { return true; }
    bool hasSMC() const override { return false; }
    SystemReading read(SampleParts, const Privileged&) override { return SystemReading(Date::now(), 2); }
    void invalidateVolumes() override {}
    std::optional<ProcessesReading> readMinuteProcesses(double, const Privileged&) override { return std::nullopt; }
};

} // namespace

LogCapture::LogCapture() {
    QMutexLocker locker(&logLock);
    logLines = new QStringList;
    logWarnings = new QStringList;
    previous_ = qInstallMessageHandler(capture);
}

LogCapture::~LogCapture() {
    // Puts the old handler back before the lists go. A message already on its way into capture()
    // then finds null pointers and is dropped.
    qInstallMessageHandler(previous_);
    QMutexLocker locker(&logLock);
    delete logLines;
    delete logWarnings;
    logLines = nullptr;
    logWarnings = nullptr;
}

QStringList LogCapture::messages() const {
    QMutexLocker locker(&logLock);
    // Returns a copy made under the lock, so a test can walk it while more messages arrive.
    return *logLines;
}

QStringList LogCapture::warnings() const {
    QMutexLocker locker(&logLock);
    return *logWarnings;
}

SettingsRig::SettingsRig(std::shared_ptr<Keychain> otherKeychain) {
    settings = std::make_unique<SettingsStore>(folder.path() / "Tavrick.conf");
    AppSettings::registerDefaults(*settings);
    registerAlertDefaults(*settings);

    Monitor::Environment environment;
    environment.settings = settings.get();
    environment.dataFolder = folder.path() / "data";
    environment.threaded = false;
    environment.sampler = [] { return std::make_unique<MadeUpSampler>(); };
    monitor = std::make_unique<Monitor>(true, std::move(environment));
    // Blocks until preparation has finished, so a test starts with a prepared monitor.
    QCoro::waitFor(monitor->prepare());

    configuration = std::make_unique<MenuBarConfiguration>(*settings);

    HelperClient::Environment helperEnvironment;
    helperEnvironment.socketPath = (folder.path() / "helper.socket").string();
    // No helper listens: a call to it fails at its time limit, kept short.
    helperEnvironment.timeout = std::chrono::milliseconds(200);
    // A copy: QCoro moves from a named value it is given to return.
    helperEnvironment.unitFileState = [this]() -> QCoro::Task<std::optional<std::string>> {
        std::optional<std::string> state = unitState;
        co_return state;
    };
    helperEnvironment.runSetup = [this](const std::string& action) -> QCoro::Task<HelperClient::SetupResult> {
        // Recorded before either branch, so a run through setupRun is listed as well.
        setupRuns.push_back(action);
        if (setupRun) co_return co_await setupRun(action);
        // Only a success changes the unit's state: "install" gives "enabled", any other action
        // "not-found". With the initial setupResult, a refusal, unitState stays as it was. The
        // fields are read at call time, so a test can change them between clicks.
        if (setupResult.ok) unitState = action == "install" ? "enabled" : "not-found";
        co_return setupResult;
    };
    helperEnvironment.installedCopy = [this]() -> QCoro::Task<HelperService::InstalledCopy> {
        co_return installedCopy;
    };
    helperEnvironment.installedApplication = installedApplication;
    helper = std::make_unique<HelperClient>(std::move(helperEnvironment));

    RemoteSharingService::Environment sharingEnvironment;
    sharingEnvironment.settings = settings.get();
    // When a test gives its own keychain, the rig's keychain member is not handed to sharing or to
    // the watched list.
    sharingEnvironment.keychain = otherKeychain ? otherKeychain : keychain;
    sharingEnvironment.delays = delays;
    sharingEnvironment.computerName = [] { return std::string("This One"); };
    sharingEnvironment.makeServer = [](const std::string& name, const std::string& code) {
        RemoteServer::Options options;
        options.name = name;
        options.code = code;
        options.port = std::nullopt;
        options.advertises = false;
        return std::make_unique<RemoteServer>(options);
    };
    sharing = std::make_unique<RemoteSharingService>(std::move(sharingEnvironment));

    WatchedMacs::Environment watching;
    watching.settings = settings.get();
    watching.keychain = otherKeychain ? otherKeychain : keychain;
    watching.link.delays = delays;
    watching.computerName = [] { return std::string("This One"); };
    watched = std::make_unique<WatchedMacs>(std::move(watching));
    watched->start();

    // Plain pointers that own nothing: resetting one of the rig's members leaves the context
    // pointing at the old object.
    context.settings = settings.get();
    context.monitor = monitor.get();
    context.configuration = configuration.get();
    context.helper = helper.get();
    context.sharing = sharing.get();
    context.watched = watched.get();
    // Kept under the temporary folder, so switching the login item leaves the user's own autostart
    // folder alone.
    context.loginItem = LoginItem(folder.path() / "config" / "autostart" / LoginItem::fileName,
                                  QStringLiteral("/opt/Tavrick Test/bin/Tavrick"));
    context.version = QStringLiteral("1.0");
    context.build = QStringLiteral("abc1234");
    context.localHostName = [] { return std::optional<std::string>("studio.local"); };
}

SettingsRig::~SettingsRig() {
    // Runs while the other members still stand; they are then destroyed in reverse order of
    // declaration, the folder last. The check allows for a test that has reset sharing.
    if (sharing) sharing->shutdown();
}

std::unique_ptr<SettingsStore> SettingsRig::reopened() const {
    // The rig's store writes on a thread of its own, some time after a change.
    settings->flush();
    // Unlike the rig's own store, this one gets no registerDefaults() call.
    return std::make_unique<SettingsStore>(folder.path() / "Tavrick.conf");
}

std::string SettingsRig::settingsFileBytes() const {
    settings->flush();
    std::ifstream file(folder.path() / "Tavrick.conf", std::ios::binary);
    std::stringstream bytes;
    // A file that cannot be opened gives an empty string, so a test that looks for the absence of
    // some text also passes when nothing was written.
    bytes << file.rdbuf();
    return bytes.str();
}

} // namespace tavrick::test
