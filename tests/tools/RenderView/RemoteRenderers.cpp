// Pictures of the watched machines: the dashboard on a watched machine's
// Overview and Processes page, its page in each state before its first
// reading and under the banner after, and its card in the menu in every
// state; each also from a machine that sends nonsense.

#include "Fixtures.h"
#include "RemoteFixtures.h"
#include "RenderRegistry.h"

#include "App/Monitor/Monitor.h"
#include "Dashboard/DashboardModel.h"
#include "Dashboard/DashboardWindow.h"
#include "Dashboard/Remote/WatchedLookup.h"
#include "MenuWindow/RemoteMacCard.h"
#include "Models/Remote/WatchedMacLink.h"

#include <QVBoxLayout>

namespace tavrick::render {

namespace {

using fixtures::WatchedState;

// The machine this one is: its own monitor, with facts and one reading.
struct Watcher {
    // The rig makes a second clock with the same starting values. They are separate objects, so
    // moving one leaves the watched machines or this side behind.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1000.0, fixtureNow());
    std::unique_ptr<Monitor> monitor;
    std::unique_ptr<fixtures::WatchedRig> rig;
    std::unique_ptr<DashboardModel> model;

    // The rig comes before the model because the model's lookup is built on the rig's list. The
    // declaration order above matches: members are destroyed in reverse, so the model goes before
    // the list it looks into.
    Watcher() {
        Monitor::Environment environment;
        environment.clock = clock;
        monitor = std::make_unique<Monitor>(false, std::move(environment));
        MacFacts facts;
        facts.productName = "Workstation Tiny";
        monitor->setFacts(facts);
        // Gives this computer values of its own, so the local monitor is not empty beside the
        // watched ones.
        monitor->apply(fixtures::remoteReading(fixtureNow()));
        rig = std::make_unique<fixtures::WatchedRig>(fixtureNow());
        DashboardModel::Environment environmentOfModel;
        environmentOfModel.clock = clock;
        environmentOfModel.watched = watchedLookup(rig->list.get());
        model = std::make_unique<DashboardModel>(DashboardPage::overview, std::move(environmentOfModel));
    }
};

// A window over a watcher that owns everything it shows.
class WatcherWindow : public QWidget {
public:
    // Moving the unique_ptr hands over ownership and leaves the Watcher where it is in memory, so
    // links and references taken from it earlier stay valid.
    explicit WatcherWindow(std::unique_ptr<Watcher> watcher) : watcher_(std::move(watcher)) {}
    Watcher& watcher() { return *watcher_; }

private:
    std::unique_ptr<Watcher> watcher_;
};

// The hello is played in every state, while a reading goes in only if the caller passes one; that
// is what separates a page before its first reading from one with data under a banner.
std::unique_ptr<QWidget> dashboard(WatchedState state, std::optional<SystemReading> reading, DashboardPage page,
                                   bool secondMac = true) {
    auto watcher = std::make_unique<Watcher>();
    const Date now = fixtureNow();
    WatchedMacLink* shown =
        watcher->rig->add("Studio", state, fixtures::helloOf("Studio", "Workstation Max"), std::move(reading));
    // A second machine that has never been heard, so the list holds more than the one being shown.
    if (secondMac)
        watcher->rig->add("Build Box", WatchedState::offline, std::nullopt, std::nullopt);
    (void)now;
    const QUuid id = watchedID(*shown);
    // The selection is made before the window is built, so the window starts on the watched
    // machine's page and needs no later switch.
    watcher->model->setSidebarSelection(SidebarItem::watched(id, page));
    // From here on the local watcher is null, so the lines below reach the model, the monitor and
    // the list through the holder.
    auto holder = std::make_unique<WatcherWindow>(std::move(watcher));
    holder->setFixedSize(DashboardWindow::defaultWidth, DashboardWindow::defaultHeight);
    auto* column = new QVBoxLayout(holder.get());
    column->setContentsMargins(0, 0, 0, 0);
    DashboardWindow::Environment environment;
    environment.watched = holder->watcher().rig->list.get();
    auto* window = new DashboardWindow(*holder->watcher().model, *holder->watcher().monitor, std::move(environment));
    // The holder's layout takes the window as a child, so closing it must not delete it as well.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    // Plain widget flags make it an embedded child. With a window flag it would stay a window of
    // its own and be missing from a picture of the holder.
    window->setWindowFlags(Qt::Widget);
    column->addWidget(window);
    return holder;
}

std::unique_ptr<QWidget> cards(bool hostile) {
    auto watcher = std::make_unique<Watcher>();
    auto& rig = *watcher->rig;
    const Date now = fixtureNow();
    std::vector<WatchedMacLink*> macs;
    // The ordinary set has six machines, two of them connected: Studio with a reading and Mini
    // without. The hostile set has three: one sending nonsense, one whose reading has no parts,
    // and one that has never answered.
    if (hostile) {
        // The name in the list and the name in the hello are separate: here the first is plain and
        // the second carries a direction override, control characters and markup.
        macs.push_back(rig.add("Studio", WatchedState::connected,
                               fixtures::helloOf("Stu\u202Edio\u0007 \n<b>x</b>", "Work\u202Estation\tMax" + std::string(300, 'M')),
                               fixtures::hostileReading(now)));
        macs.push_back(rig.add("Empty", WatchedState::connected, fixtures::helloOf("Empty", ""), fixtures::emptyReading(now)));
        // Without a hello the long name can come only from the list's own record, which makes it a
        // test of that path.
        macs.push_back(rig.add(std::string(500, 'N'), WatchedState::offline, std::nullopt, std::nullopt));
    } else {
        macs.push_back(rig.add("Studio", WatchedState::connected, fixtures::helloOf("Studio", "Workstation Max"),
                               fixtures::remoteReading(now)));
        macs.push_back(rig.add("Mini", WatchedState::connected, fixtures::helloOf("Mini", ""), std::nullopt));
        macs.push_back(rig.add("Build Box", WatchedState::connecting, std::nullopt, std::nullopt));
        macs.push_back(rig.add("Laptop", WatchedState::refused, std::nullopt, std::nullopt));
        // The reading is 1800 seconds old, half an hour before the rig's clock, and its history
        // ends at that earlier time too, so the card has a real age to show.
        macs.push_back(rig.add("Lab", WatchedState::offlineHeard, fixtures::helloOf("Lab", "Tower"),
                               fixtures::remoteReading(now.adding(-1800))));
        macs.push_back(rig.add("Old One", WatchedState::incompatible, fixtures::helloOf("Old One", "Tower"), std::nullopt));
    }
    auto holder = std::make_unique<WatcherWindow>(std::move(watcher));
    holder->setAutoFillBackground(true);
    holder->setBackgroundRole(QPalette::Window);
    auto* column = new QVBoxLayout(holder.get());
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    // The cards follow the order in which the machines were added. Each is refreshed before it
    // enters the layout, with the flag true just for the hostile set.
    for (WatchedMacLink* mac : macs) {
        auto* card = new RemoteMacCard(*mac, holder.get());
        card->refresh(hostile);
        column->addWidget(card);
    }
    // Only the width is fixed; the height is left to the layout and follows the number and size of
    // the cards.
    holder->setFixedWidth(300);
    return holder;
}

// The reading is built inside the lambda, so registering an entry costs nothing; the 50,000
// processes of the hostile ones are made only when their lambda runs.
const RegisterRenderer remote("dashboard@remote", "the dashboard on a watched machine's Overview, connected", [](auto&) {
    return dashboard(WatchedState::connected, fixtures::remoteReading(fixtureNow()), DashboardPage::overview);
});
const RegisterRenderer remoteCPU("dashboard@remote-cpu", "a watched machine's CPU page", [](auto&) {
    return dashboard(WatchedState::connected, fixtures::remoteReading(fixtureNow()), DashboardPage::cpu);
});
const RegisterRenderer remoteNetwork("dashboard@remote-network", "a watched machine's Network page: no latency, connections or traffic by app",
                                     [](auto&) {
    return dashboard(WatchedState::connected, fixtures::remoteReading(fixtureNow()), DashboardPage::network);
});
const RegisterRenderer remoteSensors("dashboard@remote-sensors", "a watched machine's Sensors page: no Fan Boost", [](auto&) {
    return dashboard(WatchedState::connected, fixtures::remoteReading(fixtureNow()), DashboardPage::sensors);
});
// No reading is passed here or in the next two entries, so bring() loads no history either and the
// page has nothing to draw but the state.
const RegisterRenderer remoteConnecting("dashboard@remote-connecting", "a watched machine connecting, nothing heard yet",
                                        [](auto&) { return dashboard(WatchedState::connecting, std::nullopt, DashboardPage::overview); });
const RegisterRenderer remoteRefused("dashboard@remote-refused", "a watched machine that refused the code, nothing heard yet",
                                     [](auto&) { return dashboard(WatchedState::refused, std::nullopt, DashboardPage::cpu); });
const RegisterRenderer remoteOffline("dashboard@remote-offline", "a watched machine not answering, nothing heard yet",
                                     [](auto&) { return dashboard(WatchedState::offline, std::nullopt, DashboardPage::overview); });
// The same reading as in the connected entries, but the link fails after taking it, so the page
// has data to keep under the banner.
const RegisterRenderer remoteBanner("dashboard@remote-banner", "a watched machine gone silent: the banner over its last readings",
                                    [](auto&) {
    return dashboard(WatchedState::offlineHeard, fixtures::remoteReading(fixtureNow()), DashboardPage::memory);
});
const RegisterRenderer remoteHostile("dashboard@remote@hostile", "a watched machine sending NaN, 50,000 processes and bidi names",
                                     [](auto&) {
    return dashboard(WatchedState::connected, fixtures::hostileReading(fixtureNow()), DashboardPage::overview);
});
const RegisterRenderer remoteProcessesHostile("dashboard@remote-processes@hostile",
                                              "the Processes page of a watched machine sending 50,000 hostile processes",
                                              [](auto&) {
    return dashboard(WatchedState::connected, fixtures::hostileReading(fixtureNow()), DashboardPage::processes);
});
// An empty reading is still a reading, so bring() loads the day of history as well: the Sensors
// page has past CPU temperatures and no current ones.
const RegisterRenderer remoteEmpty("dashboard@remote-empty@hostile", "a watched machine whose reading has no parts",
                                   [](auto&) {
    return dashboard(WatchedState::connected, fixtures::emptyReading(fixtureNow()), DashboardPage::sensors);
});
const RegisterRenderer remoteCards("remote-card", "the menu's cards of watched machines in every state",
                                   [](auto&) { return cards(false); });
const RegisterRenderer remoteCardsHostile("remote-card@hostile", "watched machines' cards from NaN, bidi names and an empty reading",
                                          [](auto&) { return cards(true); });

} // namespace

} // namespace tavrick::render
