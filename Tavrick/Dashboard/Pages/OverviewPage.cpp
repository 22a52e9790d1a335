/*
 * Puts a card of machine facts above a grid of clickable module tiles and keeps both in step with
 * a Monitor. Texts, values and chart models are worked out by MacFactsText and OverviewTiles; the
 * widgets here only lay them out and paint them. The card listens to the Monitor by itself, while
 * the page pushes a fresh OverviewTile into each button whenever a reading arrives or the model's
 * time range changes. A click goes the other way, asking the DashboardModel to show that tile's
 * page. The card keeps a reference to the Monitor and the page keeps pointers in its context, so
 * those objects must outlive them.
 */
#include "Dashboard/Pages/OverviewPage.h"

#include "App/Monitor/Monitor.h"
#include "App/Monitor/SamplingModifier.h"
#include "App/Settings/AppSettings.h"
#include "App/Settings/SettingsStore.h"
#include "Components/Charts/HistoryChart.h"
#include "Components/Labels/ElidedLabel.h"
#include "Components/Style/Fonts.h"
#include "Components/Style/RoundedFill.h"
#include "Components/Style/SymbolIcons.h"
#include "Style/ThemeColor.h"
#include "Components/Support/AccessibleView.h"
#include "Dashboard/DashboardModel.h"
#include "Dashboard/DashboardSymbols.h"
#include "Dashboard/Pages/OverviewTiles.h"
#include "Components/Style/Tone.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace tavrick {

namespace {

QLabel* plainLabel(QWidget* parent, const QFont& font, ColorName color = ColorName::primary) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    if (color != ColorName::primary) setTone(label, color);
    // A minimum of one pixel lets a layout squeeze the label below its text's width, so a long
    // value cannot force the tile wider.
    label->setMinimumWidth(1);
    return label;
}


} // namespace

MacFactsCard::MacFactsCard(Monitor& monitor, std::function<std::string()> machineName, QWidget* parent)
    : DashboardCard({}, parent), monitor_(monitor), machineName_(std::move(machineName)) {
    setObjectName(QStringLiteral("macFactsCard"));
    registerDashboardSymbols();
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    symbol_ = new QLabel(this);
    row->addWidget(symbol_, 0, Qt::AlignTop);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    // One line each, shortened to the card's width: the texts are the
    // machine's own or a peer's, of any length.
    name_ = new ElidedLabel(this);
    name_->setFont(Fonts::title3(QFont::DemiBold));
    hardware_ = new ElidedLabel(this);
    hardware_->setFont(Fonts::callout());
    setTone(hardware_, ColorName::secondary);
    system_ = new ElidedLabel(this);
    system_->setFont(Fonts::callout());
    setTone(system_, ColorName::secondary);
    for (ElidedLabel* label : {name_, hardware_, system_}) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        lines->addWidget(label);
    }
    row->addLayout(lines, 1);
    content()->addLayout(row);
    // New facts also fetch the machine's name again; a new reading only redraws the texts with the
    // name already held, which is enough for the uptime to advance.
    connect(&monitor_, &Monitor::factsChanged, this, &MacFactsCard::takeFacts);
    connect(&monitor_, &Monitor::readingChanged, this, &MacFactsCard::refresh);
    // Runs last because it fills the labels created above; it also sets the card's first
    // visibility, as facts may already be there before any signal comes.
    takeFacts();
}

void MacFactsCard::takeFacts() {
    // An empty function may be passed, and calling one would throw, so it counts as an empty name;
    // MacFactsText then falls back to its own wording if the facts hold no name either.
    shownMachineName_ = machineName_ ? machineName_() : std::string();
    refresh();
}

void MacFactsCard::refresh() {
    const auto text = MacFactsText::make(monitor_.facts(), monitor_.reading(), shownMachineName_);
    setVisible(text.has_value());
    if (!text) return;
    // The icon is set only when the symbol changes: on the first pass, since the stored one starts
    // empty, and not again on each reading.
    if (text->symbol != shownSymbol_) {
        shownSymbol_ = text->symbol;
        setSymbol(symbol_, text->symbol, ColorName::secondary, 34);
    }
    name_->setFullText(text->name);
    hardware_->setFullText(text->hardware);
    system_->setFullText(text->system);
    //: The facts card's spoken label: the machine's name, hardware and system
    setAccessibleView(*this, AccessibleView::named(tr("%1. %2. %3").arg(text->name, text->hardware, text->system)));
}

OverviewTileButton::OverviewTileButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->setSpacing(5);
    icon_ = new QLabel(this);
    title_ = plainLabel(this, Fonts::subheadline(QFont::DemiBold), ColorName::secondary);
    header->addWidget(icon_);
    header->addWidget(title_, 1);
    stack->addLayout(header);
    value_ = plainLabel(this, Fonts::title2(QFont::DemiBold));
    detail_ = new ElidedLabel(this);
    detail_->setFont(Fonts::caption());
    setTone(detail_, ColorName::secondary);
    stack->addWidget(value_);
    stack->addWidget(detail_);
    chart_ = new HistoryChart({}, this);
    stack->addWidget(chart_);
    stack->addStretch(1);
    // Mouse events over the labels pass through to the button, so a press on the text counts as a
    // press on the tile. The chart is not given this attribute here.
    for (QLabel* label : {title_, value_, static_cast<QLabel*>(detail_)}) label->setAttribute(Qt::WA_TransparentForMouseEvents);
    icon_->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void OverviewTileButton::setTile(const OverviewTile& tile, const std::optional<ChartZoom>& zoom) {
    if (tile.symbol != symbol_) {
        symbol_ = tile.symbol;
        setSymbol(icon_, tile.symbol, ColorName::secondary, 13);
    }
    title_->setText(tile.title);
    value_->setText(tile.value);
    // A page with nothing to say sends a single space here, not an empty string; the spoken name
    // trims it away.
    detail_->setFullText(tile.detail);
    chart_->setModel(tile.chart);
    chart_->setZoom(zoom);
    // A button already: only its name, and only when it reads differently.
    setAccessibleView(*this, AccessibleView::named(tile.accessibleName()));
}

QSize OverviewTileButton::sizeHint() const { return layout()->sizeHint(); }

void OverviewTileButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = appearanceOf(this);
    fillRoundedRect(painter, QRectF(rect()), DashboardCard::radius, resolve({ColorName::cardFill}, appearance));
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(resolve({ColorName::blue}, appearance), 2));
        // The pen is 2 wide and centred on its path, so the path is inset by 1: on a tile 240 wide
        // it runs from 1 to 239 and the ring covers 0 to 2 at the left edge, with nothing clipped.
        // The radius shrinks by the same 1 to follow the card's corners.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), DashboardCard::radius - 1,
                                DashboardCard::radius - 1);
    }
}

OverviewPage::OverviewPage(const PageContext& context, QWidget* parent) : PageColumn(parent), context_(context) {
    setObjectName(QStringLiteral("overviewPage"));
    facts_ = new MacFactsCard(*context_.monitor, context_.machineName, columnWidget());
    addWidget(facts_);
    // Sensors and volumes feed the Sensors and Disks tiles, read every second while shown.
    new SamplingModifier(facts_, *context_.monitor, SampleParts::sensors | SampleParts::volumes, true);
    auto* grid = new QWidget(columnWidget());
    auto* layout = new AdaptiveGridLayout(240, 16, grid);
    // Tiles are created in the order of OverviewTiles::order(), and refresh() pairs them with
    // pages by index, so both must keep using that same list.
    for (DashboardPage page : OverviewTiles::order()) {
        auto* tile = new OverviewTileButton(grid);
        tile->setObjectName(QStringLiteral("tile-") + QLatin1String(rawValue(page)));
        layout->addWidget(tile);
        tiles_.push_back(tile);
        // The page is captured by value because the loop variable is gone by the time of a click.
        connect(tile, &QAbstractButton::clicked, this, [this, page] {
            context_.model->show(page, context_.isRemote);
        });
    }
    addWidget(grid);
    connect(context_.monitor, &Monitor::readingChanged, this, &OverviewPage::refresh);
    connect(context_.model, &DashboardModel::scaleChanged, this, &OverviewPage::refresh);
    connect(context_.model, &DashboardModel::customChanged, this, &OverviewPage::refresh);
    connect(context_.model, &DashboardModel::canLookBackChanged, this, &OverviewPage::refresh);
    refresh();
}

void OverviewPage::refresh() {
    const Monitor& monitor = *context_.monitor;
    const auto& reading = monitor.reading();
    // Charts end at the reading's own date, so the history lines up with the values shown; the
    // model's clock serves only until there is a reading.
    const Date now = reading ? reading->date : context_.model->now();
    // Celsius is used when there are no settings, when the unit is unset and for any stored value
    // other than "fahrenheit".
    const bool fahrenheit = context_.settings &&
                            context_.settings->string(SettingsKeys::temperatureUnit).value_or("celsius") == "fahrenheit";
    const double window = context_.model->window();
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
        OverviewTile tile =
            OverviewTiles::make(OverviewTiles::order()[i], reading, monitor.history(), window, now, fahrenheit);
        // OverviewTiles::make sees only the history, so the Monitor's culprits are attached here,
        // before the chart takes the model.
        tile.chart.culpritHistory = monitor.sharedCulprits();
        tiles_[i]->setTile(tile, context_.chartZoom());
    }
}

} // namespace tavrick
