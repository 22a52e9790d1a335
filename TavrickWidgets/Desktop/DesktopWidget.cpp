#include "Desktop/DesktopWidget.h"

#include "Views/WidgetModels.h"
#include "Views/WidgetView.h"

#include "Components/Support/AccessibleView.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QKeyEvent>
#include <QWindow>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#ifdef TAVRICK_WIDGETS_XCB
#include <xcb/xcb.h>
#include <QtGui/qguiapplication_platform.h>
#endif

namespace tavrick::widgets {

namespace {

const QUrl openTavrickLink(QStringLiteral("tavrick://dashboard/overview"));

#ifdef TAVRICK_WIDGETS_XCB
xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t result = reply->atom;
    std::free(reply);
    return result;
}
#endif

} // namespace

DesktopWidget::DesktopWidget(PlacedWidget placed, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint), placed_(std::move(placed)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new WidgetView(placed_.kind, placed_.family, this);
    view_->setMeasure(placed_.measure);
    // The window takes the clicks and drags; the view only paints.
    view_->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(view_);
    setFixedSize(widgetSize(placed_.family));
    announce();
    if (placed_.position) move(*placed_.position);
    openLink = [](const QUrl& link) { QDesktopServices::openUrl(link); };
    keepPosition_.setSingleShot(true);
    keepPosition_.setInterval(800);
    connect(&keepPosition_, &QTimer::timeout, this, [this] {
        if (placed_.position == pos()) return;
        placed_.position = pos();
        emit changed(placed_);
    });
    applyDesktopHints();
}

void DesktopWidget::applyDesktopHints() {
#ifdef TAVRICK_WIDGETS_XCB
    // Qt's flags already keep the window below the others; the window
    // manager is asked before the window is mapped to leave it out of the
    // task bar and the pager and to show it on every workspace. Qt merges
    // its own states into the property when it maps the window.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return;
    xcb_connection_t* connection = x11->connection();
    const auto window = static_cast<xcb_window_t>(winId());
    const xcb_atom_t states[] = {atom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                                 atom(connection, "_NET_WM_STATE_SKIP_PAGER"), atom(connection, "_NET_WM_STATE_STICKY"),
                                 atom(connection, "_NET_WM_STATE_BELOW")};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom(connection, "_NET_WM_STATE"), XCB_ATOM_ATOM,
                        32, 4, states);
    const std::uint32_t everyDesktop = 0xFFFFFFFF;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom(connection, "_NET_WM_DESKTOP"),
                        XCB_ATOM_CARDINAL, 32, 1, &everyDesktop);
    xcb_flush(connection);
#endif
}

void DesktopWidget::setEntry(Date date, std::optional<WidgetSnapshot> snapshot,
                             std::optional<std::filesystem::path> iconFolder) {
    view_->setEntry(date, std::move(snapshot), std::move(iconFolder));
    announce();
}

void DesktopWidget::announce() {
    const QString title = placed_.kind == WidgetKind::busiestApps ? busiestAppsTitle(placed_.measure)
                                                                  : describe(placed_.kind).displayName;
    setWindowTitle(title);
    // The window is what takes the keyboard: a screen reader arriving on it
    // reads its title, then what the widget shows.
    setAccessibleView(*this, AccessibleView::named(title, view_->spokenText()));
}

void DesktopWidget::setFamily(WidgetFamily family) {
    if (family == placed_.family || !offers(placed_.kind, family)) return;
    placed_.family = family;
    view_->setFamily(family);
    setFixedSize(widgetSize(family));
    announce();
    emit changed(placed_);
}

void DesktopWidget::setMeasure(WidgetMeasure measure) {
    if (measure == placed_.measure) return;
    placed_.measure = measure;
    view_->setMeasure(measure);
    announce();
    emit changed(placed_);
}

void DesktopWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressedAt_ = event->globalPosition().toPoint();
    windowAtPress_ = pos();
    dragging_ = false;
}

void DesktopWidget::mouseMoveEvent(QMouseEvent* event) {
    if (!pressedAt_ || !(event->buttons() & Qt::LeftButton)) return;
    const QPoint moved = event->globalPosition().toPoint() - *pressedAt_;
    if (!dragging_ && moved.manhattanLength() < QApplication::startDragDistance()) return;
    if (!dragging_) {
        dragging_ = true;
        // The window manager moves the window where it can (Wayland has no
        // other way); otherwise it follows the pointer here.
        if (windowHandle() && windowHandle()->startSystemMove()) {
            pressedAt_.reset();
            return;
        }
    }
    move(windowAtPress_ + moved);
}

void DesktopWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    const bool click = pressedAt_ && !dragging_;
    pressedAt_.reset();
    dragging_ = false;
    if (!click) return;
    if (const auto link = view_->linkAt(event->position()); link && openLink) openLink(*link);
}

void DesktopWidget::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) &&
        openLink) {
        const auto link = describe(placed_.kind).link.value_or(openTavrickLink);
        openLink(link);
        return;
    }
    if (event->key() == Qt::Key_Menu) {
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, rect().center(), mapToGlobal(rect().center()));
        contextMenuEvent(&menu);
        return;
    }
    QWidget::keyPressEvent(event);
}

void DesktopWidget::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (isVisible()) keepPosition_.start();
}

void DesktopWidget::contextMenuEvent(QContextMenuEvent* event) {
    // Not exec(): the menu must never hold the event loop (a reload can
    // replace the widget while it is open; the menu, its child, goes with it).
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    //: The context menu's section of widget sizes.
    menu->addSection(QCoreApplication::translate("Widgets", "Size"));
    auto* sizes = new QActionGroup(menu);
    for (WidgetFamily family : describe(placed_.kind).families) {
        QAction* action = menu->addAction(title(family));
        action->setCheckable(true);
        action->setChecked(family == placed_.family);
        sizes->addAction(action);
        connect(action, &QAction::triggered, this, [this, family] { setFamily(family); });
    }
    if (placed_.kind == WidgetKind::busiestApps) {
        //: The Busiest Apps widget's measure, in its context menu.
        menu->addSection(QCoreApplication::translate("Widgets", "Measure"));
        auto* measures = new QActionGroup(menu);
        for (WidgetMeasure measure : allMeasures) {
            QAction* action = menu->addAction(title(measure));
            action->setCheckable(true);
            action->setChecked(measure == placed_.measure);
            measures->addAction(action);
            connect(action, &QAction::triggered, this, [this, measure] { setMeasure(measure); });
        }
    }
    menu->addSeparator();
    //: Opens the application from a widget's context menu.
    QAction* open = menu->addAction(QCoreApplication::translate("Widgets", "Open Tavrick"));
    connect(open, &QAction::triggered, this, [this] {
        if (openLink) openLink(describe(placed_.kind).link.value_or(openTavrickLink));
    });
    //: Takes the widget off the desktop.
    QAction* remove = menu->addAction(QCoreApplication::translate("Widgets", "Remove Widget"));
    const std::string id = placed_.id;
    connect(remove, &QAction::triggered, this, [this, id] { emit removeRequested(id); }, Qt::QueuedConnection);
    menu->popup(event->globalPos());
    // Opened from the keyboard, the menu starts on its first size, as the
    // application's menus do: a screen reader reads it at once.
    if (event->reason() == QContextMenuEvent::Keyboard)
        for (QAction* action : menu->actions())
            if (action->isVisible() && action->isEnabled() && !action->isSeparator()) {
                menu->setActiveAction(action);
                break;
            }
}

} // namespace tavrick::widgets
