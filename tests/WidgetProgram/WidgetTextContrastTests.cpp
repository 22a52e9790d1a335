// The texts a person reads on the desktop widgets and in their gallery,
// measured on the pixels drawn: 4.5:1 at least, light and dark, over a dark
// and a light desktop, at scale 1 and 2.

#include "Desktop/DesktopWidget.h"
#include "Desktop/WidgetGallery.h"
#include "Desktop/WidgetHost.h"
#include "EventLoopWait.h"
#include "Entry/SessionBus.h"
#include "Style/PlatformAppearance.h"
#include "Style/ThemeColor.h"
#include "TestSupport.h"
#include "TextContrast.h"
#include "Timeline/Providers.h"
#include "Views/WidgetView.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QLabel>

#include <gtest/gtest.h>

#include <string>

namespace tavrick::widgets {
namespace {

// The offscreen platform cannot stack windows or pass size hints on, and
// says so whenever a widget below the others is shown.
void quietPlatform(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (!message.startsWith(QLatin1String("This plugin does not support ")))
        ADD_FAILURE() << "Qt said (" << type << "): " << message.toStdString();
}

struct HostFolders {
    test::TempDir dir;
    WidgetFiles files{dir.path() / "group", dir.path() / "config" / "widgets.json",
                      dir.path() / "config" / "autostart" / "entry.desktop", QStringLiteral("/usr/bin/TavrickWidgets")};
};

// The platform's palette, as a desktop's dark theme gives it: Qt's own, not
// the program's, with its faint placeholder role.
QPalette darkPlatformPalette() {
    QPalette palette(QColor(53, 53, 53), QColor(42, 42, 42));
    palette.setColor(QPalette::WindowText, QColor(220, 220, 220));
    palette.setColor(QPalette::Text, QColor(220, 220, 220));
    palette.setColor(QPalette::PlaceholderText, QColor(220, 220, 220, 110));
    return palette;
}

// A widget drawn as the desktop shows it, inside its padding: the lines of
// what it draws, top to bottom.
struct DrawnWidget {
    QImage image;
    std::vector<QRect> bands;
};
DrawnWidget drawnInside(WidgetView* view, double scale, QColor desktop) {
    const QImage whole = test::drawnArea(view, view->rect(), scale, desktop);
    const int inset = qRound(12 * scale);
    DrawnWidget drawn;
    drawn.image = whole.copy(whole.rect().adjusted(inset, inset, -inset, -inset));
    drawn.bands = test::inkedBands(drawn.image, test::drawnText(drawn.image).background);
    return drawn;
}

std::string where(Appearance appearance, QColor desktop, double scale) {
    return std::string(appearance == Appearance::dark ? "dark" : "light") + " widget on a " +
           (desktop.lightness() < 128 ? "dark" : "light") + " desktop at scale " + std::to_string(scale);
}

// The widgets program gives its windows the application's palette in the
// platform's appearance: light where the platform states none, dark when
// its palette turns dark. Each quiet text then reads: the sentence of a
// widget with nothing to show yet, the energy list's sentence, the footer
// of Busiest Apps, the descriptions in the gallery.
TEST(WidgetText, QuietTextsReadOnTheirPixelsInEitherAppearance) {
    const QtMessageHandler previous = qInstallMessageHandler(&quietPlatform);
    const QPalette platformWas = QApplication::palette();
    HostFolders folders;
    folders.dir.mkdir("group");
    WidgetHost host(folders.files);
    host.loader = [] { return std::optional<WidgetSnapshot>(); };
    host.start();
    DesktopWidget* empty = host.place(WidgetKind::thisMac, WidgetFamily::small);
    host.loader = [] {
        WidgetSnapshot snapshot = sampleSnapshot(Date::now());
        snapshot.busiest.clear();
        return std::optional<WidgetSnapshot>(snapshot);
    };
    DesktopWidget* energy = host.place(WidgetKind::busiestApps, WidgetFamily::medium);
    energy->view()->setMeasure(WidgetMeasure::energy);
    host.showGallery();
    WidgetGallery* gallery = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<WidgetGallery*>(window)) gallery = found;
    ASSERT_TRUE(gallery);

    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        if (appearance == Appearance::dark) QApplication::setPalette(darkPlatformPalette());
        ASSERT_EQ(appearanceOf(empty->view()), appearance);
        ASSERT_EQ(appearanceOf(gallery), appearance);
        for (const QColor desktop : {QColor(Qt::black), QColor(Qt::white)})
            for (const double scale : {1.0, 2.0}) {
                SCOPED_TRACE(where(appearance, desktop, scale));
                // The gauge, then the sentence under it.
                const DrawnWidget blank = drawnInside(empty->view(), scale, desktop);
                ASSERT_GE(blank.bands.size(), 2u);
                for (std::size_t i = 1; i < blank.bands.size(); ++i) {
                    const test::DrawnText sentence = test::drawnText(blank.image, blank.bands[i]);
                    EXPECT_GE(sentence.contrast, 4.5) << "the empty widget's sentence, line " << i;
                }
                // The title, the energy list's sentence, the footer.
                const DrawnWidget busiest = drawnInside(energy->view(), scale, desktop);
                ASSERT_EQ(busiest.bands.size(), 3u);
                EXPECT_GE(test::drawnText(busiest.image, busiest.bands[1]).contrast, 4.5) << "the energy sentence";
                EXPECT_GE(test::drawnText(busiest.image, busiest.bands[2]).contrast, 4.5) << "the footer";
            }
        int descriptions = 0;
        for (QLabel* label : gallery->findChildren<QLabel*>()) {
            if (label->foregroundRole() != QPalette::PlaceholderText || label->text().isEmpty()) continue;
            ++descriptions;
            test::scrollIntoView(label);
            for (const double scale : {1.0, 2.0})
                EXPECT_GE(test::drawnText(label, scale).contrast, 4.5)
                    << label->text().toStdString() << " at scale " << scale
                    << (appearance == Appearance::dark ? ", dark" : ", light");
        }
        EXPECT_EQ(descriptions, 3);
    }
    QApplication::setPalette(platformWas);
    qInstallMessageHandler(previous);
}

// The desktop's settings portal, as far as the appearance goes: it states a
// color-scheme (1 dark, 2 light) and tells each change.
class FakeSettingsPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    FakeSettingsPortal(QDBusConnection connection, uint scheme) : connection_(std::move(connection)), scheme_(scheme) {
        ready_ = connection_.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this,
                                            QDBusConnection::ExportAllSlots) &&
                 connection_.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    bool ready() const { return ready_; }
    void state(uint scheme) {
        scheme_ = scheme;
        QDBusMessage changed = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                          QStringLiteral("org.freedesktop.portal.Settings"),
                                                          QStringLiteral("SettingChanged"));
        changed << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
                << QVariant::fromValue(QDBusVariant(QVariant::fromValue(scheme)));
        connection_.send(changed);
    }

public slots:
    QDBusVariant ReadOne(const QString& group, const QString& key) {
        if (group == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme"))
            return QDBusVariant(QVariant::fromValue(scheme_));
        return QDBusVariant(QVariant::fromValue(0u));
    }

private:
    QDBusConnection connection_;
    uint scheme_;
    bool ready_ = false;
};

// The widgets follow the light or dark choice the desktop states, as the
// application does, not only the platform's palette: with a light platform
// palette and a desktop that prefers dark, the widgets and their gallery
// draw dark, and their quiet texts read 4.5:1 on the pixels drawn; they
// turn light again when the desktop says so.
TEST(WidgetText, TheWidgetsFollowTheDesktopsStatedPreference) {
    test::SessionBus bus;
    if (!bus.ready()) GTEST_SKIP() << "no dbus-daemon";
    FakeSettingsPortal portal(bus.connect(QStringLiteral("portal")), 1);
    ASSERT_TRUE(portal.ready());
    const QtMessageHandler previous = qInstallMessageHandler(&quietPlatform);
    ASSERT_EQ(PlatformAppearance::current(), Appearance::light);
    HostFolders folders;
    folders.dir.mkdir("group");
    WidgetHost host(folders.files);
    host.loader = [] { return std::optional<WidgetSnapshot>(); };
    host.start();
    DesktopWidget* empty = host.place(WidgetKind::thisMac, WidgetFamily::small);
    host.showGallery();
    WidgetGallery* gallery = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<WidgetGallery*>(window)) gallery = found;
    ASSERT_TRUE(gallery);
    ASSERT_EQ(appearanceOf(empty->view()), Appearance::light);

    host.followDesktop(bus.connect(QStringLiteral("widgets")));
    ASSERT_TRUE(test::waitUntil([&] { return appearanceOf(empty->view()) == Appearance::dark; }));
    EXPECT_EQ(host.appearance(), Appearance::dark);
    EXPECT_EQ(appearanceOf(gallery), Appearance::dark);
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(where(Appearance::dark, Qt::white, scale));
        const DrawnWidget blank = drawnInside(empty->view(), scale, Qt::white);
        // Drawn dark: the widget's own ground, not the light one.
        EXPECT_LT(test::drawnText(blank.image).background.lightness(), 100);
        ASSERT_GE(blank.bands.size(), 2u);
        for (std::size_t i = 1; i < blank.bands.size(); ++i)
            EXPECT_GE(test::drawnText(blank.image, blank.bands[i]).contrast, 4.5) << "the sentence, line " << i;
        for (QLabel* label : gallery->findChildren<QLabel*>()) {
            if (label->foregroundRole() != QPalette::PlaceholderText || label->text().isEmpty()) continue;
            test::scrollIntoView(label);
            const test::DrawnText text = test::drawnText(label, scale);
            EXPECT_LT(text.background.lightness(), 100) << label->text().toStdString();
            EXPECT_GE(text.contrast, 4.5) << label->text().toStdString();
        }
    }

    portal.state(2);
    ASSERT_TRUE(test::waitUntil([&] { return appearanceOf(empty->view()) == Appearance::light; }));
    EXPECT_EQ(appearanceOf(gallery), Appearance::light);
    qInstallMessageHandler(previous);
}

// Once the application stopped, each widget says so in the warning's
// colour: in the header of This Computer, the footer of Busiest Apps, under
// the list of Other Computers. The sentence reads 4.5:1 on its pixels, light
// and dark, over either desktop, at scale 1 and 2.
TEST(WidgetText, TheStoppedApplicationsSentenceReads) {
    const QtMessageHandler previous = qInstallMessageHandler(&quietPlatform);
    const QPalette platformWas = QApplication::palette();
    HostFolders folders;
    folders.dir.mkdir("group");
    WidgetHost host(folders.files);
    host.loader = [] { return std::optional<WidgetSnapshot>(sampleSnapshot(Date::now().adding(-3600))); };
    host.start();
    struct Case {
        const char* name;
        DesktopWidget* widget;
        bool atTop;
    };
    const Case cases[] = {
        {"This Computer's header", host.place(WidgetKind::thisMac, WidgetFamily::medium), true},
        {"Busiest Apps' footer", host.place(WidgetKind::busiestApps, WidgetFamily::medium), false},
        {"Other Computers' last line", host.place(WidgetKind::otherMacs, WidgetFamily::medium), false},
    };
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        if (appearance == Appearance::dark) QApplication::setPalette(darkPlatformPalette());
        for (const Case& c : cases) {
            ASSERT_EQ(appearanceOf(c.widget->view()), appearance);
            for (const QColor desktop : {QColor(Qt::black), QColor(Qt::white)})
                for (const double scale : {1.0, 2.0}) {
                    SCOPED_TRACE(std::string(c.name) + ", " + where(appearance, desktop, scale));
                    const DrawnWidget drawn = drawnInside(c.widget->view(), scale, desktop);
                    ASSERT_FALSE(drawn.bands.empty());
                    const QRect line = c.atTop ? drawn.bands.front() : drawn.bands.back();
                    const test::DrawnText sentence = test::drawnHueText(drawn.image, line);
                    ASSERT_GT(sentence.inked, 0) << "no sentence in the warning's colour";
                    EXPECT_GE(sentence.contrast, 4.5) << "the stopped application's sentence";
                }
        }
    }
    QApplication::setPalette(platformWas);
    qInstallMessageHandler(previous);
}

} // namespace
} // namespace tavrick::widgets

#include "WidgetTextContrastTests.moc"
