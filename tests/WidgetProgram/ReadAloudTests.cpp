// The desktop widgets and the gallery's previews as a screen reader reads
// them: what a widget paints is read as text, as the application's painted
// views are, not its title alone.

#include "AccessibilityRecorder.h"
#include "EventLoopWait.h"
#include "Desktop/DesktopWidget.h"
#include "Desktop/WidgetGallery.h"
#include "Timeline/Providers.h"
#include "Views/WidgetModels.h"
#include "Views/WidgetView.h"

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QRegularExpression>

#include <algorithm>

#include <gtest/gtest.h>

namespace tavrick::widgets {
namespace {

using test::AccessibilityRecorder;
using test::elementOf;

// Every text the element and its rows read.
QStringList readTexts(QAccessibleInterface* element) {
    QStringList texts{element->text(QAccessible::Name), element->text(QAccessible::Description)};
    for (int i = 0; i < element->childCount(); ++i) texts << element->child(i)->text(QAccessible::Name);
    return texts;
}

bool anyMatches(const QStringList& texts, const QString& pattern) {
    const QRegularExpression expression(pattern);
    return std::any_of(texts.begin(), texts.end(),
                       [&](const QString& text) { return expression.match(text).hasMatch(); });
}

struct Shown {
    const char* name;
    WidgetKind kind;
    WidgetFamily family;
    // What the reader must find, each in one text.
    std::vector<QString> patterns;
};

// The sample machine's figures, apps and watched machines in each kind.
const std::vector<Shown>& sampleCases() {
    static const std::vector<Shown> cases = {
        {"This computer",
         WidgetKind::thisMac,
         WidgetFamily::medium,
         {QStringLiteral("^MacBook Pro, "), QStringLiteral("^CPU, \\d+%$"), QStringLiteral("^Memory, \\d+%$")}},
        {"Busiest apps",
         WidgetKind::busiestApps,
         WidgetFamily::medium,
         {QStringLiteral("^Xcode, \\S+"), QStringLiteral("^MacBook Pro, ")}},
        {"Other machines", WidgetKind::otherMacs, WidgetFamily::medium, {QStringLiteral(", Offline$")}},
    };
    return cases;
}

// A widget placed on the desktop: the window the keyboard comes to reads its
// title, then what it shows; the painted view is a list of what it shows,
// item by item. A widget with nothing yet says so.
TEST(WidgetReadAloud, APlacedWidgetReadsWhatItShows) {
    AccessibilityRecorder recorder;
    const Date now = Date::now();
    for (const Shown& c : sampleCases()) {
        SCOPED_TRACE(c.name);
        PlacedWidget placed;
        placed.id = "read";
        placed.kind = c.kind;
        placed.family = c.family;
        DesktopWidget window(placed);
        window.setEntry(now, sampleSnapshot(now), {});
        QAccessibleInterface* element = elementOf(&window);
        ASSERT_TRUE(element);
        const QString title =
            c.kind == WidgetKind::busiestApps ? busiestAppsTitle(placed.measure) : describe(c.kind).displayName;
        EXPECT_EQ(element->text(QAccessible::Name), title);
        QAccessibleInterface* view = elementOf(window.view());
        ASSERT_TRUE(view);
        EXPECT_EQ(view->role(), QAccessible::List);
        const QStringList rows = readTexts(view);
        for (const QString& pattern : c.patterns) {
            EXPECT_TRUE(anyMatches(rows, pattern))
                << pattern.toStdString() << " not among " << rows.join(QStringLiteral(" | ")).toStdString();
            // Heard on arrival, in the window's own description.
            EXPECT_TRUE(
                anyMatches({element->text(QAccessible::Description)}, QString(pattern).remove(u'^').remove(u'$')))
                << pattern.toStdString() << " not in " << element->text(QAccessible::Description).toStdString();
        }
    }

    // Nothing published yet: the sentence the widget shows.
    PlacedWidget placed;
    placed.id = "empty";
    placed.kind = WidgetKind::busiestApps;
    placed.family = WidgetFamily::medium;
    DesktopWidget window(placed);
    window.setEntry(now, std::nullopt, {});
    EXPECT_EQ(elementOf(&window)->text(QAccessible::Description), QStringLiteral("Open Tavrick to fill this widget."));
    QAccessibleInterface* view = elementOf(window.view());
    ASSERT_EQ(view->childCount(), 1);
    EXPECT_EQ(view->child(0)->text(QAccessible::Name), QStringLiteral("Open Tavrick to fill this widget."));
    // The snapshot comes: the reader finds what it shows.
    window.setEntry(now, sampleSnapshot(now), {});
    EXPECT_TRUE(elementOf(&window)->text(QAccessible::Description).contains(QStringLiteral("Xcode")))
        << elementOf(&window)->text(QAccessible::Description).toStdString();
    EXPECT_TRUE(anyMatches(readTexts(elementOf(window.view())), QStringLiteral("^Xcode, ")));
}

// The gallery's previews read the sample they show, in the size chosen.
TEST(WidgetReadAloud, TheGallerysPreviewsReadWhatTheyShow) {
    AccessibilityRecorder recorder;
    WidgetGallery gallery;
    for (const Shown& c : sampleCases()) {
        SCOPED_TRACE(c.name);
        QAccessibleInterface* preview = elementOf(gallery.preview(c.kind));
        ASSERT_TRUE(preview);
        EXPECT_EQ(preview->role(), QAccessible::List);
        const QStringList texts = readTexts(preview);
        for (const QString& pattern : c.patterns)
            EXPECT_TRUE(anyMatches(texts, pattern))
                << pattern.toStdString() << " not among " << texts.join(QStringLiteral(" | ")).toStdString();
    }
}

// Each size picker of the gallery is read as the desktop's pickers are: what
// it sizes (the widget's title, as the gallery shows it), its role and the
// size it shows; a size changed from the keyboard is told as it changes.
TEST(WidgetReadAloud, TheGallerysSizePickersReadTheirWidgetAndSize) {
    AccessibilityRecorder recorder;
    WidgetGallery gallery;
    gallery.show();
    gallery.activateWindow();
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == &gallery; }));
    for (const Shown& c : sampleCases()) {
        SCOPED_TRACE(c.name);
        const WidgetDescription description = describe(c.kind);
        if (description.families.size() < 2) continue;
        QComboBox* sizes = nullptr;
        for (QComboBox* box : gallery.findChildren<QComboBox*>())
            if (box->accessibleName().endsWith(description.displayName)) sizes = box;
        ASSERT_TRUE(sizes);
        sizes->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(sizes->hasFocus());
        const auto reading = [&] {
            QAccessibleInterface* element = elementOf(sizes);
            QAccessibleTextInterface* text = element->textInterface();
            return QStringList{element->text(QAccessible::Name),
                               element->role() == QAccessible::ComboBox ? QStringLiteral("combo box")
                                                                        : QStringLiteral("other"),
                               text ? text->text(0, text->characterCount()) : QString()};
        };
        const QString first = title(description.families[0]);
        const QString second = title(description.families[1]);
        const QString label = QStringLiteral("Size of %1").arg(description.displayName);
        EXPECT_EQ(reading(), (QStringList{label, QStringLiteral("combo box"), first}));
        recorder.clear();
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QApplication::sendEvent(sizes, &down);
        EXPECT_EQ(reading(), (QStringList{label, QStringLiteral("combo box"), second}));
        QStringList told;
        for (const auto& seen : recorder.announcements())
            if (seen.type == QAccessible::ObjectShow && seen.role == QAccessible::Notification) told << seen.name;
        EXPECT_EQ(told, QStringList{second});
    }
}

// Add places a widget away from the gallery, where the keyboard stays: a
// reader's user is told that it came.
TEST(WidgetReadAloud, AddingAWidgetIsTold) {
    AccessibilityRecorder recorder;
    WidgetGallery gallery;
    int asked = 0;
    QObject::connect(&gallery, &WidgetGallery::addRequested, [&asked] { ++asked; });
    gallery.show();
    for (const Shown& c : sampleCases()) {
        SCOPED_TRACE(c.name);
        const WidgetDescription description = describe(c.kind);
        QPushButton* add = nullptr;
        for (QPushButton* button : gallery.findChildren<QPushButton*>())
            if (button->accessibleName() == QStringLiteral("Add %1").arg(description.displayName)) add = button;
        ASSERT_TRUE(add);
        recorder.clear();
        const int before = asked;
        add->click();
        EXPECT_EQ(asked, before + 1);
        QStringList told;
        for (const auto& seen : recorder.announcements())
            if (seen.type == QAccessible::ObjectShow && seen.role == QAccessible::Notification) told << seen.name;
        EXPECT_EQ(told, QStringList{QStringLiteral("%1 is on the desktop.").arg(description.displayName)});
    }
}

} // namespace
} // namespace tavrick::widgets
