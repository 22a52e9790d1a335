/*
 * Draws a dashboard page for a past span from what the shared model holds, and redraws it as the
 * model signals changes. The constructor lays out the header, the body and, for Connections alone,
 * a lasting list-and-map widget, then wires the signals. These lead either to refreshHeader, which
 * touches only the header's texts, or to refresh, which also runs rebuild. Rebuild empties the
 * body, works out the state and fills the body with a message, a busy row or cards, whose items
 * makeItem turns into widgets. The slice is read from the model each time, so a signal needs to
 * carry no data.
 */
#include "Dashboard/LookBack/LookBackPage.h"

#include "App/Monitor/Monitor.h"
#include "App/Settings/AppSettings.h"
#include "App/Settings/SettingsStore.h"
#include "Components/Charts/HistoryChart.h"
#include "Components/Culprits/CulpritTotalsModel.h"
#include "Components/Culprits/CulpritTotalsView.h"
#include "Components/Style/ComponentWidget.h"
#include "Components/Style/Fonts.h"
#include "Dashboard/DashboardModel.h"
#include "Dashboard/Pages/LivePageServices.h"
#include "Components/Style/Tone.h"
#include "Dashboard/LookBack/ConnectionsLookBack.h"
#include "Dashboard/LookBack/LookBackTexts.h"
#include "Dashboard/LookBack/MissingHistory.h"
#include "Dashboard/LookBack/SpanStepper.h"
#include "ModuleViews/Storage/VolumeSpaceChart.h"
#include "Models/Network/ConnectionModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace tavrick {

namespace {

// The application's models the map of a span's connections reads.
ConnectionMapContext recordedMapContext() {
    const LivePageServices& services = LivePageServices::shared();
    ConnectionMapContext context;
    context.geo = services.geo;
    context.connection = services.connections;
    context.settings = services.settings;
    return context;
}

} // namespace

// Every widget is made before the first signal is connected, because the slots write to the
// labels, the stepper and the body without checking them for null. The monitor and the settings
// may be missing, and their connections are then left out; the model is required.
LookBackPage::LookBackPage(const PageContext& context, DashboardPage page, QWidget* parent)
    : PageColumn(parent), context_(context), page_(page) {
    setObjectName(QStringLiteral("lookBackPage-") + QLatin1String(rawValue(page)));
    auto* header = new QWidget(columnWidget());
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(4, 0, 4, 0);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new QLabel(header);
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(Fonts::title2(QFont::DemiBold));
    subtitle_ = new QLabel(header);
    subtitle_->setTextFormat(Qt::PlainText);
    subtitle_->setFont(Fonts::callout());
    setTone(subtitle_, ColorName::secondary);
    missing_ = new QLabel(header);
    missing_->setObjectName(QStringLiteral("missingHistory"));
    missing_->setTextFormat(Qt::PlainText);
    missing_->setWordWrap(true);
    missing_->setFont(Fonts::caption());
    setTone(missing_, ColorName::secondary);
    missing_->hide();
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    texts->addWidget(missing_);
    row->addLayout(texts, 1);
    stepper_ = new SpanStepper(context_.model, header);
    row->addWidget(stepper_, 0, Qt::AlignVCenter);
    addWidget(header);
    body_ = new QWidget(columnWidget());
    auto* bodyLayout = new QVBoxLayout(body_);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(PageColumn::spacing);
    addWidget(body_);
    // On other pages connections_ stays null, which is how rebuild tells the pages apart. It
    // starts hidden and appears once the state is cards.
    if (page_ == DashboardPage::connections) {
        connections_ = new ConnectionsLookBack(*context_.model, recordedMapContext(), columnWidget());
        connections_->hide();
        addWidget(connections_);
    }
    // The stretch comes after the last widget and takes the spare height, so a short page stays at
    // the top of the column.
    column()->addStretch(1);

    auto* model = context_.model;
    connect(model, &DashboardModel::lookBackChanged, this, &LookBackPage::refresh);
    connect(model, &DashboardModel::lookBackProblemChanged, this, &LookBackPage::refresh);
    // A watched machine's hello can come while the page stands: the stepper
    // and the drag on the charts follow what it says.
    connect(model, &DashboardModel::canLookBackChanged, this, &LookBackPage::followCanLookBack);
    // Choosing another span changes the title at once, while the cards wait for lookBackChanged,
    // when there is a new slice to draw. The braced list compiles only while the three signals
    // have the same signature.
    for (auto signal : {&DashboardModel::scaleChanged, &DashboardModel::anchorChanged, &DashboardModel::customChanged})
        connect(model, signal, this, &LookBackPage::refreshHeader);
    if (context_.monitor) {
        connect(context_.monitor, &Monitor::factsChanged, this, &LookBackPage::refresh);
        // Each reading is a new now: the title of a span (the year it names
        // once the year has turned) and what is missing from it follow. The
        // cards stay as they are, so nothing under the pointer moves.
        connect(context_.monitor, &Monitor::readingChanged, this, &LookBackPage::refreshHeader);
    }
    if (context_.settings)
        connect(context_.settings, &SettingsStore::valueChanged, this, [this](const QString& key) {
            if (key == QLatin1String(SettingsKeys::temperatureUnit)) refresh();
        });
    // The body is still empty here, so this call only sets the stepper's visibility. The charts
    // that refresh makes next take their zoom in makeItem.
    followCanLookBack();
    refresh();
}

// Charts already standing get the new zoom in place, which avoids a rebuild. The search covers
// body_ at any depth, so it also finds charts inside cards and rows.
void LookBackPage::followCanLookBack() {
    stepper_->setVisible(context_.model->canLookBack());
    const std::optional<ChartZoom> zoom = context_.chartZoom();
    for (HistoryChart* chart : body_->findChildren<HistoryChart*>()) chart->setZoom(zoom);
}

// Without a monitor the facts and the reading stay empty. The unit is "celsius" both when there
// are no settings and when the setting has no value.
LookBackInputs LookBackPage::inputs() const {
    LookBackInputs inputs;
    inputs.page = page_;
    inputs.slice = context_.model->lookBack();
    if (context_.monitor) {
        inputs.facts = context_.monitor->facts();
        inputs.reading = context_.monitor->reading();
    }
    if (context_.settings)
        inputs.unitName =
            QString::fromStdString(context_.settings->string(SettingsKeys::temperatureUnit).value_or("celsius"));
    return inputs;
}

QString LookBackPage::missingText() const { return missing_->text(); }

void LookBackPage::refreshHeader() {
    title_->setText(context_.model->pageTitle());
    const auto& slice = context_.model->lookBack();
    // Without a slice the subtitle holds one space instead of no text, so its line stays in the
    // header.
    subtitle_->setText(slice ? resolutionText(*slice) : QStringLiteral(" "));
    // No slice gives an empty text, which hides the label just as a slice with nothing missing
    // does.
    const QString missing = slice ? missingHistoryText(missingHistory(*slice, context_.model->now()), *slice) : QString();
    missing_->setText(missing);
    missing_->setVisible(!missing.isEmpty());
}

void LookBackPage::refresh() {
    refreshHeader();
    rebuild();
}

// Starts from an empty body on each call, so nothing of the former state is left beside the new
// one. Only the cards state gets past the switch; the others add their one widget and return.
void LookBackPage::rebuild() {
    // The cast holds because the constructor gives body_ a QVBoxLayout.
    auto* layout = static_cast<QVBoxLayout*>(body_->layout());
    while (QLayoutItem* item = layout->takeAt(0)) {
        // takeAt hands over the layout item but not its widget, so each is released separately.
        // deleteLater waits for the event loop, so a widget whose own event led to this rebuild
        // isn't destroyed while still handling it.
        if (QWidget* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    const auto& slice = context_.model->lookBack();
    state_ = lookBackState(slice.get(), context_.model->lookBackProblem().has_value());
    if (connections_) {
        // The Connections page has no cards: its list or map stands under
        // the header in their place.
        const bool shown = state_ == LookBackState::cards;
        // The slice is passed on only in the cards state; in the others the hidden view keeps the
        // one it had.
        if (shown) connections_->setSlice(slice);
        connections_->setVisible(shown);
        body_->setVisible(!shown);
    }
    auto message = [this, layout](const QString& text) {
        auto* card = new DashboardCard({}, body_);
        auto* label = new QLabel(text, card);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        setTone(label, ColorName::secondary);
        card->content()->addWidget(label);
        layout->addWidget(card);
    };
    switch (state_) {
    // The problem is dereferenced unchecked: this relies on lookBackState giving this state only
    // when told there is a problem.
    case LookBackState::problem: message(*context_.model->lookBackProblem()); return;
    case LookBackState::nothingRecorded: message(nothingRecordedText()); return;
    case LookBackState::reading: {
        auto* reading = new QWidget(body_);
        auto* row = new QHBoxLayout(reading);
        row->setContentsMargins(0, 60, 0, 0);
        auto* busy = new QProgressBar(reading);
        // An equal minimum and maximum make Qt show a busy indicator without a percentage.
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        busy->setMaximumWidth(120);
        busy->setAccessibleName(readingText());
        auto* label = new QLabel(readingText(), reading);
        setTone(label, ColorName::secondary);
        row->addStretch(1);
        row->addWidget(busy);
        row->addWidget(label);
        row->addStretch(1);
        layout->addWidget(reading);
        return;
    }
    case LookBackState::cards: break;
    }
    for (const auto& card : lookBackCards(inputs())) {
        // If both flags are set, the grid wins. This branch uses neither the card's title nor its
        // spacing.
        if (card.sideBySide || card.grid) {
            auto* holder = new QWidget(body_);
            // The two layout classes have no common pointer type for the conditional, hence the
            // casts to QLayout.
            QLayout* row = card.grid ? static_cast<QLayout*>(new AdaptiveGridLayout(300, 16, holder))
                                     : static_cast<QLayout*>(new QHBoxLayout(holder));
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(16);
            for (const auto& item : card.items) {
                auto* cell = new DashboardCard({}, holder);
                cell->content()->addWidget(makeItem(item, cell));
                // The stretch takes the height a cell gains from a taller neighbour, so its item
                // stays at the top.
                cell->content()->addStretch(1);
                // Both cards of a row take the taller one's height.
                if (auto* box = qobject_cast<QHBoxLayout*>(row))
                    box->addWidget(cell, 1);
                else
                    row->addWidget(cell);
            }
            layout->addWidget(holder);
            continue;
        }
        auto* made = new DashboardCard(card.title, body_);
        if (card.spacing) made->content()->setSpacing(*card.spacing);
        for (const auto& item : card.items) made->content()->addWidget(makeItem(item, made));
        layout->addWidget(made);
    }
}

// Called from rebuild in the cards state only, and the culprits case depends on that, since it
// dereferences the slice. The result is never null, so callers add it to a layout unchecked, and
// the parent owns it.
QWidget* LookBackPage::makeItem(const LookBackItem& item, QWidget* parent) const {
    const auto& slice = context_.model->lookBack();
    switch (item.kind) {
    case LookBackItem::Kind::chart: {
        auto* chart = new HistoryChart(item.chart, parent);
        chart->setZoom(context_.chartZoom());
        return chart;
    }
    case LookBackItem::Kind::line: {
        auto* label = new QLabel(item.text, parent);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setFont(Fonts::callout());
        setTone(label, ColorName::secondary);
        return label;
    }
    case LookBackItem::Kind::lane: return new ComponentWidget<EventsLane>(item.lane, parent);
    case LookBackItem::Kind::events: return new ComponentWidget<EventList>(item.events, parent);
    case LookBackItem::Kind::culprits:
        return new CulpritTotalsView(CulpritTotalsModel::lookBack(item.culprits, item.count, *slice), parent);
    case LookBackItem::Kind::timeline: {
        auto* rows = new TimelineRows(slice, item.lane.events, item.timeline, context_.model, context_.isRemote, parent);
        rows->setZoom(context_.chartZoom());
        return rows;
    }
    case LookBackItem::Kind::volumes:
        // The chart needs a monitor by reference; without one an empty widget takes its place.
        if (context_.monitor) return new VolumeSpaceChart(*context_.monitor, 60, 3600, slice, parent);
        return new QWidget(parent);
    }
    // Each kind returns above, so this is reached only by a value outside the enum.
    return new QWidget(parent);
}

} // namespace tavrick
