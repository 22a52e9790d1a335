#include "Dashboard/Pages/ModulePage.h"

#include "App/Monitor/Monitor.h"
#include "App/Monitor/SamplingModifier.h"
#include "Components/Charts/HistoryChart.h"
#include "Dashboard/DashboardModel.h"
#include "Dashboard/Pages/LivePageServices.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>

namespace tavrick {

namespace {
// Marks the holders row() makes.
constexpr const char* cardRowProperty = "tavrickCardRow";
} // namespace

ModulePage::ModulePage(const PageContext& context, SampleParts parts, QWidget* parent)
    : PageColumn(parent), context_(context) {
    demand_ = new SamplingModifier(this, *context_.monitor, parts, true);
    connect(context_.monitor, &Monitor::readingChanged, this, &ModulePage::refresh);
    connect(context_.monitor, &Monitor::factsChanged, this, &ModulePage::refresh);
    connect(context_.model, &DashboardModel::scaleChanged, this, &ModulePage::refresh);
    connect(context_.model, &DashboardModel::customChanged, this, &ModulePage::refresh);
    connect(context_.model, &DashboardModel::canLookBackChanged, this, &ModulePage::applyZoom);
}

double ModulePage::window() const {
    const double seconds = context_.model->window();
    return std::isfinite(seconds) && seconds > 0 ? seconds : 600;
}

SettingsStore* ModulePage::settings() const { return LivePageServices::shared().settings; }

void ModulePage::refresh() {
    const QString now = shape() + QLatin1Char('|') + QString::number(window(), 'f', 0);
    if (!hasBuilt_ || now != built_) {
        clear();
    built_ = now;
    hasBuilt_ = true;
        ++builds_;
        build();
    }
    // Views may add charts of their own as parts come: each gets the zoom.
    applyZoom();
    for (DashboardCard* each : columnWidget()->findChildren<DashboardCard*>()) fitCard(each);
}

void ModulePage::clear() {
    QVBoxLayout* layout = column();
    // Everything before the trailing stretch.
    while (layout->count() > 1) {
        QLayoutItem* item = layout->takeAt(0);
        if (QWidget* widget = item->widget()) {
            // Out of the page at once: until it is deleted, the fitting of
            // cards after a build must not find it and show it again.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
}

void ModulePage::applyZoom() {
    for (HistoryChart* chart : columnWidget()->findChildren<HistoryChart*>()) chart->setZoom(context_.chartZoom());
}

QWidget* ModulePage::row(std::initializer_list<QWidget*> cards) {
    auto* holder = new QWidget(columnWidget());
    holder->setProperty(cardRowProperty, true);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(PageColumn::spacing);
    for (QWidget* card : cards) {
        if (!card) continue;
        card->setParent(holder);
        layout->addWidget(card, 1);
    }
    return holder;
}

DashboardCard* ModulePage::card(const QString& title) { return new DashboardCard(title, columnWidget()); }

DashboardCard* ModulePage::card(const QString& title, std::initializer_list<QWidget*> content) {
    DashboardCard* made = card(title);
    for (QWidget* widget : content) {
        if (!widget) continue;
        widget->setParent(made);
        made->content()->addWidget(widget);
        widget->installEventFilter(this);
    }
    fitCard(made);
    return made;
}

bool ModulePage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent ||
        event->type() == QEvent::LayoutRequest) {
        if (auto* widget = qobject_cast<QWidget*>(watched))
            if (auto* holder = qobject_cast<DashboardCard*>(widget->parentWidget())) fitCard(holder);
    }
    return PageColumn::eventFilter(watched, event);
}

void ModulePage::fitCard(DashboardCard* card) {
    bool shows = false;
    QLayout* content = card->content();
    for (int i = 0; i < content->count() && !shows; ++i)
        // A view that hides its insides (a chart without data) counts as gone.
        if (QWidget* widget = content->itemAt(i)->widget())
            shows = !widget->isHidden() && widget->sizeHint().height() > 0;
    if (card->isHidden() == shows) card->setVisible(shows);
    // A row whose cards all took themselves away goes too: standing empty it
    // would still take its spacing in the column.
    QWidget* row = card->parentWidget();
    if (!row || !row->property(cardRowProperty).toBool()) return;
    bool any = false;
    for (const DashboardCard* each : row->findChildren<DashboardCard*>(QString(), Qt::FindDirectChildrenOnly))
        any = any || !each->isHidden();
    if (row->isHidden() == any) row->setVisible(any);
}

} // namespace tavrick
