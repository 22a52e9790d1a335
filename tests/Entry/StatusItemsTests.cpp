/*
 * Checks the tray items from the host's side: what they register, draw, signal and answer over
 * D-Bus. Content goes into StatusItems by show() or follow(), and the tests read it back through a
 * fake watcher and a separate client connection on a private bus. The tray, the watcher and the
 * client share one process and one event loop, so a result that crosses the bus is awaited with
 * waitFor or callTurningTheLoop. Drawing is measured by counting calls to the picture functions.
 * The picture conversion and registration plan are tested without a bus.
 */
#include "Tray/StatusItems.h"

#include "App/Monitor/Monitor.h"
#include "App/Settings/AppSettings.h"
#include "App/Settings/SettingsStore.h"
#include "MenuBar/MenuBarConfiguration.h"
#include "MenuBar/StatusLabel.h"
#include "Tray/TrayBus.h"

#include "SessionBus.h"
#include "TestSupport.h"
#include "TrayTestSupport.h"

#include <QApplication>
#include <QDBusConnection>
#include <QImage>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPalette>
#include <QStyle>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace tavrick {
namespace {

using test::waitFor;

// QDBusConnection::connect takes a receiver and a SLOT() name and no lambda, which is why counting
// needs a QObject. Its Q_OBJECT sits in a source file, so the .moc include at the end has to stay.
class SignalCounter : public QObject {
    Q_OBJECT
public slots:
    void count() { ++count_; }

public:
    int count_ = 0;
};

// Asks each item over the bus and keeps the order of `services`, which for a watcher's items() is
// the order of registration.
QStringList idsOf(const QDBusConnection& bus, const QStringList& services) {
    QStringList ids;
    for (const QString& service : services) ids << test::itemProperty(bus, service, QStringLiteral("Id")).toString();
    return ids;
}

// The ids as a host that draws the item registered last first shows them.
QStringList shownIds(const QDBusConnection& bus, const test::FakeStatusWatcher& watcher) {
    QStringList ids = idsOf(bus, watcher.items());
    std::reverse(ids.begin(), ids.end());
    return ids;
}

// Turns short module names into item ids: "cpu" becomes "app.oskerval.Tavrick.cpu". The icon-only
// item has the bare prefix without the last dot, so it can't be built here.
QStringList withPrefix(const QStringList& modules) {
    QStringList ids;
    for (const QString& module : modules) ids << QStringLiteral("app.oskerval.Tavrick.") + module;
    return ids;
}

// A watcher appends new items at the end, so an item can't be put in the middle: whatever should
// come after it has to register again. The plan keeps the longest start of the wanted list that is
// already registered in that order, and the rest registers anew.
TEST(StatusItems, RegistrationKeepsWhatStaysInOrderAndRegistersTheRestAgain) {
    using Plan = StatusItems::RegistrationPlan;
    // Each row holds what is registered, what is wanted, and the plan as kept and newly registered
    // items. Going from c, b, a to c, n, b, a keeps c, fails to find n, and so registers n, b and
    // a. Going to c, a, b keeps c and a, because dropping b leaves them in order, and registers b
    // again.
    const std::vector<std::tuple<const char*, QStringList, QStringList, Plan>> cases = {
        {"first time", {}, {"c", "b", "a"}, {{}, {"c", "b", "a"}}},
        {"nothing changes", {"c", "b", "a"}, {"c", "b", "a"}, {{"c", "b", "a"}, {}}},
        {"one removed", {"c", "b", "a"}, {"c", "a"}, {{"c", "a"}, {}}},
        {"a new first item registers last", {"c", "b", "a"}, {"c", "b", "a", "n"}, {{"c", "b", "a"}, {"n"}}},
        {"a new item in the middle", {"c", "b", "a"}, {"c", "n", "b", "a"}, {{"c"}, {"n", "b", "a"}}},
        {"two swapped", {"c", "b", "a"}, {"c", "a", "b"}, {{"c", "a"}, {"b"}}},
        {"everything new", {"c", "b"}, {"x"}, {{}, {"x"}}},
    };
    for (const auto& [name, registered, wanted, plan] : cases) {
        SCOPED_TRACE(name);
        const auto list = [](const QStringList& l) { return std::vector<QString>(l.begin(), l.end()); };
        EXPECT_EQ(StatusItems::planRegistration(list(registered), list(wanted)), plan);
    }
}

// The bytes run alpha, red, green, blue whatever the machine's byte order. The first pixel, red
// 11, green 22, blue 33 and alpha 44, must give 44112233; copying the words of a little-endian
// machine would give 33221144.
TEST(StatusItems, PicturesTravelAsArgbInNetworkOrder) {
    QImage image(2, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(0x11, 0x22, 0x33, 0x44));
    image.setPixel(1, 0, qRgba(0xAA, 0xBB, 0xCC, 0xFF));
    const StatusIconPixmap pixmap = StatusIconPixmap::fromImage(image);
    EXPECT_EQ(pixmap.width, 2);
    EXPECT_EQ(pixmap.height, 1);
    EXPECT_EQ(pixmap.bytes, QByteArray::fromHex("44112233FFAABBCC"));
    EXPECT_EQ(pixmap.toImage(), image);
}

TEST(StatusItems, PicturesOfEveryLayoutTravelRowByRow) {
    // Each pixel straight (not premultiplied), alpha first, high byte first,
    // rows one after the other without the image's own row padding.
    const auto expected = [](const QImage& image) {
        // Converting first undoes premultiplication and fills in full alpha for opaque formats, so
        // that the shifts below can treat the layouts alike.
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        QByteArray bytes;
        for (int y = 0; y < argb.height(); ++y)
            for (int x = 0; x < argb.width(); ++x) {
                const QRgb pixel = argb.pixel(x, y);
                // Takes the highest byte first: 0xFF123456 gives FF, 12, 34, 56.
                for (int shift : {24, 16, 8, 0}) bytes.append(static_cast<char>((pixel >> shift) & 0xFF));
            }
        return bytes;
    };
    // Covers the three kinds of alpha: clear from the fill, partial, and full. Colours are stored
    // scaled by alpha, so FF 80 00 at alpha 80 is held as 80 40 00 and has to come out straight
    // again.
    QImage premultiplied(3, 2, QImage::Format_ARGB32_Premultiplied);
    premultiplied.fill(Qt::transparent);
    premultiplied.setPixel(0, 0, qPremultiply(qRgba(0xFF, 0x80, 0x00, 0x80)));
    premultiplied.setPixel(2, 1, qPremultiply(qRgba(0x10, 0x20, 0x30, 0x40)));
    premultiplied.setPixel(1, 1, qRgba(0xFF, 0xFF, 0xFF, 0xFF));
    // Rows two pixels wider in memory than the picture.
    std::vector<uchar> padded(static_cast<std::size_t>(5 * 4 * 3), 0xEE);
    // Rows are 20 bytes apart but hold 12 bytes of picture. Copying the memory whole would give 60
    // bytes with EE filling among them instead of 36. QImage doesn't own this buffer, so `padded`
    // has to outlive `strided` and its copies in `cases`.
    QImage strided(padded.data(), 3, 3, 5 * 4, QImage::Format_ARGB32);
    // Both coordinates go into the colour, so swapped rows or columns would show.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) strided.setPixel(x, y, qRgba(x * 40, y * 40, 0x77, 0xFF - x - y));
    QImage rgb(5, 1, QImage::Format_RGB32);
    rgb.fill(QColor(0x12, 0x34, 0x56));
    const struct {
        const char* name;
        QImage image;
    } cases[] = {{"premultiplied", premultiplied}, {"padded rows", strided}, {"opaque", rgb}};
    for (const auto& [name, image] : cases) {
        SCOPED_TRACE(name);
        const StatusIconPixmap pixmap = StatusIconPixmap::fromImage(image);
        EXPECT_EQ(pixmap.width, image.width());
        EXPECT_EQ(pixmap.height, image.height());
        EXPECT_EQ(pixmap.bytes, expected(image));
        EXPECT_EQ(pixmap.toImage(), image.convertToFormat(QImage::Format_ARGB32));
    }
    // A null picture has no rows to walk and gives an empty byte array.
    EXPECT_TRUE(StatusIconPixmap::fromImage(QImage()).bytes.isEmpty());
}

TEST(StatusItems, PremultipliedPicturesAreStraightenedAsQtConvertsThem) {
    // Every alpha with every channel value it can carry, premultiplied.
    QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
    // Each row is one alpha, each column one value for red. Green and blue come from the same two
    // numbers, so different amounts meet the same alpha within a pixel.
    for (int alpha = 0; alpha < 256; ++alpha)
        for (int value = 0; value < 256; ++value) {
            // A premultiplied channel can't exceed its alpha, so the value is capped. At alpha
            // 100, value 200 gives red 100, green 50 and blue 0, while value 30 gives 30, 15 and
            // 70.
            const int channel = std::min(value, alpha);
            image.setPixel(value, alpha, qRgba(channel, channel / 2, alpha - channel, alpha));
        }
    const StatusIconPixmap pixmap = StatusIconPixmap::fromImage(image);
    // Compared with Qt's own conversion pixel by pixel, so a rounding that is off by one in a
    // single channel fails.
    EXPECT_EQ(pixmap.toImage(), image.convertToFormat(QImage::Format_ARGB32));
}

TEST(StatusItems, PicturesFollowThePanelPaletteAsItChanges) {
    // The product icon is drawn white for a dark panel and black for a light
    // one; the style's own palette counts as no theme (dark).
    const QPalette standard = QApplication::style()->standardPalette();
    // Judges the icon by its darkest fully opaque pixel. An icon with no such pixel gives "none",
    // which matches no expected colour and so fails the step.
    const auto iconColour = [] {
        const QImage image = StatusItems::Pictures::standard().productIcon(48);
        QRgb darkest = qRgb(255, 255, 255);
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                // Partly clear pixels, such as smoothed edges, are left out so that they can't
                // decide the colour.
                if (qAlpha(pixel) != 255) continue;
                ++opaque;
                if (qGray(pixel) < qGray(darkest)) darkest = pixel;
            }
        return opaque == 0 ? QString("none") : qGray(darkest) > 128 ? QString("white") : QString("black");
    };
    QPalette light = standard;
    light.setColor(QPalette::Window, QColor(0xF0, 0xF0, 0xF0));
    light.setColor(QPalette::WindowText, Qt::black);
    QPalette dark = standard;
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::WindowText, Qt::white);
    const struct {
        const char* name;
        QPalette palette;
        QString colour;
    } steps[] = {{"standard", standard, "white"}, {"light", light, "black"}, {"light again", light, "black"},
                 {"dark", dark, "white"},         {"light", light, "black"}, {"standard", standard, "white"}};
    // One process goes through all the steps, so a picture kept from an earlier palette would show
    // as the wrong colour. The order covers a change each way, the same palette twice and the
    // return to the standard one.
    for (const auto& [name, palette, colour] : steps) {
        SCOPED_TRACE(name);
        QApplication::setPalette(palette);
        EXPECT_EQ(iconColour(), colour);
    }
    // The palette belongs to the whole application and would otherwise carry over into later
    // tests.
    QApplication::setPalette(standard);
}

// For a tray that finds a host at once: the bus and its watcher are up before the test body makes
// its StatusItems. Without a dbus-daemon the tests are skipped, not failed.
struct TrayOnPrivateBus : ::testing::Test {
    void SetUp() override {
        if (!bus.ready()) GTEST_SKIP() << "no dbus-daemon";
        client = bus.connect(QStringLiteral("client"));
        watcher = std::make_unique<test::FakeStatusWatcher>(bus.connect(QStringLiteral("watcher")));
        ASSERT_TRUE(watcher->ready());
    }
    // The watcher works on a connection of `bus`, so it has to go while the bus is still there.
    void TearDown() override { watcher.reset(); }

    test::SessionBus bus;
    // QDBusConnection has no default constructor; this unconnected one holds the place until
    // SetUp.
    QDBusConnection client{QString()};
    std::unique_ptr<test::FakeStatusWatcher> watcher;
};

// Follows one tray through layout edits, icon-only mode, its menu and clicks. The stages build on
// each other: the layout left by one is the start of the next, and the counters run on to the end.
TEST_F(TrayOnPrivateBus, LayoutEditsAddAndRemoveItemsAndIconOnlyLeavesOne) {
    test::TempDir dir;
    SettingsStore settings(dir.path() / "Tavrick.conf");
    AppSettings::registerDefaults(settings);
    // An unreadable stored layout gives the default one.
    settings.setData(MenuBarConfiguration::settingsKey, "{\"order\":[\"cpu\"");
    MenuBarConfiguration configuration(settings);
    Monitor monitor(false, {});
    StatusLabel label(monitor, configuration, settings);
    int quits = 0;
    std::vector<std::optional<QPoint>> menus;
    StatusItems::Actions actions;
    actions.quit = [&] { ++quits; };
    actions.openMenu = [&](std::optional<QPoint> at) { menus.push_back(at); };
    int settingsOpened = 0;
    actions.openSettings = [&] { ++settingsOpened; };
    int helpOpened = 0;
    actions.openHelp = [&] { ++helpOpened; };
    StatusItems tray(actions, StatusItems::Pictures::standard(), bus.address());
    // Naming the tray as context ends the connection with it, so the label can't call into a tray
    // that is gone.
    QObject::connect(&label, &StatusLabel::contentChanged, &tray, [&] { tray.show(label.content()); });
    // The connection above carries later changes; the content there is at the start has to be
    // handed over once.
    tray.show(label.content());
    // The bus is asked without waiting: the answer comes on the loop.
    EXPECT_FALSE(tray.knowsWatcher());
    ASSERT_TRUE(waitFor([&] { return tray.hasWatcher(); }));

    // Asks again each round, because items leave and register one by one and the list passes
    // through states in between.
    const auto shows = [&](const QStringList& modules) {
        return waitFor([&] { return shownIds(client, *watcher) == withPrefix(modules); });
    };
    EXPECT_TRUE(shows({"cpu", "memory", "network", "power"})) << shownIds(client, *watcher).join(' ').toStdString();

    // Disk belongs between memory and network. In registration order the wanted list is power,
    // network, disk, memory, cpu; by the plan tested above, the first two stay and the last three
    // register again.
    configuration.setInBar(true, Module::disk);
    EXPECT_TRUE(shows({"cpu", "memory", "disk", "network", "power"}))
        << shownIds(client, *watcher).join(' ').toStdString();
    configuration.setInBar(false, Module::cpu);
    configuration.setInBar(false, Module::power);
    EXPECT_TRUE(shows({"memory", "disk", "network"})) << shownIds(client, *watcher).join(' ').toStdString();
    // The index counts hidden modules as well: network is third of the three in the bar, yet 3 is
    // the index that moves it to the front.
    configuration.move({3}, 0);
    EXPECT_TRUE(shows({"network", "memory", "disk"})) << shownIds(client, *watcher).join(' ').toStdString();

    // Each item has its own name on the bus, its title and its menu.
    const QStringList services = watcher->items();
    // A set drops duplicates, so equal sizes mean that no two items share a name.
    EXPECT_EQ(QSet<QString>(services.begin(), services.end()).size(), services.size());
    // The last item registered is the first one shown, which is network after the move.
    EXPECT_EQ(test::itemProperty(client, services.back(), QStringLiteral("Title")).toString(),
              QStringLiteral("Tavrick Network"));
    EXPECT_EQ(test::itemToolTip(client, services.back()).title, QStringLiteral("Network"));
    EXPECT_EQ(test::itemProperty(client, services.back(), QStringLiteral("Category")).toString(),
              QStringLiteral("Hardware"));

    settings.setBoolean(SettingsKeys::menuBarIconOnly, true);
    EXPECT_TRUE(waitFor([&] {
        return shownIds(client, *watcher) == QStringList{QStringLiteral("app.oskerval.Tavrick")};
    })) << shownIds(client, *watcher).join(' ').toStdString();
    // Icon-only mode leaves a single item, so this one name serves for the pictures, the menu and
    // the clicks below.
    const QString product = watcher->items().front();
    EXPECT_EQ(test::itemProperty(client, product, QStringLiteral("Title")).toString(), QStringLiteral("Tavrick"));
    const StatusIconPixmaps pixmaps = test::itemPixmaps(client, product);
    // Stops here on a mismatch, because the loop indexes `pictureSizes` by the position in
    // `pixmaps`.
    ASSERT_EQ(pixmaps.size(), static_cast<qsizetype>(StatusItems::pictureSizes.size()));
    for (qsizetype i = 0; i < pixmaps.size(); ++i) {
        EXPECT_EQ(pixmaps[i].width, StatusItems::pictureSizes[static_cast<std::size_t>(i)]);
        EXPECT_EQ(pixmaps[i].height, pixmaps[i].width);
    }

    // The context menu's "Quit Tavrick", as a host sends it.
    QDBusMessage layout = QDBusMessage::createMethodCall(product, QStringLiteral("/MenuBar"),
                                                         QStringLiteral("com.canonical.dbusmenu"),
                                                         QStringLiteral("GetLayout"));
    // GetLayout takes the parent's id, the depth and the wanted properties: 0 is the root, -1 the
    // whole tree, and an empty list asks for all properties.
    layout << 0 << -1 << QStringList();
    // The menu is served by this same thread, so a plain blocking call would stop the loop that
    // has to answer it.
    const QDBusMessage reply = test::callTurningTheLoop(client, layout);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    MenuLayoutItem root;
    // Argument 0 of the reply is the layout's revision; the tree itself is argument 1.
    reply.arguments().at(1).value<QDBusArgument>() >> root;
    QStringList labels;
    // The ids are chosen by the menu, so they are found by label. One that stays at -1 stands for
    // an entry that wasn't there.
    int quitId = -1;
    int settingsId = -1;
    int helpId = -1;
    for (const MenuLayoutItem& child : root.children) {
        labels << child.properties.value(QStringLiteral("label")).toString();
        if (labels.back() == QStringLiteral("Quit Tavrick")) quitId = child.id;
        if (labels.back() == QStringLiteral("Settings…")) settingsId = child.id;
        if (labels.back() == QStringLiteral("Tavrick Help")) helpId = child.id;
    }
    // "Settings…" as a panel sends a click: in an EventGroup.
    QDBusMessage group = QDBusMessage::createMethodCall(product, QStringLiteral("/MenuBar"),
                                                        QStringLiteral("com.canonical.dbusmenu"),
                                                        QStringLiteral("EventGroup"));
    // One entry of the group holds the item's id, the event's name, its data and a time stamp. The
    // other two entries are clicked with a single Event below, so both ways in are covered.
    group << QVariant::fromValue(MenuEventList{{settingsId, QStringLiteral("clicked"), QDBusVariant(0), 0u}});
    const QDBusMessage grouped = test::callTurningTheLoop(client, group);
    EXPECT_EQ(grouped.type(), QDBusMessage::ReplyMessage) << grouped.errorMessage().toStdString();
    EXPECT_TRUE(waitFor([&] { return settingsOpened == 1; }));
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Settings…"), QStringLiteral("Tavrick Help"),
                                   QStringLiteral("Quit Tavrick")}));
    // "Tavrick Help" opens the help.
    QDBusMessage help = QDBusMessage::createMethodCall(
        product, QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"));
    help << helpId << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(QString())) << 0u;
    client.call(help, QDBus::NoBlock);
    EXPECT_TRUE(waitFor([&] { return helpOpened == 1; }));
    // Still one: the help click must not have run the settings action too.
    EXPECT_EQ(settingsOpened, 1);
    QDBusMessage event = QDBusMessage::createMethodCall(product, QStringLiteral("/MenuBar"),
                                                        QStringLiteral("com.canonical.dbusmenu"),
                                                        QStringLiteral("Event"));
    event << quitId << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(QString())) << 0u;
    // Sent without waiting for a reply; the counter below tells when it has been acted on.
    client.call(event, QDBus::NoBlock);
    EXPECT_TRUE(waitFor([&] { return quits == 1; }));

    // A click opens the menu window where the host says, or at the pointer
    // when it says nothing.
    for (const QPoint& at : {QPoint(640, 12), QPoint(0, 0)}) {
        QDBusMessage activate = QDBusMessage::createMethodCall(product, QStringLiteral("/StatusNotifierItem"),
                                                               QStringLiteral("org.kde.StatusNotifierItem"),
                                                               QStringLiteral("Activate"));
        activate << at.x() << at.y();
        client.call(activate, QDBus::NoBlock);
    }
    // The bus keeps the order of messages from one sender, so the first click is menus[0].
    ASSERT_TRUE(waitFor([&] { return menus.size() == 2; }));
    EXPECT_EQ(menus[0], QPoint(640, 12));
    EXPECT_EQ(menus[1], std::nullopt);
}

// A module with a half-full blue bar and `value` as its top text. That text is drawn in the
// picture and is also what the tooltip gives as its description, so one change to it shows in
// both.
ModuleSegment cpuSegment(const std::string& value) {
    ModuleSegment module;
    module.module = Module::cpu;
    module.name = "cpu";
    module.title = "CPU";
    module.segment.caption = "CPU";
    module.segment.top = value;
    module.segment.widthTemplate = "100%";
    module.segment.bar = StatusSegment::Bar{0.5, Tone::blue};
    return module;
}

// A host fetches the pictures again on NewIcon, so a signal without a change costs it work, and a
// missing one leaves an old picture in the panel. The counts after each show() check both.
TEST_F(TrayOnPrivateBus, AnItemSaysNewIconOnlyWhenItsPictureChanged) {
    StatusItems tray({}, StatusItems::Pictures::standard(), bus.address());
    StatusLabelContent content;
    content.items = {cpuSegment("12%")};
    tray.show(content);
    ASSERT_TRUE(waitFor([&] { return watcher->items().size() == 1; }));
    const QString service = watcher->items().front();
    const StatusIconPixmaps first = test::itemPixmaps(client, service);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(test::itemToolTip(client, service).description, QStringLiteral("12%"));

    SignalCounter newIcons;
    // Listens on a connection of its own, so the signals cross the bus as they would to a panel.
    QDBusConnection listener = bus.connect(QStringLiteral("listener"));
    ASSERT_TRUE(listener.connect(service, QStringLiteral("/StatusNotifierItem"),
                                 QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("NewIcon"), &newIcons,
                                 SLOT(count())));
    SignalCounter newToolTips;
    ASSERT_TRUE(listener.connect(service, QStringLiteral("/StatusNotifierItem"),
                                 QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("NewToolTip"),
                                 &newToolTips, SLOT(count())));
    // A round trip through the bus, so that a signal sent before it has arrived.
    const auto settle = [&] { test::itemProperty(client, service, QStringLiteral("Id")); waitFor([] { return false; }, 4); };

    // Equal content must send nothing. An absence can't be waited for, so settle() makes a round
    // trip and turns the loop a little longer before the counts are read.
    tray.show(content);
    settle();
    EXPECT_EQ(newIcons.count_, 0);
    EXPECT_EQ(newToolTips.count_, 0);

    // The text is part of both the picture and the tooltip, so one change has to give one signal
    // of each kind.
    content.items[0].segment.top = "13%";
    tray.show(content);
    EXPECT_TRUE(waitFor([&] { return newIcons.count_ == 1 && newToolTips.count_ == 1; }));
    EXPECT_NE(test::itemPixmaps(client, service), first);
    EXPECT_EQ(test::itemToolTip(client, service).description, QStringLiteral("13%"));

    content.monochrome = true;
    tray.show(content);
    EXPECT_TRUE(waitFor([&] { return newIcons.count_ == 2; }));
    // Shown a second time in monochrome, the content is no longer a change, and the count has to
    // stay at 2.
    tray.show(content);
    settle();
    EXPECT_EQ(newIcons.count_, 2);
    // Monochrome changes the picture, not the tooltip's texts.
    EXPECT_EQ(newToolTips.count_, 1);
}

// The standard pictures, counting what they draw.
struct CountedPictures {
    int drawn = 0;
    // The functions keep a pointer to this object, so it has to outlive the tray that uses them.
    // The tests declare it before the tray, which destroys it after.
    StatusItems::Pictures pictures() {
        StatusItems::Pictures standard = StatusItems::Pictures::standard();
        // Starts from empty Pictures, so `drawnForm` stays unset here; a test that needs it adds
        // it.
        StatusItems::Pictures counted;
        counted.segment = [this, standard](const ModuleSegment& module, int side, bool monochrome) {
            ++drawn;
            return standard.segment(module, side, monochrome);
        };
        counted.productIcon = [this, standard](int side) {
            ++drawn;
            return standard.productIcon(side);
        };
        return counted;
    }
};

// A session with a bus but no tray yet: the panel starts after the program.
struct TrayWithoutHost : ::testing::Test {
    // Leaves `watcher` empty on purpose: each test brings the host in at the moment it wants to
    // look at.
    void SetUp() override {
        if (!bus.ready()) GTEST_SKIP() << "no dbus-daemon";
        client = bus.connect(QStringLiteral("client"));
    }
    void TearDown() override { watcher.reset(); }

    test::SessionBus bus;
    QDBusConnection client{QString()};
    std::unique_ptr<test::FakeStatusWatcher> watcher;
};

// A reading without a host must cost no drawing, but the latest one has to be kept for the host
// that comes. With five picture sizes the count goes 0, 5, 10, and 15 after the host's return.
TEST_F(TrayWithoutHost, NothingIsDrawnUntilAHostComesAndThenOnlyWhatChanged) {
    CountedPictures counted;
    StatusItems tray({}, counted.pictures(), bus.address());
    ASSERT_FALSE(tray.hasWatcher());
    StatusLabelContent content;
    content.items = {cpuSegment("1%")};
    // Five calls with four different values; only "4%" may reach the host.
    for (const char* value : {"1%", "2%", "3%", "3%", "4%"}) {
        content.items[0].segment.top = value;
        tray.show(content);
    }
    // No watcher and, offscreen, no tray to dock plain icons in.
    EXPECT_FALSE(tray.usesFallback());
    EXPECT_EQ(counted.drawn, 0);

    watcher = std::make_unique<test::FakeStatusWatcher>(bus.connect(QStringLiteral("watcher")));
    ASSERT_TRUE(watcher->ready());
    ASSERT_TRUE(waitFor([&] { return watcher->items().size() == 1; }));
    const QString service = watcher->items().front();
    // The host gets the latest reading, drawn once in every size.
    EXPECT_EQ(counted.drawn, static_cast<int>(StatusItems::pictureSizes.size()));
    const StatusIconPixmaps shown = test::itemPixmaps(client, service);
    ASSERT_EQ(shown.size(), static_cast<qsizetype>(StatusItems::pictureSizes.size()));
    // Draws the expected picture with the standard functions and not the counted ones, so the
    // comparison doesn't add to `drawn`.
    const auto drawing = [](const ModuleSegment& module, int side) {
        return StatusIconPixmap::fromImage(StatusItems::Pictures::standard().segment(module, side, false));
    };
    // Index 1 is the 22-pixel picture; index 4, checked at the end, is the 48-pixel one.
    EXPECT_EQ(shown[1], drawing(content.items[0], 22));
    EXPECT_EQ(test::itemToolTip(client, service).description, QStringLiteral("4%"));

    // The same content again draws nothing; a new value draws every size once.
    tray.show(content);
    EXPECT_EQ(counted.drawn, 5);
    content.items[0].segment.top = "5%";
    tray.show(content);
    EXPECT_EQ(counted.drawn, 10);

    // The panel goes away: readings that arrive meanwhile are not drawn,
    // and the panel that comes back gets the latest.
    watcher.reset();
    // Closing the connection makes the bus drop the names it held, and that is how the tray learns
    // that the host has gone.
    QDBusConnection::disconnectFromBus(QStringLiteral("watcher"));
    ASSERT_TRUE(waitFor([&] { return !tray.hasWatcher(); }));
    for (const char* value : {"6%", "7%"}) {
        content.items[0].segment.top = value;
        tray.show(content);
    }
    EXPECT_EQ(counted.drawn, 10);
    watcher = std::make_unique<test::FakeStatusWatcher>(bus.connect(QStringLiteral("watcher2")));
    ASSERT_TRUE(watcher->ready());
    ASSERT_TRUE(waitFor([&] { return watcher->items().size() == 1; }));
    // Two readings came while no host was there, but the return costs one drawing of five sizes,
    // from 10 to 15.
    EXPECT_EQ(counted.drawn, 15);
    EXPECT_EQ(test::itemToolTip(client, watcher->items().front()).description, QStringLiteral("7%"));
    const StatusIconPixmaps latest = test::itemPixmaps(client, watcher->items().front());
    ASSERT_EQ(latest.size(), static_cast<qsizetype>(StatusItems::pictureSizes.size()));
    EXPECT_EQ(latest[4], drawing(content.items[0], 48));
}

// With follow() the tray decides when the label builds its content, so without a host even the
// building is saved and not just the drawing. The label's content, `told` and `drawn` are watched
// for the three kinds of work.
TEST_F(TrayWithoutHost, AFollowedLabelBuildsNothingUntilAHostComesWhichGetsTheLatestReadingAtOnce) {
    test::TempDir dir;
    SettingsStore settings(dir.path() / "Tavrick.conf");
    AppSettings::registerDefaults(settings);
    MenuBarConfiguration configuration(settings);
    MenuBarLayout layout;
    layout.order = {Module::cpu};
    layout.inBar = {Module::cpu};
    layout.styles = {{Module::cpu, SegmentStyle::value}};
    configuration.setLayout(layout);
    Monitor::Environment environment;
    environment.threaded = false;
    Monitor monitor(false, std::move(environment));
    StatusLabel label(monitor, configuration, settings);
    int told = 0;
    QObject::connect(&label, &StatusLabel::contentChanged, [&] { ++told; });
    CountedPictures counted;
    StatusItems tray({}, counted.pictures(), bus.address());
    tray.follow(label);
    ASSERT_FALSE(tray.hasHost());

    double second = 0;
    // Hands the monitor one reading, stamped two seconds after the one before, with `cpu` as the
    // user share from 0 to 1: 0.14 shows as "14%".
    const auto tick = [&](double cpu) {
        SystemReading reading(Date{800000000 + (second += 2)}, 2);
        reading.cpu = CPUReading{};
        reading.cpu->user = cpu;
        monitor.apply(reading);
    };
    // A copy from before the first reading; equality with it afterwards proves that the label
    // built nothing new.
    const StatusLabelContent atStart = label.content();
    for (double cpu : {0.11, 0.12, 0.13, 0.14}) tick(cpu);
    // Nothing built, nothing drawn.
    EXPECT_EQ(label.content(), atStart);
    EXPECT_EQ(told, 0);
    EXPECT_EQ(counted.drawn, 0);

    // The host that comes is handed the last reading before any other comes.
    watcher = std::make_unique<test::FakeStatusWatcher>(bus.connect(QStringLiteral("watcher")));
    ASSERT_TRUE(watcher->ready());
    ASSERT_TRUE(waitFor([&] { return watcher->items().size() == 1; }));
    EXPECT_TRUE(tray.hasHost());
    // No reading is sent after the watcher appears, so "14%" can come only from the tray asking
    // the label for its latest state.
    EXPECT_EQ(test::itemToolTip(client, watcher->items().front()).description, QStringLiteral("14%"));
    EXPECT_EQ(counted.drawn, static_cast<int>(StatusItems::pictureSizes.size()));

    // With a host, every reading that changes the picture is built and drawn.
    tick(0.27);
    // Read directly after the reading, without a wait: the label is built within the call, while
    // the tooltip needs the bus.
    EXPECT_EQ(label.content().items.at(0).segment.top, "27%");
    EXPECT_TRUE(waitFor([&] {
        return test::itemToolTip(client, watcher->items().front()).description == QStringLiteral("27%");
    }));

    // Gone again: the readings meanwhile build nothing; the next host gets the latest.
    watcher.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("watcher"));
    ASSERT_TRUE(waitFor([&] { return !tray.hasHost(); }));
    const int toldBefore = told;
    const int drawnBefore = counted.drawn;
    for (double cpu : {0.31, 0.32}) tick(cpu);
    EXPECT_EQ(told, toldBefore);
    EXPECT_EQ(counted.drawn, drawnBefore);
    // The label still holds "27%" though 0.31 and 0.32 have reached the monitor. The next host
    // sees "32%", so 31% is never built.
    EXPECT_EQ(label.content().items.at(0).segment.top, "27%");
    watcher = std::make_unique<test::FakeStatusWatcher>(bus.connect(QStringLiteral("watcher2")));
    ASSERT_TRUE(watcher->ready());
    ASSERT_TRUE(waitFor([&] { return watcher->items().size() == 1; }));
    EXPECT_EQ(test::itemToolTip(client, watcher->items().front()).description, QStringLiteral("32%"));
}

// The product icon follows the same rule as the modules: two calls without a host draw nothing,
// its arrival draws each size once, and a further equal call adds nothing.
TEST_F(TrayWithoutHost, IconOnlyDrawsTheProductIconOnceAHostComes) {
    CountedPictures counted;
    StatusItems tray({}, counted.pictures(), bus.address());
    StatusLabelContent content;
    content.iconOnly = true;
    tray.show(content);
    tray.show(content);
    EXPECT_EQ(counted.drawn, 0);
    watcher = std::make_unique<test::FakeStatusWatcher>(bus.connect(QStringLiteral("watcher")));
    ASSERT_TRUE(watcher->ready());
    ASSERT_TRUE(waitFor([&] { return watcher->items().size() == 1; }));
    EXPECT_EQ(test::itemPixmaps(client, watcher->items().front()).size(),
              static_cast<qsizetype>(StatusItems::pictureSizes.size()));
    tray.show(content);
    EXPECT_EQ(counted.drawn, static_cast<int>(StatusItems::pictureSizes.size()));
}

TEST_F(TrayWithoutHost, AReadingThatChangesNoPixelDrawsNothing) {
    CountedPictures counted;
    StatusItems::Pictures pictures = counted.pictures();
    // With this function the tray can tell that two different readings give the same picture. The
    // counted pictures lack it, so it is taken from the standard ones, and the assertion makes
    // sure that it is there.
    pictures.drawnForm = StatusItems::Pictures::standard().drawnForm;
    ASSERT_TRUE(pictures.drawnForm);
    StatusItems tray({}, pictures, bus.address());
    watcher = std::make_unique<test::FakeStatusWatcher>(bus.connect(QStringLiteral("watcher")));
    ASSERT_TRUE(watcher->ready());
    StatusLabelContent content;
    content.items = {cpuSegment("1%")};
    content.items[0].segment.bar->fraction = 0.01;
    tray.show(content);
    ASSERT_TRUE(waitFor([&] { return watcher->items().size() == 1; }));
    const int sizes = static_cast<int>(StatusItems::pictureSizes.size());
    EXPECT_EQ(counted.drawn, sizes);

    // A level too low to draw any bar, then one that draws: only the second is drawn.
    content.items[0].segment.bar->fraction = 0.015;
    tray.show(content);
    EXPECT_EQ(counted.drawn, sizes);
    content.items[0].segment.bar->fraction = 0.5;
    tray.show(content);
    // Two sets of pictures so far, the first one and this one; the step to 0.015 added none.
    EXPECT_EQ(counted.drawn, 2 * sizes);
    // A text change is always drawn, and the tooltip follows it.
    content.items[0].segment.top = "2%";
    tray.show(content);
    EXPECT_EQ(counted.drawn, 3 * sizes);
    EXPECT_TRUE(waitFor([&] {
        return test::itemToolTip(client, watcher->items().front()).description == QStringLiteral("2%");
    }));
}

// A new watcher knows nothing of earlier registrations. The test doesn't call show() again after
// the restart, so the tray has to register everything by itself, in the same order as before.
TEST_F(TrayOnPrivateBus, AWatcherThatComesBackGetsEveryItemAgainInOrder) {
    StatusItems tray({}, StatusItems::Pictures::standard(), bus.address());
    StatusLabelContent content;
    // The three modules differ in name alone, which is what their ids are made from.
    for (const char* name : {"cpu", "memory", "power"}) {
        ModuleSegment module = cpuSegment("1%");
        module.name = name;
        content.items.push_back(module);
    }
    tray.show(content);
    ASSERT_TRUE(waitFor([&] { return watcher->items().size() == 3; }));
    const QStringList before = idsOf(client, watcher->items());

    // The panel restarts: its watcher leaves the bus and a new one comes.
    watcher.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("watcher"));
    EXPECT_TRUE(waitFor([&] { return !tray.hasWatcher(); }));
    watcher = std::make_unique<test::FakeStatusWatcher>(bus.connect(QStringLiteral("watcher2")));
    ASSERT_TRUE(watcher->ready());
    EXPECT_TRUE(waitFor([&] { return watcher->items().size() == 3; }));
    EXPECT_EQ(idsOf(client, watcher->items()), before);
    // Registered from last to first, so that a host which draws the newest item first shows cpu,
    // memory, power.
    EXPECT_EQ(before, (QStringList{QStringLiteral("app.oskerval.Tavrick.power"),
                                   QStringLiteral("app.oskerval.Tavrick.memory"),
                                   QStringLiteral("app.oskerval.Tavrick.cpu")}));
}

// A session bus that takes the connection and never says a word: the tray
// waits for it without holding the window. Nothing is shown meanwhile, and
// nothing is given up on.
TEST(StatusItems, ASessionBusThatNeverAnswersHoldsNothingUp) {
    test::TempDir dir;
    QLocalServer hung;
    ASSERT_TRUE(hung.listen(QString::fromStdString((dir.path() / "bus").string())));
    const QByteArray before = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // The tray below gets no address and so takes the bus from this variable, which has to be set
    // before the tray is made.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + hung.fullServerName().toUtf8());
    {
        StatusItems tray({}, StatusItems::Pictures::standard());
        StatusLabelContent content;
        content.items = {cpuSegment("1%")};
        tray.show(content);
        bool answered = false;
        // Queued behind what show() set going, this runs once the loop turns. A tray that blocked
        // on the bus would keep it from running.
        QMetaObject::invokeMethod(
            &tray, [&answered] { answered = true; }, Qt::QueuedConnection);
        ASSERT_TRUE(waitFor([&] { return answered; }));
        // The bus was reached, and has not answered.
        ASSERT_TRUE(waitFor([&] { return hung.hasPendingConnections(); }));
        // Not knowing yet differs from knowing that there is no watcher: the tray must not fall
        // back to plain icons while the answer is still open.
        EXPECT_FALSE(tray.knowsWatcher());
        EXPECT_FALSE(tray.hasWatcher());
        EXPECT_FALSE(tray.usesFallback());
    }
    // The bus goes: the opening still under way ends.
    while (QLocalSocket* socket = hung.nextPendingConnection()) delete socket;
    // Deleting the accepted sockets and closing the server ends the connection attempt from this
    // side. That has to come before the wait below, which would otherwise be waiting on a bus that
    // stays silent.
    hung.close();
    // Its thread is out of the bus library before the test program ends and
    // takes the library's state with it.
    waitForTrayConnections();
    // An unset variable reads as empty, and setting it to an empty text would not be the same as
    // removing it.
    if (before.isEmpty())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", before);
}

} // namespace
} // namespace tavrick

#include "StatusItemsTests.moc"

#include <tuple>
