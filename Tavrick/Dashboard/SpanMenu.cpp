#include "Dashboard/SpanMenu.h"

#include "Components/Style/SymbolIcons.h"
#include "Style/ThemeColor.h"
#include "Components/Support/ContextMenus.h"
#include "Dashboard/DashboardModel.h"
#include "Dashboard/DashboardSymbols.h"
#include "Dashboard/LookBack/CustomRangeView.h"

#include <QActionGroup>
#include <QEvent>
#include <QMenu>

namespace tavrick {

SpanMenu::SpanMenu(DashboardModel& model, QWidget* parent)
    : FocusRingedButton<QToolButton>(parent), model_(model), offered_(allTimeScales()) {
    registerDashboardSymbols();
    setObjectName(QStringLiteral("spanMenu"));
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    //: The tooltip of the dashboard toolbar's span menu
    setToolTip(tr("How much of the history the charts show"));
    menu_ = new QMenu(this);
    setMenu(menu_);
    connect(menu_, &QMenu::aboutToShow, this, &SpanMenu::rebuild);
    // Opened from the keyboard (Space), the menu starts on its first span,
    // once it shows.
    auto* requests = new MenuRequests(*this);
    connect(menu_, &QMenu::aboutToShow, this, [this, requests] {
        if (!requests->fromKeyboard()) return;
        QMetaObject::invokeMethod(
            menu_,
            [this] {
                if (menu_->isVisible() && !menu_->activeAction()) makeFirstActionCurrent(*menu_);
            },
            Qt::QueuedConnection);
    });
    for (auto signal : {&DashboardModel::scaleChanged, &DashboardModel::anchorChanged, &DashboardModel::customChanged,
                        &DashboardModel::remoteChanged, &DashboardModel::timeZoneChanged})
        connect(&model_, signal, this, &SpanMenu::refresh);
    rebuild();
    refresh();
}

void SpanMenu::setOffered(std::vector<TimeScale> offered) {
    if (offered == offered_) return;
    offered_ = std::move(offered);
    rebuild();
}

void SpanMenu::refresh() {
    const QString title = model_.spanTitle();
    setText(title);
    setIcon(QIcon(SymbolIcons::pixmap(QStringLiteral("clock"), resolve({ColorName::primary}, appearanceOf(this)), 14,
                                      devicePixelRatioF())));
    //: The span menu's spoken label: %1 the span shown, such as "Last 24 Hours"
    setAccessibleName(tr("Span: %1").arg(title));
}

void SpanMenu::changeEvent(QEvent* event) {
    FocusRingedButton<QToolButton>::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) refresh();
}

void SpanMenu::rebuild() {
    menu_->clear();
    auto* group = new QActionGroup(menu_);
    group->setExclusive(true);
    for (TimeScale scale : offered_) {
        QAction* action = menu_->addAction(menuTitle(scale));
        action->setCheckable(true);
        action->setChecked(model_.isAtPresent() && model_.scale() == scale);
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, scale] { model_.jump(scale); });
    }
    if (!model_.canLookBack()) return;
    menu_->addSeparator();
    const auto addStep = [this](const QString& title, TimeScale scale) {
        connect(menu_->addAction(title), &QAction::triggered, this, [this, scale] {
            model_.jump(scale);
            model_.stepBack();
        });
    };
    //: An item of the span menu: the whole of the day before today
    addStep(tr("Yesterday"), TimeScale::day);
    //: An item of the span menu: the calendar week before this one
    addStep(tr("Previous Week"), TimeScale::week);
    //: An item of the span menu: the calendar month before this one
    addStep(tr("Previous Month"), TimeScale::month);
    menu_->addSeparator();
    //: An item of the span menu: opens a popover to choose any span
    QAction* custom = menu_->addAction(tr("Custom Range…"));
    custom->setObjectName(QStringLiteral("customRange"));
    // Queued: the popup opens once the menu has closed and given back the grab.
    connect(custom, &QAction::triggered, this, &SpanMenu::openCustomRange, Qt::QueuedConnection);
}

void SpanMenu::openCustomRange() {
    if (!model_.canLookBack()) return;
    if (openCustomRange_) {
        openCustomRange_(this);
        return;
    }
    CustomRangePopover::open(model_, this);
}

} // namespace tavrick
