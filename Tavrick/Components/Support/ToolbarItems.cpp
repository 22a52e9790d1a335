#include "Components/Support/ToolbarItems.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QList>
#include <QToolBar>
#include <QVariant>

namespace tavrick {

namespace {
constexpr const char* takesPageItems = "tavrickTakesPageItems";
} // namespace

ToolbarItems::ToolbarItems(QWidget* page) : QWidget(page), page_(page) {
    setObjectName(QStringLiteral("toolbarItems"));
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(12, 8, 12, 8);
    layout_->setSpacing(8);
    // At the page's top its controls stand at the trailing end, as in a toolbar.
    layout_->addStretch(1);
    page->installEventFilter(this);
}

ToolbarItems::~ToolbarItems() {
    if (page_) page_->removeEventFilter(this);
}

void ToolbarItems::offerTo(QToolBar* toolbar) { toolbar->setProperty(takesPageItems, true); }

void ToolbarItems::addWidget(QWidget* widget) { layout_->addWidget(widget); }

void ToolbarItems::placeInWindow() {
    if (isPlaced() || !page_) return;
    QToolBar* host = nullptr;
    for (QToolBar* toolbar : page_->window()->findChildren<QToolBar*>())
        if (toolbar->property(takesPageItems).toBool()) host = toolbar;
    if (!host) return;
    layout_->setContentsMargins(4, 0, 4, 0);
    // The toolbar owns the row now, through the action that holds it: the
    // page's end ends the action, which takes the row with it, so that a
    // toolbar visited by many pages keeps no action of each.
    action_ = host->addWidget(this);
    connect(page_, &QObject::destroyed, action_, &QObject::deleteLater);
    leadPageInTabOrder();
}

void ToolbarItems::leadPageInTabOrder() {
    // The row stands above its page, at the toolbar's trailing end: Tab
    // reaches its controls just before the page's own, as they are seen,
    // not after everything else the window holds.
    QWidget* window = this->window();
    QList<QWidget*> stops;
    for (QWidget* root : {static_cast<QWidget*>(this), page_.data()})
        for (QWidget* each = window->nextInFocusChain(); each && each != window; each = each->nextInFocusChain())
            if (root->isAncestorOf(each) && (each->focusPolicy() & Qt::TabFocus) && !each->focusProxy())
                stops.push_back(each);
    for (qsizetype i = 1; i < stops.size(); ++i) QWidget::setTabOrder(stops[i - 1], stops[i]);
}

void ToolbarItems::followPage() {
    // Shown with its page: a page put aside (it, or the page holding it,
    // hidden before it goes) takes its controls out of the row at once.
    if (action_ && page_) action_->setVisible(page_->isVisibleTo(page_->window()));
}

bool ToolbarItems::eventFilter(QObject* watched, QEvent* event) {
    if (watched == page_ && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        if (event->type() == QEvent::Show) placeInWindow();
        followPage();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tavrick
