#include "Settings/SettingsWindow.h"

#include "Components/Support/AccessibleView.h"
#include "Settings/AboutTab.h"
#include "Settings/GeneralTab.h"
#include "Settings/MenuBarTab.h"
#include "Settings/NotificationsTab.h"
#include "Settings/OtherMacsTab.h"
#include "Settings/SettingsSymbols.h"
#include "Settings/SettingsTabs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace tavrick {

namespace {

QScrollArea* scrolling(QWidget* page) {
    auto* area = new QScrollArea;
    area->setWidget(page);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Out of the Tab chain: a tab holds controls only, and the area scrolls
    // to the one the keyboard reaches.
    area->setFocusPolicy(Qt::NoFocus);
    return area;
}

constexpr SettingsModel::Tab tabOrder[] = {SettingsModel::Tab::general, SettingsModel::Tab::menuBar,
                                           SettingsModel::Tab::notifications, SettingsModel::Tab::otherMacs,
                                           SettingsModel::Tab::about};

} // namespace

SettingsWindow::SettingsWindow(const SettingsContext& context, SettingsModel& model, QWidget* parent)
    : QWidget(parent, Qt::Window), model_(model) {
    setObjectName(QStringLiteral("settings"));
    //: The settings window's title
    setWindowTitle(QCoreApplication::translate("SettingsWindow", "Tavrick Settings"));
    // Read as the window it is, not as a pane of filler.
    setAccessibleView(*this, AccessibleView::element(QAccessible::Window, windowTitle()));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    tabs_ = new SettingsTabs;
    tabs_->setDocumentMode(true);
    tabs_->tabBar()->setExpanding(false);
    tabs_->setUsesScrollButtons(false);
    layout->addWidget(tabs_);

    general_ = new GeneralTab(context);
    menuBar_ = new MenuBarTab(context);
    notifications_ = new NotificationsTab(context);
    otherMacs_ = new OtherMacsTab(context);
    about_ = new AboutTab(context);
    struct Page {
        QWidget* widget;
        QString title;
    };
    const Page pages[] = {
        //: A tab of the settings window
        {general_, QCoreApplication::translate("SettingsWindow", "General")},
        //: A tab of the settings window: the tray items
        {menuBar_, QCoreApplication::translate("SettingsWindow", "Menu Bar")},
        //: A tab of the settings window
        {notifications_, QCoreApplication::translate("SettingsWindow", "Notifications")},
        //: A tab of the settings window: sharing this machine and watching others
        {otherMacs_, QCoreApplication::translate("SettingsWindow", "Other Computers")},
        //: A tab of the settings window
        {about_, QCoreApplication::translate("SettingsWindow", "About")},
    };
    for (const Page& page : pages) tabs_->addTab(scrolling(page.widget), page.title);
    paintIcons();

    showTab(model_.tab());
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(std::size(tabOrder))) model_.setTab(tabOrder[index]);
        fitTab();
    });
    connect(&model_, &SettingsModel::tabChanged, this, &SettingsWindow::showTab);

    auto* close = new QShortcut(QKeySequence::Close, this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
    // A picker's list closes on Escape before the key reaches the window:
    // the window learns of the list that closed.
    qApp->installEventFilter(this);
    fitTab();
}

void SettingsWindow::paintIcons() {
    static const char* const symbols[] = {"gearshape", "menubar.rectangle", "bell.badge", "desktopcomputer",
                                          "info.circle"};
    for (int i = 0; i < tabs_->count() && i < static_cast<int>(std::size(symbols)); ++i)
        tabs_->setTabIcon(i, SettingsSymbols::icon(QString::fromLatin1(symbols[i]), this));
}

bool SettingsWindow::eventFilter(QObject* watched, QEvent* event) {
    // A list that closes with a key closes before the key goes on to the
    // window: the key now being handled has done its work.
    if (event->type() == QEvent::Hide && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->windowType() == Qt::Popup && !escapeClosedList_) {
        escapeClosedList_ = true;
        QTimer::singleShot(0, this, [this] { escapeClosedList_ = false; });
    }
    return QWidget::eventFilter(watched, event);
}

void SettingsWindow::keyPressEvent(QKeyEvent* event) {
    // Escape reaches the window when no control took it; the one that
    // closed a picker's list closes nothing more.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (!std::exchange(escapeClosedList_, false)) close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SettingsWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The symbols are drawn in the text colour of the appearance now shown.
    if (event->type() == QEvent::PaletteChange) paintIcons();
}

void SettingsWindow::showTab(SettingsModel::Tab tab) {
    for (int i = 0; i < static_cast<int>(std::size(tabOrder)); ++i)
        if (tabOrder[i] == tab && tabs_->currentIndex() != i) tabs_->setCurrentIndex(i);
}

QSize SettingsWindow::sizeHint() const {
    auto* area = qobject_cast<QScrollArea*>(tabs_->currentWidget());
    int content = area && area->widget() ? area->widget()->sizeHint().height() : 400;
    if (area && area->widget() && area->widget()->hasHeightForWidth())
        content = std::max(content, area->widget()->heightForWidth(fittedWidth()));
    const int chrome = tabs_->tabBar()->sizeHint().height() + 12;
    int limit = 760;
    if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
        limit = std::max(300, screen->availableGeometry().height() * 9 / 10);
    return {fittedWidth(), std::min(content + chrome, limit)};
}

int SettingsWindow::fittedWidth() const {
    // Every tab's title shows whole: a translation, or a larger font, that
    // makes them longer than the usual width widens the window.
    return std::max(windowWidth, tabs_->tabBar()->sizeHint().width());
}

void SettingsWindow::fitTab() {
    // The height follows the chosen tab's content.
    setFixedWidth(fittedWidth());
    resize(fittedWidth(), sizeHint().height());
}

} // namespace tavrick
