// A painted view's reading as assistive technology follows it over many
// readings: what changed is announced, what did not is not, and rows that
// come and go are told as they come and go.

#include "AccessibilityRecorder.h"

#include "Components/Style/ComponentWidget.h"
#include "Components/Events/EventViews.h"
#include "Components/Support/AccessibleView.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace tavrick {
namespace {

using test::AccessibilityRecorder;
using test::elementOf;

// The announcements about rows of `widget`: type and row, in order.
std::vector<std::pair<QAccessible::Event, int>> rowAnnouncements(const AccessibilityRecorder& recorder,
                                                                 const QWidget& widget) {
    std::vector<std::pair<QAccessible::Event, int>> seen;
    for (const auto& one : recorder.announcements())
        if (one.object == &widget && one.item >= 0) seen.emplace_back(one.type, one.item);
    return seen;
}

TEST(AccessibleView, TheSameTextsAgainAnnounceNothing) {
    AccessibilityRecorder recorder;
    ASSERT_TRUE(AccessibilityRecorder::isOn());
    QWidget view;
    const auto reading = [](const QString& value) {
        return AccessibleView::list(QStringLiteral("Top Processes"), {QStringLiteral("editor, ") + value},
                                    QStringLiteral("98 processes"));
    };
    setAccessibleView(view, reading(QStringLiteral("12%")));
    ASSERT_EQ(elementOf(&view)->childCount(), 1);
    recorder.clear();
    for (int i = 0; i < 5; ++i) setAccessibleView(view, reading(QStringLiteral("12%")));
    EXPECT_TRUE(recorder.announcements().empty());

    setAccessibleView(view, reading(QStringLiteral("13%")));
    EXPECT_EQ(rowAnnouncements(recorder, view),
              (std::vector<std::pair<QAccessible::Event, int>>{{QAccessible::NameChanged, 0}}));
    EXPECT_EQ(recorder.count(QAccessible::NameChanged, &view), 0);
    EXPECT_EQ(elementOf(&view)->child(0)->text(QAccessible::Name), QStringLiteral("editor, 13%"));

    // A label a component hands its widget on every repaint: told once.
    recorder.clear();
    ComponentWidget<EventsLane> lane(
        EventsLane{{HistoryEvent(Date{10}, HistoryEvent::Kind::appLaunched)}, Date{0}, Date{60}});
    for (int i = 0; i < 3; ++i)
        lane.setComponent(
            EventsLane{{HistoryEvent(Date{10}, HistoryEvent::Kind::appLaunched)}, Date{0}, Date{60.0 + i}});
    EXPECT_EQ(recorder.count(QAccessible::NameChanged, &lane), 1);
    EXPECT_EQ(elementOf(&lane)->role(), QAccessible::StaticText);
}

TEST(AccessibleView, RowsThatComeAndGoAreAnnouncedWhileTheyCanBeRead) {
    AccessibilityRecorder recorder;
    QWidget view;
    view.resize(200, 100);
    setAccessibleView(
        view, AccessibleView::list(QStringLiteral("Volumes"), {QStringLiteral("Root"), QStringLiteral("Home")}));
    QAccessibleInterface* list = elementOf(&view);
    ASSERT_EQ(list->childCount(), 2);
    QAccessibleInterface* home = list->child(1);
    recorder.clear();

    setAccessibleView(view,
                      AccessibleView::list(QStringLiteral("Volumes"),
                                           {QStringLiteral("Root"), QStringLiteral("Home"), QStringLiteral("Stick")}));
    using Seen = std::vector<std::pair<QAccessible::Event, int>>;
    EXPECT_EQ(rowAnnouncements(recorder, view), (Seen{{QAccessible::ObjectCreated, 2}}));
    EXPECT_EQ(list->child(2)->text(QAccessible::Name), QStringLiteral("Stick"));

    recorder.clear();
    setAccessibleView(view, AccessibleView::list(QStringLiteral("Volumes"), {QStringLiteral("Stick")}));
    // The rows that went, last first, then the first row's new text.
    EXPECT_EQ(
        rowAnnouncements(recorder, view),
        (Seen{{QAccessible::ObjectDestroyed, 2}, {QAccessible::ObjectDestroyed, 1}, {QAccessible::NameChanged, 0}}));
    EXPECT_EQ(list->childCount(), 1);
    // A row that went reads as gone, never as another row's text.
    EXPECT_FALSE(home->isValid());
    EXPECT_TRUE(home->text(QAccessible::Name).isEmpty());
    EXPECT_EQ(list->indexOfChild(home), -1);

    // It comes back with the row.
    setAccessibleView(
        view, AccessibleView::list(QStringLiteral("Volumes"), {QStringLiteral("Stick"), QStringLiteral("Home")}));
    EXPECT_TRUE(home->isValid());
    EXPECT_EQ(list->indexOfChild(home), 1);
}

// Qt makes a widget's element when anything about the widget is announced,
// whether a screen reader listens or not: one made before the widget is
// given its reading is made again, before a screen reader starts as after.
TEST(AccessibleView, AnElementMadeBeforeTheReadingIsMadeAgain) {
    QWidget built;
    built.setAccessibleName(QStringLiteral("early"));
    setAccessibleView(built, AccessibleView::list(QStringLiteral("Volumes"), {QStringLiteral("Root")}));
    AccessibilityRecorder recorder;
    EXPECT_EQ(elementOf(&built)->role(), QAccessible::List);
    EXPECT_EQ(elementOf(&built)->childCount(), 1);

    QWidget view;
    view.setAccessibleName(QStringLiteral("early"));
    ASSERT_EQ(elementOf(&view)->role(), QAccessible::Client);
    setAccessibleView(view, AccessibleView::list(QStringLiteral("Volumes"), {QStringLiteral("Root")}));
    EXPECT_EQ(elementOf(&view)->role(), QAccessible::List);
    EXPECT_EQ(elementOf(&view)->childCount(), 1);

    // A press action does what it is given.
    QWidget card;
    int pressed = 0;
    AccessibleView button = AccessibleView::element(QAccessible::Button, QStringLiteral("CPU"));
    button.press = [&pressed] { ++pressed; };
    setAccessibleView(card, std::move(button));
    QAccessibleActionInterface* actions = elementOf(&card)->actionInterface();
    ASSERT_TRUE(actions);
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(pressed, 1);
    card.setEnabled(false);
    EXPECT_FALSE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(pressed, 1);
}

} // namespace
} // namespace tavrick
