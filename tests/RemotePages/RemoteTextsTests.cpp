// The words, colours and rings every view of a watched machine shows, the
// sidebar's rows of watched machines, and the new-code sheet's checks.

#include "Components/Formatting/DateText.h"
#include "Dashboard/Remote/RemoteCodeSheet.h"
#include "Dashboard/Remote/RemoteMacSidebarRows.h"
#include "Dashboard/Remote/RemoteMacTexts.h"
#include "MenuWindow/RemoteMacCard.h"
#include "Settings/RemoteSettingsModel.h"

#include "tools/RenderView/RemoteFixtures.h"
#include "EventLoopWait.h"
#include "TestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tavrick {
namespace {

using Status = WatchedMacLink::Status;
using Kind = Status::Kind;
using Action = RemoteMac::PlaceholderAction;

using tavrick::test::nan;

// Swaps only the product name in the fixture's hello. A nullopt product is therefore a hello that
// names none, which the tables below keep apart from having no hello at all.
RemoteHello helloWith(std::optional<std::string> product) {
    RemoteHello hello = fixtures::helloOf("Studio", "");
    hello.facts.productName = std::move(product);
    return hello;
}

// Runs one table through the long text, the short text, the colour and both retry questions, so a
// change to one of them that leaves the others behind shows up against the same status.
TEST(RemoteMacTexts, EachStateHasItsLongAndShortTextColourAndAction) {
    struct Case {
        const char* what;
        Status status;
        bool heard;
        // Matters for the connected state: without a reading the long text says it is waiting for
        // the first one, with a reading it is plain "Connected".
        bool hasReading;
        std::optional<RemoteHello> hello;
        // The trailing underscore is needed because long and short are C++ keywords.
        const char* long_;
        const char* short_;
        ColorName colour;
        Action action;
        // Kept apart from action because the two can differ: a refused machine's placeholder asks
        // for a new code, while its banner still offers a retry. Connecting is the one row where
        // the banner offers none.
        bool bannerRetry;
    };
    const Case cases[] = {
        {"offline, never heard", Status::offline("It didn't answer."), false, false, std::nullopt,
         "Not answering: It didn't answer.", "Not answering", ColorName::gray, Action::tryAgain, true},
        {"incompatible", Status::incompatible("It runs Tavrick 3.0: update both computers to the same version."), false,
         false, std::nullopt, "It runs Tavrick 3.0: update both computers to the same version.", "Another version",
         ColorName::gray, Action::tryAgain, true},
        {"connecting", Status::of(Kind::connecting), false, false, std::nullopt, "Connecting…", "Connecting…",
         ColorName::yellow, Action::none, false},
        {"connected, nothing yet", Status::of(Kind::connected), false, false, std::nullopt,
         "Connected, waiting for its first reading…", "Connected", ColorName::green, Action::tryAgain, true},
        {"connected, product named", Status::of(Kind::connected), false, true, helloWith("Mac mini"), "Connected",
         "Mac mini", ColorName::green, Action::tryAgain, true},
        {"connected, hello names no product", Status::of(Kind::connected), false, true, helloWith(std::nullopt),
         "Connected", "Connected", ColorName::green, Action::tryAgain, true},
        {"connected, product only blanks and controls", Status::of(Kind::connected), false, true,
         helloWith(" \u202E\a "), "Connected", "Connected", ColorName::green, Action::tryAgain, true},
        {"connected, product with a direction override", Status::of(Kind::connected), false, true,
         helloWith("Work\u202Estation\nMax"), "Connected", "Workstation Max", ColorName::green, Action::tryAgain,
         true},
        {"refused", Status::of(Kind::refused), false, false, std::nullopt,
         "It did not take the code: it may have a new one.", "Needs its new code", ColorName::red, Action::newCode,
         true},
        // The short text never looks at the reading or the product when not connected.
        {"offline with a hello", Status::offline("It closed the connection."), false, true, helloWith("Mac mini"),
         "Not answering: It closed the connection.", "Not answering", ColorName::gray, Action::tryAgain, true},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message; without it the shared EXPECT lines below would not
        // tell which status failed.
        SCOPED_TRACE(c.what);
        const std::optional<Date> heard = c.heard ? std::optional<Date>(Date::fromUnix(1765000000)) : std::nullopt;
        // The expected texts hold characters outside ASCII, such as the ellipsis, so they have to
        // be decoded as UTF-8 before comparing.
        EXPECT_EQ(RemoteMac::stateText(c.status, heard, c.hasReading), QString::fromUtf8(c.long_));
        EXPECT_EQ(RemoteMac::shortState(c.status, c.hello), QString::fromUtf8(c.short_));
        EXPECT_EQ(RemoteMac::statusColor(c.status).name, c.colour);
        EXPECT_EQ(RemoteMac::placeholderAction(c.status), c.action);
        EXPECT_EQ(RemoteMac::bannerOffersRetry(c.status), c.bannerRetry);
        // The settings' list says the same.
        EXPECT_EQ(RemoteSettingsModel::shortState(c.status, c.hello), RemoteMac::shortState(c.status, c.hello));
        // Checked against the table's colour, so the settings' list and the dashboard are each
        // held to the same expected value.
        EXPECT_EQ(RemoteSettingsModel::statusColor(c.status).name, c.colour);
    }
}

TEST(RemoteMacTexts, AMachineHeardFromSaysWhenAndAReasonFromOutsideStaysOneLine) {
    const Date heard = Date::fromUnix(1765000000);
    // The expected time goes through formatShortTime as well, so the test does not depend on how
    // the machine running it writes a clock time.
    EXPECT_EQ(RemoteMac::stateText(Status::offline("It didn't answer."), heard, true),
              QStringLiteral("Not answering: It didn't answer. Last heard at %1.").arg(formatShortTime(heard)));
    // A date that is no date is as good as none.
    EXPECT_EQ(RemoteMac::stateText(Status::offline("It didn't answer."), Date{nan}, true),
              QStringLiteral("Not answering: It didn't answer."));
    // The reason may come from another machine, so it is flattened: the line break becomes a
    // blank, while the direction override and the bell disappear, leaving "It runs Tavrick 9".
    const QString odd = RemoteMac::stateText(Status::incompatible("It runs\nTavrick \u202E9\a"), std::nullopt, false);
    EXPECT_EQ(odd, QStringLiteral("It runs Tavrick 9"));
    // The limit counts the ellipsis too: 500 letters cut to 200 come out as exactly 200
    // characters, the last of them the ellipsis.
    EXPECT_EQ(RemoteMac::oneLine(std::string(500, 'N'), 200).size(), 200);
    EXPECT_TRUE(RemoteMac::oneLine(std::string(500, 'N'), 200).endsWith(u'…'));
}

TEST(RemoteMacSidebarRows, AGroupPerMachineUnfoldedIntoItsPagesOnlyWhenExpanded) {
    // With no watched machines the header goes as well, so the sidebar shows no empty group.
    EXPECT_TRUE(RemoteMacSidebarRows::rows({}, {}).empty());
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    const std::vector<RemoteMacSidebarRows::Mac> macs{{a, "Studio", {ColorName::green}}, {b, "Lab", {ColorName::gray}}};
    using RowKind = RemoteMacSidebarRows::Row::Kind;

    // The second argument holds the ids of the expanded machines; empty means that all are folded.
    const auto folded = RemoteMacSidebarRows::rows(macs, {});
    // One header and two machines. It is an ASSERT because the lines below index into the vector.
    ASSERT_EQ(folded.size(), 3u);
    EXPECT_EQ(folded[0].kind, RowKind::header);
    EXPECT_EQ(folded[0].title, QStringLiteral("Other Computers"));
    EXPECT_EQ(folded[1].title, QStringLiteral("Studio"));
    // A machine's own row leads to its overview, which is why overview is missing from the pages
    // it unfolds into.
    EXPECT_EQ(folded[1].page, DashboardPage::overview);
    EXPECT_EQ(folded[1].dot.name, ColorName::green);
    EXPECT_EQ(folded[1].symbol, QStringLiteral("desktopcomputer"));
    EXPECT_EQ(folded[2].title, QStringLiteral("Lab"));

    const auto open = RemoteMacSidebarRows::rows(macs, {b});
    // The three rows from before plus eight pages. The expanded machine is the last one, so its
    // pages fill indexes 3 to 10 and the loop below can run to the end.
    ASSERT_EQ(open.size(), 3u + 8u);
    EXPECT_FALSE(open[1].expanded);
    EXPECT_TRUE(open[2].expanded);
    std::vector<DashboardPage> pages;
    for (std::size_t i = 3; i < open.size(); ++i) {
        EXPECT_EQ(open[i].kind, RowKind::page);
        // A page row carries its machine's id, since the page alone would not say whose CPU or
        // memory to open.
        EXPECT_EQ(open[i].id, b);
        pages.push_back(open[i].page);
    }
    // This Week and Connections are this machine's alone.
    EXPECT_EQ(pages, (std::vector<DashboardPage>{DashboardPage::cpu, DashboardPage::gpu, DashboardPage::memory,
                                                 DashboardPage::disk, DashboardPage::network, DashboardPage::sensors,
                                                 DashboardPage::power, DashboardPage::processes}));
}

// A sheet: Escape cancels it, and so does Ctrl+W, even from its field.
TEST(RemoteCodeSheet, EscapeAndCtrlWCancelIt) {
    for (const QKeyCombination key : {QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::ControlModifier, Qt::Key_W)}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        int saves = 0;
        // Would accept any save at once, so a key that wrongly connected would show in both the
        // counter and the dialog's result.
        RemoteCodeSheet sheet(QStringLiteral("Studio"), [&](const std::string&, RemoteCodeSheet::Done done) {
            ++saves;
            done(true);
        });
        sheet.show();
        sheet.activateWindow();
        // Activation is granted by the window system and arrives through the event loop, so the
        // sheet is not active yet when activateWindow returns.
        ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == &sheet; }));
        // A complete code, one that Connect would take, so the test shows that both keys cancel
        // even when there is something to save.
        sheet.field()->setText(QStringLiteral("ABCD-EFGH-JKMN"));
        QKeyEvent press(QEvent::KeyPress, key.key(), key.keyboardModifiers());
        // Sent to the field, where the user would be typing, and handled before sendEvent returns,
        // so the checks can follow without waiting.
        QApplication::sendEvent(sheet.field(), &press);
        EXPECT_FALSE(sheet.isVisible());
        // Rejected is also the value a QDialog starts with; together with the visibility check
        // above it shows that the sheet closed as cancelled.
        EXPECT_EQ(sheet.result(), QDialog::Rejected);
        EXPECT_EQ(saves, 0);
    }
}

// Goes through the typed codes first, then saves twice with the same sheet: once with the keyring
// refusing and once with it accepting.
TEST(RemoteCodeSheet, ConnectOnlyForACodeAndTheSheetStaysOpenWhenTheKeyringRefusesIt) {
    struct Case {
        const char* typed;
        bool accepted;
    };
    const Case cases[] = {
        {"ABCD-EFGH-JKM", false},           // eleven characters
        {"ABCD-EFGH-JKMU", false},          // U is not in the alphabet
        {"abcd efgh jkmn", true},           // lower case with blanks
        {"ABCD-EFGH-JKMN", true},
        {"ABCD\tEFGH\tJKMNP", false},       // thirteen
        {"", false},
    };
    int saves = 0;
    // Captured by reference, so the test can change the keyring's answer between two clicks on the
    // same sheet.
    bool keyringTakes = false;
    std::string saved;
    RemoteCodeSheet sheet(QStringLiteral("Studio"), [&](const std::string& typed, RemoteCodeSheet::Done done) {
        ++saves;
        saved = typed;
        // Answers inside the call, so the outcome is already on the sheet when click() returns and
        // no event loop has to turn.
        done(keyringTakes);
    });
    EXPECT_EQ(sheet.width(), RemoteCodeSheet::sheetWidth);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        sheet.field()->setText(QString::fromUtf8(c.typed));
        EXPECT_EQ(sheet.connectButton()->isEnabled(), c.accepted);
    }
    EXPECT_EQ(RemoteCodeSheet::prompt(QStringLiteral("Studio")),
              QStringLiteral("Enter the pairing code Studio shows in Tavrick's Settings ▸ Other Computers."));
    EXPECT_EQ(sheet.field()->placeholderText(), QStringLiteral("XXXX-XXXX-XXXX"));

    sheet.show();
    // The table's last row left the field empty and the button disabled; a click does nothing on a
    // disabled button, so a valid code has to go in first.
    sheet.field()->setText(QStringLiteral("abcd efgh jkmn"));
    sheet.connectButton()->click();
    EXPECT_EQ(saves, 1);
    // The callback gets the text as it was typed, lower case and blanks included; whoever saves it
    // must not count on the hyphenated form.
    EXPECT_EQ(saved, "abcd efgh jkmn");
    // Still the dialog's starting value, as nothing has closed it; the next check is the one that
    // shows the sheet stayed open.
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_FALSE(sheet.problem().isEmpty());
    // Typing again clears the sentence; a keyring that takes it closes the sheet.
    sheet.field()->setText(QStringLiteral("ABCD-EFGH-JKMN"));
    EXPECT_TRUE(sheet.problem().isEmpty());
    keyringTakes = true;
    sheet.connectButton()->click();
    EXPECT_EQ(saves, 2);
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_FALSE(sheet.isVisible());
}

// ---- the menu's card -----------------------------------------------------------------------

SystemReading readingWith(double load, std::optional<double> hottest, std::optional<double> systemWatts,
                          std::optional<double> adapterWatts) {
    // Starts from a reading with no figures of interest and adds only the parts asked for, so a
    // nullopt argument leaves the whole part absent rather than present with an empty value.
    SystemReading r = fixtures::emptyReading(Date::fromUnix(1765000000));
    r.cpu = CPUReading{};
    r.cpu->user = load;
    // With the system share at zero, the load the card works out is exactly the number passed in.
    r.cpu->system = 0;
    if (hottest) {
        r.sensors = SensorsReading{};
        // Storage stays at 30 so that there is a plausible group left when the cpu group's value
        // is absurd, and so that the card has to pick the hottest rather than the first.
        r.sensors->groups = {{SensorGroup::storage, 30, 30, 1}, {SensorGroup::cpu, *hottest, 40, 4}};
    }
    if (systemWatts) {
        r.power = PowerReading{};
        r.power->system = systemWatts;
    }
    if (adapterWatts) {
        r.battery = BatteryReading{};
        r.battery->adapterInputWatts = adapterWatts;
    }
    return r;
}

TEST(RemoteMacCard, RingsTakeTheirFractionsTextsAndColoursFromTheReading) {
    struct Case {
        const char* what;
        SystemReading reading;
        bool fahrenheit;
        // Index into the card's fixed order: 0 CPU, 1 GPU, 2 MEM, 3 TMP, 4 Watts.
        std::size_t ring;
        double fraction;
        const char* value;
        ColorName colour;
    };
    // Colours follow the unrounded Celsius value: 94.9 shows as 95° yet is orange, and 60 °C shows
    // as 140° in Fahrenheit with 60/105 of the ring, yellow. Watts fill at 300 and stop there, so
    // 450 gives 1, and 61.6 gives about 0.205 and the text 62. A temperature may pass 1: 110/105
    // is about 1.05. Impossible loads are dropped, not capped.
    const Case cases[] = {
        {"load below 0.6 is green", readingWith(0.59, 50, 10, std::nullopt), false, 0, 0.59, "59", ColorName::green},
        {"load 0.6 is yellow", readingWith(0.6, 50, 10, std::nullopt), false, 0, 0.6, "60", ColorName::yellow},
        {"load 0.85 is red", readingWith(0.85, 50, 10, std::nullopt), false, 0, 0.85, "85", ColorName::red},
        {"a load that is no number", readingWith(nan, 50, 10, std::nullopt), false, 0, 0, "–", ColorName::gray},
        {"a load past the whole machine", readingWith(5, 50, 10, std::nullopt), false, 0, 0, "–", ColorName::gray},
        // The storage group's 30 °C stands; the absurd one is passed over.
        {"a temperature no sensor reads", readingWith(0.1, 1e300, 10, std::nullopt), false, 3, 30.0 / 105, "30°",
         ColorName::green},
        {"110 °C passes 110/105 on, red", readingWith(0.1, 110, 10, std::nullopt), false, 3, 110.0 / 105, "110°",
         ColorName::red},
        {"95 °C is red", readingWith(0.1, 95, 10, std::nullopt), false, 3, 95.0 / 105, "95°", ColorName::red},
        {"94.9 °C is orange", readingWith(0.1, 94.9, 10, std::nullopt), false, 3, 94.9 / 105, "95°",
         ColorName::orange},
        {"60 °C in Fahrenheit is coloured by Celsius", readingWith(0.1, 60, 10, std::nullopt), true, 3, 60.0 / 105,
         "140°", ColorName::yellow},
        {"no sensors: a gray ring and a dash", readingWith(0.1, std::nullopt, 10, std::nullopt), false, 3, 0, "–",
         ColorName::gray},
        {"450 W fills the ring", readingWith(0.1, 50, 450, std::nullopt), false, 4, 1, "450", ColorName::yellow},
        {"1234 W has no grouping", readingWith(0.1, 50, 1234, std::nullopt), false, 4, 1, "1234", ColorName::yellow},
        {"the adapter's watts without system power", readingWith(0.1, 50, std::nullopt, 61.6), false, 4,
         61.6 / 300, "62", ColorName::yellow},
        {"no figure at all", readingWith(0.1, 50, std::nullopt, std::nullopt), false, 4, 0, "–", ColorName::yellow},
        {"negative watts are no figure", readingWith(0.1, 50, -40, std::nullopt), false, 4, 0, "–",
         ColorName::yellow},
        {"no GPU part shows 0", readingWith(0.1, 50, 10, std::nullopt), false, 1, 0, "0", ColorName::purple},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto model = RemoteMacCardModel::make(Status::of(Kind::connected), "Studio", std::nullopt, c.reading,
                                                    c.fahrenheit);
        // Must hold before c.ring is used as an index.
        ASSERT_EQ(model.rings.size(), 5u);
        const RingGauge& ring = model.rings[c.ring];
        ASSERT_EQ(ring.segments.size(), 1u);
        EXPECT_DOUBLE_EQ(ring.segments[0].fraction, c.fraction);
        EXPECT_EQ(ring.value, QString::fromUtf8(c.value));
        EXPECT_EQ(ring.segments[0].color.name, c.colour);
        EXPECT_EQ(ring.size, 46);
        EXPECT_EQ(ring.lineWidth, 4);
        EXPECT_FALSE(ring.detail.has_value());
        // No figure, no unit after the dash.
        if (ring.value == QStringLiteral("–")) {
            // Otherwise a missing figure would read as a dash followed by a percent sign or a
            // degree.
            EXPECT_TRUE(ring.unit.isEmpty());
        }
    }
}

TEST(RemoteMacCard, MemoryByPressureAndRingsOnlyWhileConnectedWithAReading) {
    SystemReading r = readingWith(0.1, 50, 10, std::nullopt);
    r.memory = MemoryReading{};
    // A total of zero would make used / total 0/0; the fraction has to come out as 0, while the
    // ring still takes its red from the critical pressure.
    r.memory->total = 0;
    r.memory->used = 0;
    r.memory->pressure = MemoryPressure::critical;
    auto model = RemoteMacCardModel::make(Status::of(Kind::connected), "Studio", std::nullopt, r, false);
    ASSERT_EQ(model.rings.size(), 5u);
    EXPECT_EQ(model.rings[2].caption, QStringLiteral("MEM"));
    EXPECT_EQ(model.rings[2].segments[0].color.name, ColorName::red);
    EXPECT_EQ(model.rings[2].segments[0].fraction, 0);
    // More used than there is: no figure.
    r.memory->total = 1000;
    // Five times the total is refused like an impossible load: a dash and an empty ring, not a
    // full one.
    r.memory->used = 5000;
    model = RemoteMacCardModel::make(Status::of(Kind::connected), "Studio", std::nullopt, r, false);
    EXPECT_EQ(model.rings[2].value, QStringLiteral("–"));
    EXPECT_EQ(model.rings[2].segments[0].fraction, 0);
    r.memory->used = 250;
    // Without a pressure the ring falls back to green, and 250 of 1000 gives the 0.25 checked
    // below.
    r.memory->pressure = std::nullopt;
    model = RemoteMacCardModel::make(Status::of(Kind::connected), "Studio", std::nullopt, r, false);
    EXPECT_EQ(model.rings[2].segments[0].color.name, ColorName::green);
    EXPECT_DOUBLE_EQ(model.rings[2].segments[0].fraction, 0.25);
    std::vector<QString> captions;
    for (const RingGauge& ring : model.rings) captions.push_back(ring.caption);
    EXPECT_EQ(captions, (std::vector<QString>{"CPU", "GPU", "MEM", "TMP", "Watts"}));

    // Not connected, or nothing yet: the header alone, with the short state.
    for (const Status& status : {Status::of(Kind::connecting), Status::of(Kind::refused), Status::offline("x"),
                                 Status::incompatible("y")}) {
        // The reading and the hello are both supplied, so it is the status alone that removes the
        // rings.
        model = RemoteMacCardModel::make(status, "Studio", helloWith("Mac mini"), r, false);
        EXPECT_TRUE(model.rings.empty());
        EXPECT_EQ(model.state, RemoteMac::shortState(status, helloWith("Mac mini")));
    }
    // The opposite case, connected but without a reading. The machine's name is cleaned like a
    // product name: the override goes without a gap and the final line break leaves no blank,
    // giving "Studio".
    model = RemoteMacCardModel::make(Status::of(Kind::connected), "Stu\u202Edio\n", helloWith("Mac mini"),
                                     std::nullopt, false);
    EXPECT_TRUE(model.rings.empty());
    EXPECT_EQ(model.state, QStringLiteral("Mac mini"));
    EXPECT_EQ(model.name, QStringLiteral("Studio"));
    EXPECT_EQ(model.dot.name, ColorName::green);
}

} // namespace
} // namespace tavrick
