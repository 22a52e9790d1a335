// The tabs' view-models against a settings store in a temporary folder:
// what each control reads for a stored value, what it stores, and the
// ranges and defaults of every key it edits.

#include "SettingsRig.h"
#include "Support/Json.h"

#include "App/Alerts/AlertKind.h"
#include "App/Settings/AppSettings.h"
#include "App/Settings/SettingsStore.h"
#include "MenuBar/MenuBarConfiguration.h"
#include "Remote/RemoteWire.h"
#include "Components/Formatting/NumberFormat.h"
#include "Components/Formatting/ValueFormat.h"
#include "Settings/GeneralSettingsModel.h"
#include "Settings/MenuBarSettingsModel.h"
#include "Settings/NotificationSettingsModel.h"
#include "Settings/RemoteSettingsModel.h"

#include <QMimeData>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tavrick {
namespace {

using test::SettingsRig;

// Writes go through setInterval, which checks the number against the offered list; intervalIndex
// reads the store and looks for an exact match. The two are tested apart because a value can also
// reach the store without passing through the setter.
TEST(GeneralSettingsModel, IntervalChoicesStoreTheirSecondsAndReadOnlyExactValues) {
    SettingsRig rig;
    SettingsStore& s = *rig.settings;
    const auto choices = GeneralSettingsModel::intervalChoices();
    // An assertion rather than an expectation: with fewer than four choices the test must stop
    // before choices[3] is read.
    ASSERT_EQ(choices.size(), 4u);
    EXPECT_EQ(choices[0].title, "Second");
    EXPECT_EQ(choices[3].title, "5 seconds");
    // The registered default (2 s) is the second choice.
    EXPECT_EQ(GeneralSettingsModel::intervalIndex(s), std::optional<std::size_t>(1));
    GeneralSettingsModel::setInterval(s, 1);
    EXPECT_EQ(s.number(SettingsKeys::updateInterval), std::optional<double>(1.0));
    GeneralSettingsModel::setInterval(s, 5);
    EXPECT_EQ(s.number(SettingsKeys::updateInterval), std::optional<double>(5.0));
    // A value not offered is never stored, and a stored one shows no choice.
    GeneralSettingsModel::setInterval(s, 4);
    EXPECT_EQ(s.number(SettingsKeys::updateInterval), std::optional<double>(5.0));
    // Writing straight to the store goes round setInterval's check. 2.5 lies between offered
    // values and is not rounded to a neighbour, so the index comes back empty.
    s.setNumber(SettingsKeys::updateInterval, 2.5);
    EXPECT_EQ(GeneralSettingsModel::intervalIndex(s), std::nullopt);
}

// The days in force and the selected choice are separate answers: historyDays always needs a
// usable number, while historyIndex finds a place in the list.
TEST(GeneralSettingsModel, HistoryRetentionChoicesAndTheSizeOnDisk) {
    SettingsRig rig;
    SettingsStore& s = *rig.settings;
    const auto choices = GeneralSettingsModel::historyChoices();
    ASSERT_EQ(choices.size(), 4u);
    const std::pair<std::int64_t, const char*> expected[] = {{7, "A week"}, {30, "30 days"}, {90, "90 days"}, {365, "A year"}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(choices[i].days, expected[i].first);
        EXPECT_EQ(choices[i].title, expected[i].second);
    }
    // Nothing has been stored yet, so this is the default: 365 days, the fourth entry, at index 3.
    EXPECT_EQ(GeneralSettingsModel::historyIndex(s), std::optional<std::size_t>(3));
    struct Case {
        std::int64_t stored;
        std::int64_t days;
    };
    // Zero and negative counts fall back to 365, so a bad stored value cannot shorten the history
    // to nothing. 12 is not among the choices but is a usable count, so it comes back unchanged.
    for (const Case c : {Case{7, 7}, Case{0, 365}, Case{-3, 365}, Case{12, 12}}) {
        s.setInteger(SettingsKeys::historyDays, c.stored);
        EXPECT_EQ(GeneralSettingsModel::historyDays(s), c.days) << c.stored;
    }
    // An unknown size and a negative one both read as a dash, whereas zero is a real size and is
    // formatted as one.
    EXPECT_EQ(GeneralSettingsModel::onDiskText(std::nullopt), "–");
    EXPECT_EQ(GeneralSettingsModel::onDiskText(-1), "–");
    EXPECT_EQ(GeneralSettingsModel::onDiskText(0), formatDecimalBytes(0.0));
    // Decimal units: 36,500,000 / 1,000,000 = 36.5. Dividing by 1,048,576 would give about 34.8
    // instead.
    EXPECT_EQ(GeneralSettingsModel::onDiskText(36'500'000), "36.5 MB");
}

// helperRow works from its arguments alone, so each row of the table below is a full description
// of one situation and needs neither a settings store nor a helper.
TEST(GeneralSettingsModel, HelperRowFollowsTheStateAndNeverAsksForApproval) {
    using State = HelperService::State;
    using Copy = HelperService::InstalledCopy;
    using Action = GeneralSettingsModel::HelperRow::Action;
    // The first four fields are what goes in, the last three what the row must show. failure is
    // the message of a failed attempt and may be empty, in which case a general text takes its
    // place.
    struct Case {
        State state;
        bool energy;
        std::string failure;
        Copy copy;
        const char* text;
        const char* button;
        Action action;
    };
    // The copy changes the outcome as well as the text. An installed helper normally offers
    // Remove, but one serving another build offers to install this one. With sameBuild or
    // replaced, installing again would not help, so the text asks for a restart and the button
    // stays Remove. A failure message takes precedence over the text about another build, though
    // the button still names this build.
    const Case cases[] = {
        {State::notInstalled, false, "", Copy::thisProgram, "Not installed", "Install…", Action::install},
        {State::installed, true, "", Copy::thisProgram, "Running, sampling power", "Remove", Action::remove},
        {State::installed, false, "", Copy::thisProgram, "Installed", "Remove", Action::remove},
        {State::failed, false, "Authentication was dismissed or failed.", Copy::thisProgram,
         "Authentication was dismissed or failed.", "Install…", Action::install},
        {State::failed, false, "", Copy::thisProgram, "Installing failed", "Install…", Action::install},
        // A helper whose unit is there but not enabled only needs starting.
        {State::needsApproval, false, "", Copy::thisProgram, "Installed, not started", "Start Helper…",
         Action::install},
        // The helper serves only its installed copy.
        {State::installed, true, "", Copy::otherBuild,
         "The helper serves another Tavrick, /usr/local/bin/Tavrick, not this build.", "Install This Build…",
         Action::install},
        {State::failed, false, "Authentication was dismissed: nothing was changed.", Copy::otherBuild,
         "Authentication was dismissed: nothing was changed.", "Install This Build…", Action::install},
        {State::installed, false, "", Copy::sameBuild,
         "Installed for this build, but the helper serves only its installed copy: quit Tavrick and start "
         "/usr/local/bin/Tavrick.",
         "Remove", Action::remove},
        {State::installed, false, "", Copy::replaced,
         "Tavrick was installed again since it started: quit it and start it again to use the helper.", "Remove",
         Action::remove},
        // Not installed, the copy does not matter.
        {State::notInstalled, false, "", Copy::otherBuild, "Not installed", "Install…", Action::install},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The path is handed in and must turn up unchanged in the texts that name the installed
        // copy, so the expected strings above contain the same path.
        const auto row =
            GeneralSettingsModel::helperRow(c.state, c.energy, c.failure, c.copy, "/usr/local/bin/Tavrick");
        // The expected texts hold characters outside ASCII, such as the ellipsis, so they are
        // decoded as UTF-8 before comparing.
        EXPECT_EQ(row.state, QString::fromUtf8(c.text));
        EXPECT_EQ(row.button, QString::fromUtf8(c.button));
        EXPECT_EQ(row.action, c.action);
    }
}

// The first flag stands for energy and the second for sensors; a false flag puts that source in
// the warning. Swapping the two would still give a warning, but about the wrong source, which is
// why each single case also checks that the other word is absent.
TEST(GeneralSettingsModel, AboutWarningAndVersion) {
    EXPECT_TRUE(GeneralSettingsModel::sourcesWarning({true, true}).isEmpty());
    const QString sensors = GeneralSettingsModel::sourcesWarning({true, false});
    const QString energy = GeneralSettingsModel::sourcesWarning({false, true});
    const QString both = GeneralSettingsModel::sourcesWarning({false, false});
    EXPECT_TRUE(sensors.contains("sensors") && !sensors.contains("energy"));
    EXPECT_TRUE(energy.contains("energy") && !energy.contains("sensors"));
    // One sentence naming both, never two.
    EXPECT_TRUE(both.contains("energy") && both.contains("sensors"));
    // Counting full stops shows that the two sources share one sentence: two single warnings
    // joined together would give two.
    EXPECT_EQ(both.count(u'.'), 1);
    EXPECT_EQ(GeneralSettingsModel::versionLine("1.4", "4f2a9c1"), "Version 1.4 (4f2a9c1)");
    // Each missing part is replaced by its own question mark, so the line keeps its shape whatever
    // is known.
    EXPECT_EQ(GeneralSettingsModel::versionLine("1.4", ""), "Version 1.4 (?)");
    EXPECT_EQ(GeneralSettingsModel::versionLine("", ""), "Version ? (?)");
}

// Each kind is taken through the same steps in order: defaults first, then the switch, then the
// threshold. The defaults must be read before anything is stored for that kind.
TEST(NotificationSettingsModel, EveryKindsKeysDefaultsAndRanges) {
    SettingsRig rig;
    SettingsStore& s = *rig.settings;
    struct Case {
        AlertKind kind;
        const char* enabledKey;
        // Either all three are set or all three are empty. Empty marks a kind with just a switch,
        // whose value text is empty too.
        std::optional<double> lowest, highest, step;
        const char* defaultText;
    };
    const Case cases[] = {
        {AlertKind::appBusy, "alerts.appBusy.enabled", 50, 2400, 50, "100 %"},
        {AlertKind::appMemoryGrowth, "alerts.appMemoryGrowth.enabled", 0.5, 32, 0.5, "2 GB"},
        {AlertKind::cpuHot, "alerts.cpuHot.enabled", 60, 110, 5, "95 °C"},
        {AlertKind::memoryCritical, "alerts.memoryCritical.enabled", {}, {}, {}, ""},
        {AlertKind::thermalHeavy, "alerts.thermalHeavy.enabled", {}, {}, {}, ""},
        {AlertKind::diskLow, "alerts.diskLow.enabled", 1, 50, 1, "10 % free"},
        {AlertKind::batteryLow, "alerts.batteryLow.enabled", 5, 50, 5, "20 %"},
        {AlertKind::batteryCharged, "alerts.batteryCharged.enabled", 50, 100, 5, "100 %"},
        {AlertKind::internetLost, "alerts.internetLost.enabled", {}, {}, {}, ""},
        {AlertKind::networkChanged, "alerts.networkChanged.enabled", {}, {}, {}, ""},
        {AlertKind::publicAddressChanged, "alerts.publicAddressChanged.enabled", {}, {}, {}, ""},
        {AlertKind::remoteOffline, "alerts.remoteOffline.enabled", {}, {}, {}, ""},
        {AlertKind::weeklySummary, "alerts.weeklySummary.enabled", {}, {}, {}, ""},
    };
    const auto sections = NotificationSettingsModel::sections(s);
    // The total also guards the table: 13 rows over five sections match the 13 cases, so a new
    // kind has to be added here as well. The first two sections hold 2 + 6 = 8 rows, which leaves
    // 5 for the other three.
    ASSERT_EQ(sections.size(), 5u);
    std::size_t total = 0;
    for (const auto& section : sections) total += section.rows.size();
    EXPECT_EQ(total, 13u);
    EXPECT_EQ(sections[0].rows.size(), 2u);
    EXPECT_EQ(sections[1].rows.size(), 6u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.enabledKey);
        auto row = NotificationSettingsModel::row(s, c.kind);
        EXPECT_FALSE(row.enabled);
        EXPECT_EQ(row.valueText, QString::fromUtf8(c.defaultText));
        EXPECT_EQ(row.threshold.has_value(), c.lowest.has_value());
        NotificationSettingsModel::setEnabled(s, c.kind, true);
        // The key is spelled out in the table rather than built by the code under test, so a
        // renamed key, which would lose the stored choice, fails here.
        EXPECT_EQ(s.boolean(c.enabledKey), std::optional<bool>(true));
        // Kinds without a range stop here; the steps below dereference the optional numbers.
        if (!c.lowest) continue;
        const std::string key = thresholdKey(c.kind);
        // Beyond either end, and between two steps: stored within the range, on a step.
        NotificationSettingsModel::setThreshold(s, c.kind, *c.highest + 10 * *c.step);
        // For cpuHot the value offered is 110 + 10 * 5 = 160, and 110 is stored.
        EXPECT_EQ(s.number(key), c.highest);
        // For cpuHot this is 60 - 50 = 10, stored as 60. For appMemoryGrowth it is 0.5 - 5 = -4.5,
        // so negative input is covered too.
        NotificationSettingsModel::setThreshold(s, c.kind, *c.lowest - 10 * *c.step);
        EXPECT_EQ(s.number(key), c.lowest);
        // For cpuHot this is 60 + 1.4 * 5 = 67, which goes to the step at 65. Steps count from the
        // lowest value.
        NotificationSettingsModel::setThreshold(s, c.kind, *c.lowest + 1.4 * *c.step);
        EXPECT_DOUBLE_EQ(*s.number(key), *c.lowest + *c.step);
        // Not-a-number fails every ordinary comparison, so a plain range check could let it
        // through. It must be dropped, leaving the value stored just before.
        NotificationSettingsModel::setThreshold(s, c.kind, std::numeric_limits<double>::quiet_NaN());
        EXPECT_DOUBLE_EQ(*s.number(key), *c.lowest + *c.step);
        // A value stored elsewhere out of range shows within it.
        s.setNumber(key, 1e12);
        // The limit is applied on reading as well, because the number above went to the store
        // without passing through setThreshold.
        EXPECT_EQ(NotificationSettingsModel::row(s, c.kind).value, *c.highest);
    }
    // The locale's grouping and decimal separator.
    EXPECT_EQ(NotificationSettingsModel::thresholdText(*threshold(AlertKind::appBusy), 2400), formatNumber(2400, 0) + " %");
    // The expected text is built with formatNumber so that the test holds in any locale. The
    // half-gigabyte step needs one decimal, the whole percentages none.
    EXPECT_EQ(NotificationSettingsModel::thresholdText(*threshold(AlertKind::appMemoryGrowth), 0.5),
              formatNumber(0.5, 1) + " GB");
}

TEST(NotificationSettingsModel, WatchAgainRemovesEveryCopyAndKeepsTheListSorted) {
    SettingsRig rig;
    SettingsStore& s = *rig.settings;
    // Stored unsorted and with Beta twice, so one call has to show both effects: taking out the
    // first match alone would leave a Beta behind.
    s.setStringList(ignoredAppsKey, {"Zeta", "Beta", "Alpha", "Beta"});
    NotificationSettingsModel::watchAgain(s, "Beta");
    EXPECT_EQ(ignoredApps(s), (std::vector<std::string>{"Alpha", "Zeta"}));
    // Removing a name that is not in the list is allowed and leaves the list as it was.
    NotificationSettingsModel::watchAgain(s, "Missing");
    EXPECT_EQ(ignoredApps(s), (std::vector<std::string>{"Alpha", "Zeta"}));
}

TEST(MenuBarSettingsModel, MovesByStepAndByDrop) {
    SettingsRig rig;
    MenuBarConfiguration& configuration = *rig.configuration;
    MenuBarLayout layout = MenuBarLayout::defaultLayout();
    // The order is set outright so that the positions below are known: cpu first, gpu second,
    // memory third and power last.
    layout.order = {allModules.begin(), allModules.end()};
    configuration.setLayout(layout);
    // Asks the configuration anew on each call; a copy taken once would go on showing the order
    // from before the moves.
    const auto order = [&] { return configuration.layout().order; };
    EXPECT_FALSE(MenuBarSettingsModel::canMove(configuration.layout(), Module::cpu, -1));
    EXPECT_FALSE(MenuBarSettingsModel::canMove(configuration.layout(), Module::power, +1));
    EXPECT_TRUE(MenuBarSettingsModel::canMove(configuration.layout(), Module::gpu, +1));
    // Move Down on the second of seven makes it the third.
    MenuBarSettingsModel::move(configuration, Module::gpu, +1);
    EXPECT_EQ(order()[2], Module::gpu);
    EXPECT_EQ(order()[1], Module::memory);
    MenuBarSettingsModel::move(configuration, Module::gpu, -1);
    EXPECT_EQ(order()[1], Module::gpu);
    // Edges do nothing and store nothing new.
    const auto stored = rig.settings->data(MenuBarConfiguration::settingsKey);
    MenuBarSettingsModel::move(configuration, Module::cpu, -1);
    MenuBarSettingsModel::move(configuration, Module::power, +1);
    // Comparing the stored data, not just the order, shows that a refused move changes nothing
    // that is saved.
    EXPECT_EQ(rig.settings->data(MenuBarConfiguration::settingsKey), stored);
    // A drag of the first row dropped at the end, then back before the first.
    MenuBarSettingsModel::drop(configuration, 0, 7);
    // The target counts the gaps between rows before the dragged row is taken out. With seven
    // rows, 7 is the gap after the last, so row 0 ends at index 6, which is where the next drop
    // picks it up.
    EXPECT_EQ(order().back(), Module::cpu);
    MenuBarSettingsModel::drop(configuration, 6, 0);
    EXPECT_EQ(order().front(), Module::cpu);
    // A source row that does not exist is ignored, and so is a target past the last gap in the
    // next call. If 99 were cut down to 7 instead, cpu would move to the end and the check after
    // them would fail.
    MenuBarSettingsModel::drop(configuration, 9, 0);
    MenuBarSettingsModel::drop(configuration, 0, 99);
    EXPECT_EQ(order().front(), Module::cpu);
    // Every move is stored and reads back.
    EXPECT_EQ(MenuBarLayout::fromJson(*rig.settings->data(MenuBarConfiguration::settingsKey)), configuration.layout());
}

TEST(MenuBarSettingsModel, TemperatureGroupsAndFooter) {
    SettingsRig rig;
    SettingsStore& s = *rig.settings;
    EXPECT_EQ(MenuBarSettingsModel::offeredSensorGroups().size(), 5u);
    // With nothing stored the first group is selected. The index is a position in
    // offeredSensorGroups, so battery at 4 is the last of the five.
    EXPECT_EQ(MenuBarSettingsModel::sensorGroupIndex(s), std::optional<std::size_t>(0));
    s.setString(SettingsKeys::menuBarSensorsGroup, "battery");
    EXPECT_EQ(MenuBarSettingsModel::sensorGroupIndex(s), std::optional<std::size_t>(4));
    // "other" stays stored but is not offered; junk shows no selection either.
    s.setString(SettingsKeys::menuBarSensorsGroup, "other");
    EXPECT_EQ(MenuBarSettingsModel::sensorGroupIndex(s), std::nullopt);
    // A control character at the start makes this a value that matches no group; it must give an
    // empty index rather than fall back to the first group.
    s.setString(SettingsKeys::menuBarSensorsGroup, "\x01junk");
    EXPECT_EQ(MenuBarSettingsModel::sensorGroupIndex(s), std::nullopt);
    EXPECT_TRUE(MenuBarSettingsModel::footer(false).contains("under Bar"));
    EXPECT_TRUE(MenuBarSettingsModel::footer(true).contains("Tavrick's icon"));
}

TEST(MenuBarSettingsModel, PreviewFollowsTheBarAndIconOnly) {
    SettingsRig rig;
    SettingsStore& s = *rig.settings;
    MenuBarConfiguration& configuration = *rig.configuration;
    MenuBarLayout layout = MenuBarLayout::defaultLayout();
    layout.inBar = {Module::cpu, Module::memory};
    configuration.setLayout(layout);
    // Drawn before memory leaves the bar, since the comparison below needs one image of each
    // layout. The size comes from the layout passed in, so each call fetches the current one.
    const QImage two = MenuBarSettingsModel::preview(configuration.layout(), *rig.monitor, s, false, 1);
    configuration.setInBar(false, Module::memory);
    const QImage one = MenuBarSettingsModel::preview(configuration.layout(), *rig.monitor, s, false, 1);
    EXPECT_EQ(two.height(), 22);
    EXPECT_LT(one.width(), two.width());
    // The last module in the bar stays.
    configuration.setInBar(false, Module::cpu);
    // Taking out the only module left is refused, so the bar keeps one entry.
    EXPECT_EQ(configuration.layout().inBar.size(), 1u);
    s.setBoolean(SettingsKeys::menuBarIconOnly, true);
    const QImage icon = MenuBarSettingsModel::preview(configuration.layout(), *rig.monitor, s, true, 2);
    // Icon-only has a height of its own: 32 with a last argument of 2, not twice the 22 of the
    // modules' image.
    EXPECT_EQ(icon.height(), 32);
}

TEST(RemoteSettingsModel, AddressesAndWatchers) {
    SystemReading reading(Date{800000000}, 2);
    // The network part is optional and must exist before its interfaces can be assigned below.
    reading.network.emplace();
    InterfaceReading eth;
    eth.id = "eth0";
    eth.addresses = {"192.168.1.4"};
    InterfaceReading vpn;
    vpn.id = "tun0";
    vpn.kind = InterfaceKind::tunnel;
    // Three kinds of address on one tunnel: an ordinary IPv4 one, an IPv6 one and a link-local one
    // from 169.254. The expected texts list just the first.
    vpn.addresses = {"100.64.0.2", "fd00::2", "169.254.1.1"};
    // The list takes copies, so both interfaces have to be complete by now.
    reading.network->interfaces = {eth, vpn};
    const std::optional<std::string> local("studio.local");
    struct Case {
        std::optional<SystemReading> reading;
        std::optional<std::string> local;
        std::optional<std::uint16_t> port;
        const char* text;
    };
    // The local name comes first, then the tunnel's address. The address of eth0 is left out even
    // when there is no local name. A port is added to each entry, but not when it is missing or
    // equals RemoteWire::port; with nothing to attach it to, a port alone gives a dash.
    const Case cases[] = {
        {reading, local, std::nullopt, "studio.local, 100.64.0.2"},
        {reading, local, RemoteWire::port, "studio.local, 100.64.0.2"},
        {reading, local, 51990, "studio.local:51990, 100.64.0.2:51990"},
        {std::nullopt, local, std::nullopt, "studio.local"},
        {std::nullopt, std::nullopt, 51990, "–"},
        {reading, std::nullopt, std::nullopt, "100.64.0.2"},
    };
    for (const Case& c : cases) EXPECT_EQ(RemoteSettingsModel::addresses(c.reading, c.local, c.port), c.text);

    // Finding other computers is Avahi's work on Linux: the footers name it,
    // never another platform's service.
    for (const bool anyFound : {false, true})
        for (const bool canBrowse : {false, true}) {
            const QString footer = RemoteSettingsModel::foundFooter(anyFound, canBrowse);
            EXPECT_FALSE(footer.contains(QStringLiteral("Bonjour"))) << footer.toStdString();
            // The one combination left out is nothing found while browsing works; there the footer
            // may do without the name.
            if (anyFound || !canBrowse) {
                EXPECT_TRUE(footer.contains(QStringLiteral("Avahi"))) << footer.toStdString();
            }
        }

    EXPECT_EQ(RemoteSettingsModel::watchersText({}), "No computer");
    // Each watcher is listed in the order given, and two connections from the same address stay
    // two entries.
    EXPECT_EQ(RemoteSettingsModel::watchersText({{1, "10.0.0.2", Date{}}, {2, "10.0.0.2", Date{}}, {3, "fd00::9", Date{}}}),
              "10.0.0.2, 10.0.0.2, fd00::9");
    EXPECT_EQ(RemoteSettingsModel::codeText(std::nullopt), "–");
    // Control and direction characters never reach the screen.
    EXPECT_EQ(RemoteSettingsModel::displayName("Stu\x07" "dio\xE2\x80\xAE"), "Studio");
    // The second argument limits the length, so a 500-character name sent by another computer is
    // cut to 200.
    EXPECT_EQ(RemoteSettingsModel::displayName(std::string(500, 'a'), 200).size(), 200);
}

TEST(RemoteSettingsModel, StatesAndDots) {
    using Status = WatchedMacLink::Status;
    using Kind = Status::Kind;
    RemoteHello hello;
    // The product name from the hello is what a connected computer shows; without a hello the text
    // falls back to "Connected".
    hello.facts.productName = "Mac mini";
    struct Case {
        Status status;
        std::optional<RemoteHello> hello;
        ColorName colour;
        const char* text;
    };
    // Offline and incompatible share gray, so the text has to tell them apart. The details they
    // carry, "gone" and "v9", do not appear in the short state.
    const Case cases[] = {
        {Status::of(Kind::connecting), std::nullopt, ColorName::yellow, "Connecting…"},
        {Status::of(Kind::connected), hello, ColorName::green, "Mac mini"},
        {Status::of(Kind::connected), std::nullopt, ColorName::green, "Connected"},
        {Status::of(Kind::refused), std::nullopt, ColorName::red, "Needs its new code"},
        {Status::offline("gone"), std::nullopt, ColorName::gray, "Not answering"},
        {Status::incompatible("v9"), std::nullopt, ColorName::gray, "Another version"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RemoteSettingsModel::statusColor(c.status).name, c.colour);
        EXPECT_EQ(RemoteSettingsModel::shortState(c.status, c.hello), QString::fromUtf8(c.text));
    }
}

TEST(RemoteSettingsModel, CopiedCodeIsMarkedSecret) {
    auto data = RemoteSettingsModel::codeMimeData(std::string("7KQ2-M9XD-4RTW"));
    EXPECT_EQ(data->text(), "7KQ2-M9XD-4RTW");
    // Clipboard managers that know this hint, such as KDE's, keep the text out of their history.
    EXPECT_EQ(data->data("x-kde-passwordManagerHint"), "secret");
    auto none = RemoteSettingsModel::codeMimeData(std::nullopt);
    // Without a code there is still a text entry, just an empty one, and it carries the hint as
    // well.
    EXPECT_TRUE(none->hasText());
    EXPECT_EQ(none->text(), "");
    EXPECT_EQ(none->data("x-kde-passwordManagerHint"), "secret");
}

TEST(AddMacForm, WatchNeedsACodeAndAMachineOrAnAddress) {
    using Form = RemoteSettingsModel::AddMacForm;
    // The tag starts with a zero byte, so its length must travel with it: read as a C string it
    // would end at once and be empty.
    EXPECT_EQ(Form::byAddressTag.size(), 8u);
    EXPECT_EQ(Form::byAddressTag[0], '\0');
    struct Case {
        std::optional<std::string> choice;
        std::string address;
        std::string code;
        bool can;
    };
    const std::string tag = Form::byAddressTag;
    // Case, dashes and spaces in the code do not matter, but twelve characters must remain: "4RT"
    // at the end leaves eleven and "4RTWX" thirteen. "4RTU" has the right length and fails on its
    // last letter. The address counts when the tag is chosen, and blanks alone do not make one; a
    // machine picked by name needs none.
    const Case cases[] = {
        {"Studio", "", "7KQ2-M9XD-4RTW", true},
        {"Studio", "", "7kq2 m9xd 4rtw", true},
        {"Studio", "", "7kq2m9xd4rtw", true},
        {"Studio", "", "7KQ2-M9XD-4RT", false},
        {"Studio", "", "7KQ2-M9XD-4RTWX", false},
        {"Studio", "", "7KQ2-M9XD-4RTU", false},
        {std::nullopt, "", "7KQ2-M9XD-4RTW", false},
        {tag, " \t ", "7KQ2-M9XD-4RTW", false},
        {tag, " studio.local:4000 ", "7KQ2-M9XD-4RTW", true},
    };
    for (const Case& c : cases) {
        // A new form for each case, so nothing carries over from the one before.
        Form form;
        form.choice = c.choice;
        form.address = c.address;
        form.code = c.code;
        EXPECT_EQ(form.canWatch(), c.can) << c.code << " " << c.address;
    }
    Form typed;
    typed.choice = tag;
    typed.address = " studio.local:4000\t";
    typed.code = "7KQ2-M9XD-4RTW";
    // For a typed address the trimmed text, port included, serves as both name and address, and no
    // service is set.
    const auto record = typed.record();
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->name, "studio.local:4000");
    EXPECT_EQ(record->address, std::optional<std::string>("studio.local:4000"));
    EXPECT_FALSE(record->service.has_value());
}

TEST(AddMacForm, DefaultChoiceAndNamesArriving) {
    using Form = RemoteSettingsModel::AddMacForm;
    Form empty;
    empty.opened({});
    EXPECT_TRUE(empty.showsAddress());
    // The address field is still empty, so the first name to arrive takes over the choice. It is
    // first in the order given: sorted by name, Attic would have won.
    empty.foundChanged({"Studio", "Attic"});
    EXPECT_EQ(empty.choice, std::optional<std::string>("Studio"));
    EXPECT_FALSE(empty.showsAddress());

    Form typing;
    typing.opened({});
    // Even an unfinished address counts as typing. Names that arrive now must not switch the form
    // away from the field in use.
    typing.address = "10.";
    typing.foundChanged({"Studio"});
    EXPECT_TRUE(typing.showsAddress());

    Form earlier;
    // With names already known, opening picks the first at once and the address field is not the
    // starting point.
    earlier.opened({"Attic", "Studio"});
    EXPECT_EQ(earlier.choice, std::optional<std::string>("Attic"));
    // A chosen name stays chosen when it leaves the list.
    earlier.foundChanged({"Studio"});
    EXPECT_EQ(earlier.choice, std::optional<std::string>("Attic"));
}

} // namespace
} // namespace tavrick
