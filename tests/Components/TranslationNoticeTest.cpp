// The translation notice in Settings ▸ About as a keyboard and a screen
// reader meet it: its text read, its link reached by Tab with a mark to see,
// opened by Space or Return and pressed by a screen reader.

#include "AccessibilityRecorder.h"
#include "EventLoopWait.h"
#include "FocusMarks.h"

#include "Components/Rows/TranslationNotice.h"

#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace tavrick {
namespace {

using test::AccessibilityRecorder;
using test::elementOf;

// Takes the mails the desktop would be asked to write.
class OpenedMails : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

void typeKey(QWidget* widget, Qt::Key key) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &up);
}

TEST(TranslationNotice, ItsTextIsReadAndItsLinkWorkedFromTheKeyboard) {
    AccessibilityRecorder recorder;
    ASSERT_TRUE(AccessibilityRecorder::isOn());
    OpenedMails opened;
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &opened, "open");
    const std::shared_ptr<void> unset(nullptr,
                                      [](void*) { QDesktopServices::unsetUrlHandler(QStringLiteral("mailto")); });
    const QUrl report = *TranslationNotice::reportLink(QStringLiteral("de"));

    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* before = new QPushButton(QStringLiteral("Before"), &window);
    column->addWidget(before);
    auto* notice = new TranslationNotice(QStringLiteral("de"), &window);
    column->addWidget(notice);
    window.resize(320, 160);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(test::waitUntil([&window] { return QApplication::activeWindow() == &window; }));

    // What the notice says is there to read, the link among it.
    QStringList read;
    QAccessibleInterface* element = elementOf(notice);
    ASSERT_TRUE(element);
    for (int i = 0; i < element->childCount(); ++i) read << element->child(i)->text(QAccessible::Name);
    EXPECT_EQ(read,
              (QStringList{QStringLiteral("This translation was made with AI."), QStringLiteral("Report a problem…")}));

    // Tab goes on from the control before to the link.
    before->setFocus(Qt::TabFocusReason);
    typeKey(before, Qt::Key_Tab);
    QWidget* link = QApplication::focusWidget();
    ASSERT_TRUE(link);
    ASSERT_TRUE(notice->isAncestorOf(link)) << "Tab went to " << link->metaObject()->className();
    QAccessibleInterface* button = elementOf(link);
    EXPECT_EQ(button->role(), QAccessible::Link);
    EXPECT_EQ(button->text(QAccessible::Name), QStringLiteral("Report a problem…"));
    // The keyboard's mark on it can be seen.
    EXPECT_GT(test::markedPixels(link, link->rect(), before), 0);

    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
        SCOPED_TRACE(key);
        opened.urls.clear();
        link->setFocus(Qt::TabFocusReason);
        typeKey(link, key);
        ASSERT_TRUE(test::waitUntil([&] { return !opened.urls.isEmpty(); }));
        EXPECT_EQ(opened.urls, QList<QUrl>{report});
    }
    opened.urls.clear();
    ASSERT_TRUE(button->actionInterface());
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(test::waitUntil([&] { return !opened.urls.isEmpty(); }));
    EXPECT_EQ(opened.urls, QList<QUrl>{report});
}

} // namespace
} // namespace tavrick

#include "TranslationNoticeTest.moc"
