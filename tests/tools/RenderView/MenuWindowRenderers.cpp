// Pictures of the menu window and of each module's card, from the fixture
// machines: a busy laptop, and bad input everywhere (@hostile).

#include "Fixtures.h"
#include "MenuFixtures.h"
#include "ModuleFixtures.h"
#include "PowerSensorFixtures.h"
#include "RemoteFixtures.h"
#include "RenderRegistry.h"

#include "App/Monitor/Monitor.h"
#include "App/Settings/AppSettings.h"
#include "App/Settings/SettingsStore.h"
#include "MenuBar/MenuBarConfiguration.h"
#include "MenuWindow/MenuWindow.h"
#include "MenuWindow/ModuleCardView.h"

#include <QCoreApplication>
#include <QVBoxLayout>

#include <optional>
#include <string>

namespace tavrick::render {

namespace {

// The menu window as it opens: every module's card, or the note without
// modules, or the progress before the first reading; with `keyboardOn`, the
// keyboard on that module's card while its details show.
std::unique_ptr<QWidget> menuWindow(Monitor& monitor, bool noCards, WatchedMacs* watched = nullptr,
                                    std::optional<Module> keyboardOn = std::nullopt) {
    MenuWindow::Environment environment;
    environment.settings = &menuSettings();
    environment.watched = watched;
    // A system monitor is installed: the footer shows all four buttons.
    environment.systemMonitor = std::optional<std::filesystem::path>("/usr/share/applications/system-monitor.desktop");
    environment.screens = [] { return std::vector<ScreenArea>{{QRect(0, 0, 1920, 1080), QRect(0, 30, 1920, 1050)}}; };
    environment.panel.polls = false;
    auto window = std::make_unique<MenuWindow>(monitor, menuConfiguration(noCards), std::move(environment));
    window->open(QPoint(1500, 15));
    QCoreApplication::processEvents();
    // Drawn inside a page of its exact size: the offscreen screen is smaller
    // than the window, and a window is never sized past its screen.
    auto page = std::make_unique<QWidget>();
    const QSize size = window->size();
    MenuWindow* inside = window.release();
    inside->setParent(page.get(), Qt::Widget);
    inside->move(0, 0);
    inside->show();
    page->setFixedSize(size);
    if (keyboardOn)
        for (ModuleCardFrame* card : inside->cards())
            if (card->module() == *keyboardOn) {
                // The panel is a window of its own, not in the picture: the
                // card is marked as it is while the panel shows its details.
                card->setHighlighted(true);
                card->setFocus(Qt::ActiveWindowFocusReason);
            }
    return page;
}

// One module's card as the menu shows it, 280 wide.
std::unique_ptr<QWidget> menuCardPicture(Module module, const CardInput& input) {
    std::unique_ptr<QWidget> owner = std::make_unique<QWidget>();
    owner->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(owner.get());
    layout->setContentsMargins(10, 10, 10, 10);
    owner->setFixedWidth(300);
    auto* frame = new ModuleCardFrame(module);
    frame->setInput(input);
    layout->addWidget(frame);
    return owner;
}

std::unique_ptr<QWidget> moduleCard(Module module, bool hostile) {
    const Monitor& monitor = menuMonitor(hostile);
    CardInput input;
    input.reading = &monitor.reading();
    input.facts = &monitor.facts();
    input.history = &monitor.history();
    return menuCardPicture(module, input);
}

// The power card of a reading of its own, over the busy laptop's history.
std::unique_ptr<QWidget> powerCardOf(const std::optional<SystemReading>& reading) {
    const Monitor& monitor = menuMonitor(false);
    CardInput input;
    input.reading = &reading;
    input.facts = &monitor.facts();
    input.history = &monitor.history();
    return menuCardPicture(Module::power, input);
}

// The power card with the accessories' batteries under it, in both its
// forms: the laptop's battery, or a desktop's power and chip line.
std::unique_ptr<QWidget> powerCardWithAccessories(bool battery) {
    static std::optional<SystemReading> readings[2];
    std::optional<SystemReading>& reading = readings[battery ? 1 : 0];
    reading = menuReading(149);
    reading->accessories = machineReading(Machine::laptop).accessories;
    if (!battery) reading->battery.reset();
    return powerCardOf(reading);
}

// The power card of a virtual machine: no battery, no power figure.
std::unique_ptr<QWidget> powerCardOfVm() {
    static std::optional<SystemReading> reading;
    reading = fixtureVm();
    return powerCardOf(reading);
}

const RegisterRenderer powerVm("card-power@vm",
                               "the menu's power card of a virtual machine: no battery, no power figure",
                               [](const RenderOptions&) { return powerCardOfVm(); });
const RegisterRenderer menu("menu-window", "the menu window of a busy laptop: every card and the footer",
                            [](const RenderOptions&) { return menuWindow(menuMonitor(false), false); });
const RegisterRenderer
    menuKeyboard("menu-window@keyboard", "the menu window with the keyboard on the memory card, its details shown",
                 [](const RenderOptions&) { return menuWindow(menuMonitor(false), false, nullptr, Module::memory); });
const RegisterRenderer menuHostile("menu-window@hostile", "the menu window given NaN, infinity and absurd values",
                                   [](const RenderOptions&) { return menuWindow(menuMonitor(true), false); });
const RegisterRenderer menuEmpty("menu-window@nocards", "the menu window with every module removed from it",
                                 [](const RenderOptions&) { return menuWindow(menuMonitor(false), true); });
// Machines watched, and no module in the menu: the note alone, as without
// them.
const RegisterRenderer menuEmptyWatched("menu-window@nocards-watched",
                                        "the menu window with every module removed and two machines watched",
                                        [](const RenderOptions&) {
                                            static std::unique_ptr<fixtures::WatchedRig> rig;
                                            if (!rig) {
                                                rig = std::make_unique<fixtures::WatchedRig>(fixtureNow());
                                                rig->add("Studio", fixtures::WatchedState::connected,
                                                         fixtures::helloOf("Studio", "Tower"),
                                                         fixtures::remoteReading(fixtureNow()));
                                                rig->add("Attic", fixtures::WatchedState::offline, std::nullopt,
                                                         std::nullopt);
                                            }
                                            return menuWindow(menuMonitor(false), true, rig->list.get());
                                        });
const RegisterRenderer powerAccessories("card-power@accessories",
                                         "the menu's power card of a laptop with a keyboard, a mouse and earbuds",
                                         [](const RenderOptions&) { return powerCardWithAccessories(true); });
const RegisterRenderer powerAccessoriesDesktop(
    "card-power@desktop-accessories", "the menu's power card of a desktop with a keyboard, a mouse and earbuds",
    [](const RenderOptions&) { return powerCardWithAccessories(false); });
const RegisterRenderer menuWaiting("menu-window@waiting", "the menu window before the first reading",
                                   [](const RenderOptions&) { return menuWindow(waitingMonitor(), false); });

// Each module's card on its own ("card-cpu"), then given bad input
// ("card-cpu@hostile").
const bool cardsRegistered = [] {
    struct CardPicture {
        const char* name;
        Module module;
    };
    const CardPicture cards[] = {
        {"cpu", Module::cpu},         {"gpu", Module::gpu},         {"memory", Module::memory}, {"disk", Module::disk},
        {"network", Module::network}, {"sensors", Module::sensors}, {"power", Module::power},
    };
    for (const CardPicture& card : cards) {
        const std::string slug = std::string("card-") + card.name;
        const std::string description = std::string("the menu's ") + card.name + " card";
        const Module module = card.module;
        RegisterRenderer(slug.c_str(), (description + " of a busy laptop").c_str(),
                         [module](const RenderOptions&) { return moduleCard(module, false); });
        RegisterRenderer((slug + "@hostile").c_str(), (description + " given bad input").c_str(),
                         [module](const RenderOptions&) { return moduleCard(module, true); });
    }
    return true;
}();

} // namespace

} // namespace tavrick::render
