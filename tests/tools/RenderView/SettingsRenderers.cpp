// Pictures of the settings window: each tab (and the General tab's History
// and Open at Login parts) from a made-up machine, its settings in a
// temporary folder and its keyring in memory; @hostile variants store
// absurd values, 200 watched machines and 200 apps not watched, with names
// of 300 characters holding control characters.

#include "RenderRegistry.h"

#include "App/Alerts/AlertKind.h"
#include "App/Monitor/Monitor.h"
#include "App/Monitor/SamplerBackend.h"
#include "App/Settings/AppSettings.h"
#include "App/Settings/SettingsStore.h"
#include "MenuBar/MenuBarConfiguration.h"
#include "Models/HelperClient.h"
#include "Models/PkexecSetup.h"
#include "Models/Remote/DelayScheduler.h"
#include "Models/Remote/Keychain.h"
#include "Models/Remote/PairingCodes.h"
#include "Models/Remote/RemoteSharingService.h"
#include "Models/Remote/WatchedMacs.h"
#include "Settings/AboutTab.h"
#include "Settings/AddMacDialog.h"
#include "Settings/GeneralTab.h"
#include "Settings/HistorySection.h"
#include "Settings/LoginSettings.h"
#include "Settings/MenuBarTab.h"
#include "Settings/NotificationsTab.h"
#include "Settings/OtherMacsTab.h"
#include "Settings/SettingsWindow.h"
#include "Remote/RemoteBrowser.h"
#include "Remote/RemoteWire.h"

#include <QCoro/QCoroTask>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <map>
#include <memory>
#include <string>

namespace tavrick::render {

namespace {

// A keyring held in a map, so the pictures neither read nor change the one of the user who draws
// them. Items are keyed by service and account: a second save of the same pair replaces the value.
// It overrides the direct calls only; the background ones stay as the base class has them.
class MemoryKeychain final : public Keychain {
public:
    bool save(const std::string& value, const std::string& service, const std::string& account,
              const std::string&) override {
        items[{service, account}] = value;
        return true;
    }
    ReadResult read(const std::string& service, const std::string& account) override {
        const auto found = items.find({service, account});
        // An absent item has its own answer, itemNotFound, where WaitingKeychain below says
        // timedOut.
        if (found == items.end()) return {std::nullopt, itemNotFound};
        return {found->second, success};
    }
    void remove(const std::string& service, const std::string& account) override { items.erase({service, account}); }
    std::map<std::pair<std::string, std::string>, std::string> items;
};

// Retries that never come: the pictures show one moment.
class StillDelays final : public DelayScheduler {
public:
    // The callback is dropped without being run; the caller still gets a Pending to hold, not a
    // null pointer.
    std::unique_ptr<Pending> after(double, std::function<void()>) override { return std::make_unique<Pending>(); }
};

// A keyring that never answers what is asked of it in the background (an
// unlock prompt nobody answers), or refuses every save at once.
class WaitingKeychain final : public Keychain {
public:
    // With refuses set, a background save is answered with locked before saveInBackground returns;
    // without it the answer never comes. Background reads stay open in both cases.
    explicit WaitingKeychain(bool refuses = false) : refuses_(refuses) {}
    // The direct calls have to return something, so they fail at once: save with false, read with
    // timedOut. Only a background call can be left open.
    bool save(const std::string&, const std::string&, const std::string&, const std::string&) override {
        return false;
    }
    ReadResult read(const std::string&, const std::string&) override { return {std::nullopt, timedOut}; }
    void remove(const std::string&, const std::string&) override {}
    void readInBackground(const std::string&, const std::string&, bool, ReadDone done) override {
        // Stored and never called, so the request stays open for as long as this keyring lives.
        waiting_.push_back(std::move(done));
    }
    void saveInBackground(const std::string&, const std::string&, const std::string&, const std::string&,
                          SaveDone done) override {
        if (refuses_) done(locked);
        else waitingSaves_.push_back(std::move(done));
    }
    void removeInBackground(const std::string&, const std::string&) override {}

private:
    bool refuses_;
    std::vector<ReadDone> waiting_;
    std::vector<SaveDone> waitingSaves_;
};

// Answers for the machine's hardware, so a picture doesn't depend on the computer that draws it.
// Its read() fills in none of the parts; the numbers shown come from settingsReading(), which the
// fixture applies to the monitor itself.
class MadeUpSampler final : public SamplerBackend {
public:
    MacFacts facts() const override {
        MacFacts facts;
        facts.chip = "Made-up Chip";
        // 16 GiB, the total settingsReading() gives too. The ull matters: 16 << 30 doesn't fit a
        // 32-bit int.
        facts.memory = 16ull << 30;
        return facts;
    }
    bool hasIOReport() const override { return ioreport; }
    bool hasSMC() const override { return smc; }
    SystemReading read(SampleParts, const Privileged&) override { return SystemReading(Date::now(), 2); }
    void invalidateVolumes() override {}
    std::optional<ProcessesReading> readMinuteProcesses(double, const Privileged&) override { return std::nullopt; }
    bool ioreport = true;
    bool smc = true;
};

// One fixed reading with a fixed date, so each run draws the same numbers. The parts start out
// empty, hence an emplace() before the fields of each are set. Memory comes to 11 of 16 GiB, about
// 69 percent; the processor to 0.37 + 0.11 = 0.48.
SystemReading settingsReading() {
    SystemReading r(Date{813600000}, 2);
    r.cpu.emplace();
    r.cpu->user = 0.37;
    r.cpu->system = 0.11;
    r.memory.emplace();
    r.memory->total = 16ull << 30;
    r.memory->used = 11ull << 30;
    InterfaceReading eth;
    eth.id = "eth0";
    eth.isLinked = true;
    eth.isPrimary = true;
    eth.receivedPerSecond = 1'430'000;
    eth.sentPerSecond = 84'200;
    eth.addresses = {"192.168.1.20"};
    // Linked, but not primary as eth0 is, and with three kinds of address: IPv4, IPv6 and a
    // link-local one in 169.254.
    InterfaceReading vpn;
    vpn.id = "tailscale0";
    vpn.kind = InterfaceKind::tunnel;
    vpn.isLinked = true;
    vpn.addresses = {"100.101.102.103", "fd7a:115c:a1e0::1", "169.254.3.4"};
    r.network.emplace();
    r.network->interfaces = {eth, vpn};
    r.sensors.emplace();
    r.sensors->groups = {{SensorGroup::cpu, 58.6, 51, 8}};
    r.power.emplace();
    r.power->system = 14.8;
    return r;
}

// A name from outside at its worst: long, with control and direction characters.
std::string hostileMacName(int i) {
    // The number comes before the filler, so names for different i still differ after the cut to
    // 300.
    std::string name = "Studio\x07 \xE2\x80\xAE" + std::to_string(i) + "\t\n";
    while (name.size() < 300) name += "Mac mini of the long hallway ";
    // The size counts bytes, and the loop overshoots it. For i = 9 the start is 14 bytes, ten
    // fillers of 29 make 304, and the last 4 are cut off.
    name.resize(300);
    // Cut on a character boundary: the filler is ASCII.
    return name;
}

// Everything the settings window edits, kept for the run of the program.
struct Fixture {
    QTemporaryDir folder;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<Monitor> monitor;
    std::unique_ptr<MenuBarConfiguration> configuration;
    std::unique_ptr<HelperClient> helper;
    // Shared, because the sharing service and the watched machines each take this pointer in their
    // environments and so look into the same keyring.
    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
    std::unique_ptr<RemoteSharingService> sharing;
    std::unique_ptr<WatchedMacs> watched;
    // Points to the objects above without owning them, so a copy of the context still refers to
    // this fixture.
    SettingsContext context;
};

// Built on the first call and kept from then on; the argument of that call picks the plain or the
// hostile machine for the rest of the process. The order of the steps matters: the settings store
// comes first because the monitor, the sharing service and the watched machines are given pointers
// to it, and the context is filled in last, from finished objects.
Fixture& settingsFixture(bool hostile) {
    static Fixture* made = [hostile] {
        auto* f = new Fixture;
        const std::filesystem::path root = f->folder.path().toStdString();
        f->settings = std::make_unique<SettingsStore>(root / "Tavrick.conf");
        // Registered before the monitor and the pages read the store, so a setting the fixture
        // leaves alone has its default.
        AppSettings::registerDefaults(*f->settings);
        registerAlertDefaults(*f->settings);
        SettingsStore& s = *f->settings;

        Monitor::Environment environment;
        environment.settings = f->settings.get();
        environment.dataFolder = root / "data";
        environment.threaded = false;
        // Both flags belong to MadeUpSampler, so they are set before the pointer turns into one to
        // SamplerBackend. The hostile machine has neither IOReport nor SMC.
        environment.sampler = [hostile] {
            auto sampler = std::make_unique<MadeUpSampler>();
            sampler->ioreport = !hostile;
            sampler->smc = !hostile;
            return sampler;
        };
        f->monitor = std::make_unique<Monitor>(true, std::move(environment));
        // Runs the event loop until prepare() has ended, so the reading below goes to a monitor
        // that is ready for it.
        QCoro::waitFor(f->monitor->prepare());
        f->monitor->apply(settingsReading());

        f->configuration = std::make_unique<MenuBarConfiguration>(s);
        HelperClient::Environment helper;
        // Nothing here creates this socket, and the folder is a fresh one, so a helper installed
        // on the drawing computer isn't reached.
        helper.socketPath = (root / "helper.socket").string();
        // This and runSetup answer in place of the system: the unit has no state, and each setup
        // fails with a fixed reason. Drawing a picture therefore starts no setup and asks for no
        // password.
        helper.unitFileState = []() -> QCoro::Task<std::optional<std::string>> { co_return std::nullopt; };
        helper.runSetup = [](const std::string&) -> QCoro::Task<HelperClient::SetupResult> {
            co_return HelperClient::SetupResult{false, "Authentication was dismissed or failed."};
        };
        f->helper = std::make_unique<HelperClient>(std::move(helper));

        s.setBoolean("remote.sharing", true);
        // Saved before readCode() below looks for it, under the account that stands for this
        // machine.
        PairingCodes::savePairingCode(*f->keychain, "7KQ2-M9XD-4RTW", PairingCodes::thisMachineAccount);
        RemoteSharingService::Environment sharing;
        sharing.settings = f->settings.get();
        sharing.keychain = f->keychain;
        sharing.delays = std::make_shared<StillDelays>();
        sharing.computerName = [] { return std::string("This One"); };
        f->sharing = std::make_unique<RemoteSharingService>(std::move(sharing));
        f->sharing->readCode();
        // The server's state is handed in instead of being waited for. The hostile machine reports
        // a fixed port of its own in place of RemoteWire::port.
        RemoteServer::State ready;
        ready.kind = RemoteServer::State::Kind::ready;
        ready.port = hostile ? 51990 : RemoteWire::port;
        f->sharing->handleState(ready);
        std::vector<RemoteServer::Watcher> watchers{{1, "192.168.1.31", Date{813599000}},
                                                    {2, "100.64.0.9", Date{813599500}}};
        if (hostile) {
            // Comes after the ready state, so the failure reaches a service that was already
            // running, as it would when sharing breaks down later on.
            RemoteServer::State failed;
            failed.kind = RemoteServer::State::Kind::failed;
            failed.message = "The keyring didn't give Tavrick this computer's pairing code.";
            f->sharing->handleState(failed);
            // Adds 37 watchers, numbers 3 to 39, to the two above. The number is the eighth group
            // of the address, so none of these is in a shortened form.
            for (int i = 3; i < 40; ++i) watchers.push_back({i, "fd7a:115c:a1e0:ab12:4843:cd96:6258:" + std::to_string(i), Date{813599600}});
        }
        f->sharing->updateWatchers(watchers);

        std::vector<WatchedMac> records;
        // The plain count must not exceed the entries of names below, which is indexed by i. The
        // hostile machines never look into it.
        const int count = hostile ? 200 : 4;
        const char* names[] = {"Studio", "Kitchen iMac", "100.64.0.7", "Office Mac mini"};
        for (int i = 0; i < count; ++i) {
            WatchedMac record;
            record.id = WatchedMac::newID();
            record.name = hostile ? hostileMacName(i) : names[i];
            // The same string as the name. The lists given to browserChanged() further down repeat
            // some of these strings, so two of the plain machines and three of the hostile ones
            // also turn up as found on the network.
            record.service = record.name;
            records.push_back(record);
        }
        // Stored in its saved form before WatchedMacs is made, so the list comes out of the
        // settings as it does after a restart.
        s.setData(WatchedMacs::settingsKey, WatchedMac::encodeList(records));
        WatchedMacs::Environment watching;
        watching.settings = f->settings.get();
        watching.keychain = f->keychain;
        watching.link.delays = std::make_shared<StillDelays>();
        watching.computerName = [] { return std::string("This One"); };
        f->watched = std::make_unique<WatchedMacs>(std::move(watching));
        f->watched->start();
        int i = 0;
        for (const auto& mac : f->watched->watched()) {
            RemoteClient::State state;
            // Deals out four states by position: the four plain machines get one each, the 200
            // hostile ones 50 of each. The count goes up in the switch's own condition, so the
            // continue below can't hold it back.
            switch (i++ % 4) {
            case 0: state.kind = RemoteClient::State::Kind::connected; break;
            case 1: state.kind = RemoteClient::State::Kind::connecting; break;
            case 2: continue; // stays offline: no code in the keyring
            default: state.kind = RemoteClient::State::Kind::refused; break;
            }
            mac->handleState(state);
        }
        f->watched->browserChanged(
            hostile ? std::vector<std::string>{hostileMacName(1), hostileMacName(2), hostileMacName(3)}
                    : std::vector<std::string>{"Kitchen iMac", "Studio"});

        if (hostile) {
            // The absurd values go in only now, after the monitor, the sharing service and the
            // watched machines were made, so those are built over the defaults. The pages are made
            // later and have to draw whatever their controls make of an interval of 1e300 or of -3
            // days of history.
            s.setNumber(SettingsKeys::updateInterval, 1e300);
            s.setString(SettingsKeys::appearance, "\x1b[31mred");
            s.setInteger(SettingsKeys::historyDays, -3);
            s.setString(SettingsKeys::menuBarSensorsGroup, "other");
            s.setBoolean(SettingsKeys::menuBarMonochrome, true);
            s.setNumber(thresholdKey(AlertKind::appBusy), 1e9);
            s.setNumber(thresholdKey(AlertKind::appMemoryGrowth), -4);
            s.setBoolean(enabledKey(AlertKind::appBusy), true);
            std::vector<std::string> apps;
            // The names made for machines serve for apps too, so each of the 200 entries is 300
            // bytes long and holds control characters.
            for (int n = 0; n < 200; ++n) apps.push_back(hostileMacName(n));
            setIgnoredApps(s, apps);
        } else {
            s.setBoolean(enabledKey(AlertKind::cpuHot), true);
            s.setBoolean(enabledKey(AlertKind::diskLow), true);
            s.setBoolean(enabledKey(AlertKind::internetLost), true);
            setIgnoredApps(s, {"Backup Helper", "Web Browser"});
        }

        // Plain pointers: the fixture keeps owning the objects, and since it is never deleted they
        // stay valid for each page that gets the context.
        f->context.settings = f->settings.get();
        f->context.monitor = f->monitor.get();
        f->context.configuration = f->configuration.get();
        f->context.helper = f->helper.get();
        f->context.sharing = f->sharing.get();
        f->context.watched = f->watched.get();
        // The autostart entry lies in the temporary folder, so switching it on doesn't change what
        // starts at the login of whoever draws. The plain machine has it on; the hostile one
        // leaves it off.
        f->context.loginItem = LoginItem(root / "autostart" / LoginItem::fileName, QStringLiteral("/usr/bin/Tavrick"));
        if (!hostile) f->context.loginItem.setEnabled(true);
        // The hostile pair covers both ends at once: a version of 300 digits beside an empty
        // build.
        f->context.version = hostile ? QString(300, u'9') : QStringLiteral("1.4");
        f->context.build = hostile ? QString() : QStringLiteral("4f2a9c1");
        // The same fixed name for both machines, so the drawing computer's own name stays out of
        // the pictures.
        f->context.localHostName = [] { return std::optional<std::string>("studio.local"); };
        return f;
    }();
    return *made;
}

// A page at the window's width, its background the window's.
std::unique_ptr<QWidget> framed(QWidget* content, int height = 0) {
    auto frame = std::make_unique<QWidget>();
    frame->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(frame.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // Makes the frame the parent of content, which is why callers can pass a widget straight from
    // new: it is deleted with the frame.
    layout->addWidget(content);
    // Fixed before the passes below, so adjustSize() can change only the height.
    frame->setFixedWidth(SettingsWindow::windowWidth);
    if (height > 0) frame->setFixedHeight(height);
    // Wrapped texts learn their height from their width: a few passes of
    // layout settle it before the picture is taken.
    frame->setAttribute(Qt::WA_DontShowOnScreen);
    // Showing is what gets the widget polished and laid out. The attribute has to be set before
    // it, or a window would appear on the screen.
    frame->show();
    for (int pass = 0; pass < 4; ++pass) {
        // Carries out the layout requests the last pass posted, so adjustSize() works from the new
        // size hint and not from the old one.
        QApplication::processEvents();
        frame->adjustSize();
    }
    return frame;
}

// The whole window instead of a single page. The model is static so that it outlives the window
// returned, and each call sets the tab before the window is built, so the window opens on it.
std::unique_ptr<QWidget> settingsWindow(bool bad, SettingsModel::Tab tab) {
    static SettingsModel model;
    model.setTab(tab);
    auto made = std::make_unique<SettingsWindow>(settingsFixture(bad).context, model);
    // Keeps the picture at this height even where a tab holds 200 rows.
    made->setFixedHeight(720);
    return made;
}

// Registers make twice: under name, called with false, and under name@hostile, called with true,
// so "settings@about" also gives "settings@about@hostile". Nothing is built here; make runs when a
// picture is asked for. Each lambda has a type of its own, so each call below gets its own
// instance of this template and its own kept.
template <typename Make>
void both(const char* name, const char* description, Make make) {
    static std::vector<std::unique_ptr<RegisterRenderer>> kept;
    kept.push_back(std::make_unique<RegisterRenderer>(name, description, [make](const RenderOptions&) { return make(false); }));
    // May end with this call, because the registry copies the name into a QString.
    const std::string bad = std::string(name) + "@hostile";
    kept.push_back(std::make_unique<RegisterRenderer>(
        bad.c_str(), description, [make](const RenderOptions&) { return make(true); }));
}

// The bool is there only so that its initialiser runs at program start and registers the pictures.
// No QApplication exists at that point, so widgets and fixtures may be made only inside the
// renderers, never directly in this body.
const bool settingsRegistered = [] {
    both("settings@general", "Settings: the General tab",
         [](bool bad) { return framed(new GeneralTab(settingsFixture(bad).context)); });
    both("settings@general-waiting", "Settings: the General tab while neither bus has answered yet", [](bool bad) {
        auto* tab = new GeneralTab(settingsFixture(bad).context);
        // Set before framed(), so its layout passes measure the page with the waiting texts
        // already in place.
        tab->showWaiting(true, true);
        return framed(tab);
    });
    both("settings@history", "Settings: the History section, measured", [](bool bad) {
        auto* section =
            new HistorySection(*settingsFixture(bad).context.settings, settingsFixture(bad).context.monitor);
        auto page = framed(section);
        // framed() sets its margins to zero, so these can only be given afterwards.
        page->layout()->setContentsMargins(20, 20, 20, 20);
        section->show();
        // Its size on disk, measured in the background.
        for (int round = 0; round < 10000 && section->jobsRunning() > 0; ++round) {
            // Lets the end of a background job reach the section, which is what brings
            // jobsRunning() down.
            QApplication::processEvents();
            // Leaves the processor to the jobs. With 10000 rounds of at least a millisecond, a job
            // that doesn't end holds the picture up for some ten seconds; then it is drawn as it
            // stands.
            QThread::msleep(1);
        }
        return page;
    });
    both("settings@login", "Settings: Open at Login and the helper", [](bool bad) {
        auto* column = new QWidget;
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(20, 20, 20, 20);
        layout->setSpacing(18);
        auto* first = new FormSection;
        first->addRow(new LoginToggle(settingsFixture(bad).context.loginItem));
        layout->addWidget(first);
        HelperClient* helper = settingsFixture(bad).context.helper;
        // The hostile picture shows a refused installation's reason.
        if (bad) QCoro::waitFor(helper->install());
        // Made after install() has ended, so the hostile section opens with the failure already
        // known to the helper.
        layout->addWidget(new HelperSection(helper));
        return framed(column);
    });
    // The helper's row in the states a user meets after a build, a rebuild
    // and an install, each after the row's own refresh.
    struct HelperPicture {
        const char* name;
        const char* description;
        // What the made-up unitFileState answers; copy below is the answer of installedCopy.
        // Together they set the state the row shows.
        const char* unit;
        HelperService::InstalledCopy copy;
        // Install… pressed first, on a machine without pkexec.
        bool pressInstall;
    };
    // Static because the renderers keep references to these entries and run long after this
    // initialiser has returned.
    static const HelperPicture helperPictures[] = {
        {"settings@helper-installed", "Settings: the helper installed and serving this Tavrick", "enabled",
         HelperService::InstalledCopy::thisProgram, false},
        {"settings@helper-other-build", "Settings: the helper serving another build than this one", "enabled",
         HelperService::InstalledCopy::otherBuild, false},
        {"settings@helper-same-build", "Settings: the helper installed from this build, which runs from its folder",
         "enabled", HelperService::InstalledCopy::sameBuild, false},
        {"settings@helper-replaced", "Settings: the helper serving a copy installed since this one started", "enabled",
         HelperService::InstalledCopy::replaced, false},
        {"settings@helper-no-pkexec", "Settings: Install… pressed on a machine without pkexec", "not-found",
         HelperService::InstalledCopy::thisProgram, true},
    };
    for (const HelperPicture& picture : helperPictures) {
        static std::vector<std::unique_ptr<RegisterRenderer>> kept;
        kept.push_back(
            std::make_unique<RegisterRenderer>(picture.name, picture.description, [&picture](const RenderOptions&) {
                HelperClient::Environment environment;
                // No socket exists at this path, so a helper running on the drawing computer can't
                // change the row.
                environment.socketPath = "/nonexistent/helper.socket";
                const std::string unit = picture.unit;
                // The captured unit lives in the lambda and not in the coroutine's frame, so the
                // lambda has to outlive each task it starts. It goes to the helper with the
                // environment, and the helper is never deleted.
                environment.unitFileState = [unit]() -> QCoro::Task<std::optional<std::string>> {
                    // A copy: QCoro moves from a named value it is given to return.
                    std::optional<std::string> state = unit;
                    co_return state;
                };
                // Fails with the application's own text for a missing pkexec, whether or not the
                // drawing computer has one.
                environment.runSetup = [](const std::string& action) -> QCoro::Task<HelperClient::SetupResult> {
                    co_return HelperClient::SetupResult{false, PkexecSetup::missingText(action, "/usr/bin/pkexec")};
                };
                const auto copy = picture.copy;
                environment.installedCopy = [copy]() -> QCoro::Task<HelperService::InstalledCopy> { co_return copy; };
                environment.installedApplication = "/usr/local/bin/Tavrick";
                // Kept for the run of the program, as the application's is.
                auto* helper = new HelperClient(std::move(environment));
                // Waits for the refresh to end, so the section below starts from this picture's
                // unit and copy and not from an unknown state.
                QCoro::waitFor(helper->refresh());
                auto* column = new QWidget;
                auto* layout = new QVBoxLayout(column);
                layout->setContentsMargins(20, 20, 20, 20);
                auto* section = new HelperSection(helper);
                layout->addWidget(section);
                auto frame = framed(column);
                if (picture.pressInstall) {
                    // Pressed once the row is on screen, as a user does.
                    section->button()->click();
                    // The click only starts the installation; the button being enabled again is
                    // taken as the sign that it has ended. The limit on the rounds keeps a button
                    // that stays disabled from blocking the picture for good.
                    for (int round = 0; round < 10000 && !section->button()->isEnabled(); ++round)
                        QApplication::processEvents();
                    // The reason that has now appeared can change the height of the row, and the
                    // passes in framed() are over by then, so they are repeated here.
                    for (int pass = 0; pass < 4; ++pass) {
                        QApplication::processEvents();
                        frame->adjustSize();
                    }
                }
                return frame;
            }));
    }
    static const RegisterRenderer keyboard(
        "settings@window-keyboard", "Settings: the window as it opens, the keyboard on the General tab",
        [](const RenderOptions&) {
            auto made = settingsWindow(false, SettingsModel::Tab::general);
            // Only leaves a note on the widget; the focus itself isn't moved here.
            made->setProperty("renderKeyboardFocus", QStringLiteral("settingsTabBar"));
            return made;
        });
    both("settings@about", "Settings: the About tab",
         [](bool bad) { return framed(new AboutTab(settingsFixture(bad).context)); });
    both("settings@menu-bar", "Settings: the Menu Bar tab with its preview",
         [](bool bad) { return framed(new MenuBarTab(settingsFixture(bad).context)); });
    both("settings@notifications", "Settings: the Notifications tab", [](bool bad) {
        // With 200 ignored apps the page is drawn inside the window, at its fixed height, instead
        // of being framed at its full length.
        if (bad) return settingsWindow(bad, SettingsModel::Tab::notifications);
        return framed(new NotificationsTab(settingsFixture(bad).context));
    });
    both("settings@other-macs", "Settings: the Other Computers tab", [](bool bad) {
        // As for the notifications: the 200 watched machines are shown in a window of fixed
        // height.
        if (bad) return settingsWindow(bad, SettingsModel::Tab::otherMacs);
        return framed(new OtherMacsTab(settingsFixture(bad).context));
    });
    static const RegisterRenderer otherMacsWaiting(
        "settings@other-macs-waiting", "Settings: the Other Computers tab while the keyring is asked for the code",
        [](const RenderOptions&) {
            // Sharing over a keyring that has not answered yet.
            static RemoteSharingService* sharing = [] {
                RemoteSharingService::Environment environment;
                // The fixture's settings, in which remote.sharing is switched on; only the keyring
                // and the service are separate.
                environment.settings = settingsFixture(false).settings.get();
                environment.keychain = std::make_shared<WaitingKeychain>();
                environment.delays = std::make_shared<StillDelays>();
                auto* made = new RemoteSharingService(std::move(environment));
                // Starts a read that WaitingKeychain never answers, so the service goes on waiting
                // for its code for the rest of the run.
                made->readCode();
                return made;
            }();
            // A copy, so putting in the waiting service leaves the fixture's context as it was for
            // the other pictures.
            SettingsContext context = settingsFixture(false).context;
            context.sharing = sharing;
            return framed(new OtherMacsTab(context));
        });
    // One dialog in two outcomes of the same save: false leaves it open and gives
    // settings@add-mac-saving, true has it answered with locked and gives
    // settings@add-mac-refused.
    for (const bool refused : {false, true}) {
        static std::vector<std::unique_ptr<RegisterRenderer>> kept;
        kept.push_back(std::make_unique<RegisterRenderer>(
            refused ? "settings@add-mac-refused" : "settings@add-mac-saving",
            refused ? "Settings: Add a Computer after the keyring refused the code"
                    : "Settings: Add a Computer while the keyring stores the code",
            [refused](const RenderOptions&) -> std::unique_ptr<QWidget> {
                WatchedMacs::Environment environment;
                environment.keychain = std::make_shared<WaitingKeychain>(refused);
                environment.link.delays = std::make_shared<StillDelays>();
                environment.computerName = [] { return std::string("This One"); };
                auto* watched = new WatchedMacs(std::move(environment));
                // Handed in before the dialog is made, so it has machines to offer as soon as it
                // opens.
                watched->browserChanged({"Kitchen iMac", "Studio"});
                auto dialog = std::make_unique<AddMacDialog>(watched);
                // The dialog gets a bare pointer, so it is also made the parent: both go together,
                // and the children are deleted only after the dialog's own destructor has run.
                watched->setParent(dialog.get());
                dialog->code()->setText(QStringLiteral("7KQ2-M9XD-4RTW"));
                // The code has to be in its field by now, since this is what sends it to the
                // keyring.
                dialog->watch();
                return dialog;
            }));
    }
    static const RegisterRenderer addMacWithoutAvahi(
        "settings@add-mac-no-avahi", "Settings: Add a Computer where the Avahi service isn't running",
        [](const RenderOptions&) -> std::unique_ptr<QWidget> {
            // The browser says it can't browse once the sheet has started it
            // and is on screen, as the daemon's answer comes.
            struct NoDaemon : RemoteBrowser {
                void start() override {
                    // Fires when the event loop runs next, after start() has returned. With this
                    // as the context object, the call is dropped if the browser is deleted first.
                    // The signal is the base class's, so the struct needs no Q_OBJECT, which a
                    // local class can't have.
                    QTimer::singleShot(0, this, [this] { emit browsingChanged(false); });
                }
                void stop() override {}
            };
            WatchedMacs::Environment environment;
            environment.keychain = std::make_shared<WaitingKeychain>();
            environment.link.delays = std::make_shared<StillDelays>();
            environment.computerName = [] { return std::string("This One"); };
            environment.makeBrowser = [] { return std::make_unique<NoDaemon>(); };
            auto* watched = new WatchedMacs(std::move(environment));
            auto dialog = std::make_unique<AddMacDialog>(watched);
            watched->setParent(dialog.get());
            return dialog;
        });
    static const RegisterRenderer addMacWaitingForTheSystemBus(
        "settings@add-mac-waiting-for-bus", "Settings: Add a Computer while the system bus hasn't answered",
        [](const RenderOptions&) -> std::unique_ptr<QWidget> {
            struct NoBus : RemoteBrowser {
                void start() override {
                    QTimer::singleShot(0, this, [this] { emit browsingChanged(false); });
                }
                void stop() override {}
            };
            WatchedMacs::Environment environment;
            environment.keychain = std::make_shared<WaitingKeychain>();
            environment.link.delays = std::make_shared<StillDelays>();
            environment.computerName = [] { return std::string("This One"); };
            environment.makeBrowser = [] { return std::make_unique<NoBus>(); };
            // The one answer that sets this picture apart from settings@add-mac-no-avahi: the
            // browser reports browsingChanged(false) in both.
            environment.systemBusAnswered = [] { return false; };
            auto* watched = new WatchedMacs(std::move(environment));
            auto dialog = std::make_unique<AddMacDialog>(watched);
            watched->setParent(dialog.get());
            return dialog;
        });
    both("settings@add-mac", "Settings: the Add a Computer dialog", [](bool bad) {
        // These watched machines belong to the fixture, so here they must not become a child of
        // the dialog, which would delete them with it.
        auto dialog = std::make_unique<AddMacDialog>(settingsFixture(bad).context.watched);
        // The hostile spelling is the same code in lower case with spaces for hyphens, as someone
        // might type it.
        dialog->code()->setText(bad ? QStringLiteral("7kq2 m9xd 4rtw") : QStringLiteral("7KQ2-M9XD-4RTW"));
        if (bad) {
            // Switches the form to an address first, then fills that field with a name of 300
            // bytes that is no address at all.
            dialog->choose(RemoteSettingsModel::AddMacForm::byAddressTag);
            dialog->address()->setText(QString::fromStdString(hostileMacName(9)));
        }
        return std::unique_ptr<QWidget>(std::move(dialog));
    });
    return true;
}();

} // namespace

} // namespace tavrick::render
