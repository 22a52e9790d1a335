/*
 * Shows one week of recorded history as cards and tiles, with buttons to step to the week before
 * or after. WeekPageState works out the interval from an optional pinned end and the clock. Each
 * step drops the held summary, moves that state and calls load(), which redraws the header and
 * body and asks for a summary in the background. The answer comes back through a callback, which
 * redraws the body if its week is still the one wanted. Tiles and the charts button hand the shown
 * interval to the dashboard model and then switch its page.
 */
#include "Dashboard/Pages/WeekPage.h"

#include "App/Monitor/Monitor.h"
#include "App/Settings/AppSettings.h"
#include "App/Settings/SettingsStore.h"
#include "Components/Culprits/CulpritTotalsModel.h"
#include "Components/Events/EventViews.h"
#include "Components/Formatting/DateText.h"
#include "Components/Labels/ElidedLabel.h"
#include "Components/Formatting/ValueFormat.h"
#include "Components/Processes/AppIcons.h"
#include "Components/Rows/SectionTitle.h"
#include "Components/Style/ComponentWidget.h"
#include "Components/Style/Fonts.h"
#include "Components/Style/SymbolIcons.h"
#include "Components/Support/AccessibleView.h"
#include "Components/Support/FocusRingedButton.h"
#include "Components/Support/KeyboardKeeper.h"
#include "Components/Support/ReaderAnnouncement.h"
#include "Dashboard/DashboardModel.h"
#include "Dashboard/DashboardSymbols.h"
#include "Components/Style/Tone.h"
#include "Dashboard/WeekSentences.h"
#include "History/GregorianCalendar.h"
#include "History/HistoryArchive.h"
#include "ModuleViews/MissingPart.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavrick {

// An unset end means the running week, so the interval moves with the clock; a set end pins it. At
// noon on the 30th with no end set, this gives noon on the 23rd to noon on the 30th.
DateInterval WeekPageState::shown(Date now) const {
    const Date last = end.value_or(now);
    return {last.adding(-week), last};
}

// The shown end lies at or before now, so the difference is zero or negative: a week that ended 14
// days ago gives minus 14 days. A step is allowed until that passes the limit, and exactly at the
// limit it still is.
bool WeekPageState::canGoEarlier(Date now) const { return !(shown(now).end.secondsSince(now) < -earliest); }

// The first step back turns the running week into a pinned one that ends a week before now; from
// then on the passing time no longer shifts it.
void WeekPageState::goEarlier(Date now) { end = shown(now).end.adding(-week); }

void WeekPageState::goLater(Date now) {
    // Step back at noon and forward ten minutes later: the next end is ten minutes before now, so
    // the end is unset. Had the page stood for four days, the next end would be four days old and
    // stay pinned; one more step gives an end three days ahead, which unsets it. A step from the
    // running week lands a week ahead and leaves the end unset too.
    const Date next = shown(now).end.adding(week);
    // The clock moved on since the step back: a week that would end less
    // than half a week before now is this week, shown up to now.
    if (now.secondsSince(next) < week / 2)
        end.reset();
    else
        end = next;
}

namespace {

// Plain text keeps Qt from reading markup into names and sentences that happen to contain it.
QLabel* label(const QString& text, const QFont& font, ColorName color, QWidget* parent) {
    auto* made = new QLabel(parent);
    made->setTextFormat(Qt::PlainText);
    made->setFont(font);
    made->setText(text);
    if (color != ColorName::primary) setTone(made, color);
    // An explicit minimum overrides the label's own size hint, so a long text can't keep the page
    // from narrowing.
    made->setMinimumWidth(1);
    return made;
}

// The button shows only an icon, so its name has to reach the user as the tooltip and the
// accessible name.
QToolButton* chevron(const QString& symbol, const QString& name, QWidget* parent) {
    auto* button = new FocusRingedButton<QToolButton>(parent);
    button->setAutoRaise(true);
    // Drawn again when the window turns light or dark.
    setTintedIcon(button, ColorName::primary, [symbol, button](const QColor& color) {
        // The pixel ratio is read at each drawing, not captured once, so an icon drawn again suits
        // the screen the button is on by then.
        return QIcon(SymbolIcons::pixmap(symbol, color, 14, button->devicePixelRatioF()));
    });
    button->setAccessibleName(name);
    button->setToolTip(name);
    return button;
}

} // namespace

// The tile is a single button built from labels: they only display, and the button takes the
// click, the focus and the spoken name.
WeekTileButton::WeekTileButton(const QString& title, const QString& symbol, const QStringList& lines, QWidget* parent)
    : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->setSpacing(5);
    auto* icon = new QLabel(this);
    setSymbol(icon, symbol, ColorName::secondary, 12);
    header->addWidget(icon);
    // The title names the tile, quieter and smaller than its sentences.
    title_ = label(title, Fonts::subheadline(QFont::DemiBold), ColorName::secondary, this);
    header->addWidget(title_, 1);
    stack->addLayout(header);
    for (const QString& line : lines) {
        QLabel* text = label(line, Fonts::callout(), ColorName::primary, this);
        text->setWordWrap(true);
        stack->addWidget(text);
    }
    // Takes up spare height, so the text stays at the top when the tile is taller than it needs.
    stack->addStretch(1);
    // This has to come after the last label is made, since it reaches only the children that exist
    // by now. The mouse then acts on the tile as a whole, also over its text.
    for (QLabel* child : findChildren<QLabel*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The tile is read as one sentence run: the title "Sleep" with the lines "A." and "B." becomes
    // "Sleep: A. B."
    setAccessibleName(title + QStringLiteral(": ") + lines.join(QLatin1Char(' ')));
}

// Colours are resolved on each paint, so a repaint follows a change between light and dark.
void WeekTileButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = appearanceOf(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(resolve({ColorName::cardFill}, appearance));
    painter.drawRoundedRect(QRectF(rect()), DashboardCard::radius, DashboardCard::radius);
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(resolve({ColorName::blue}, appearance), 2));
        // The pen is 2 wide and centred on its path, so the path is inset by 1 to keep the stroke
        // inside the widget: at a width of 100 it runs from 1 to 99 and covers 0 to 2 and 98 to
        // 100. The radius shrinks by the same 1 to stay parallel to the card's corner.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), DashboardCard::radius - 1,
                                DashboardCard::radius - 1);
    }
}

WeekPage::WeekPage(const PageContext& context, Summarize summarize, QWidget* parent)
    : PageColumn(parent), context_(context), summarize_(std::move(summarize)) {
    setObjectName(QStringLiteral("weekPage"));
    registerDashboardSymbols();
    // An empty function is a valid argument and selects the summary made on the pool.
    if (!summarize_) summarize_ = summarizeWeekOnPool;
    auto* header = new QWidget(columnWidget());
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    //: A button of the This Week page: shows the week before
    earlier_ = chevron(QStringLiteral("chevron.backward"), tr("Earlier"), header);
    title_ = label({}, Fonts::title3(QFont::DemiBold), ColorName::primary, header);
    //: A button of the This Week page: shows the week after
    later_ = chevron(QStringLiteral("chevron.forward"), tr("Later"), header);
    //: A button of the This Week page: shows the week on the dashboard's charts
    charts_ = new QPushButton(tr("Show on the Charts"), header);
    row->addWidget(earlier_);
    row->addWidget(title_);
    row->addWidget(later_);
    row->addStretch(1);
    row->addWidget(charts_);
    addWidget(header);
    body_ = new QWidget(columnWidget());
    auto* bodyLayout = new QVBoxLayout(body_);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(spacing);
    addWidget(body_);
    connect(earlier_, &QToolButton::clicked, this, &WeekPage::earlier);
    connect(later_, &QToolButton::clicked, this, &WeekPage::later);
    connect(charts_, &QPushButton::clicked, this, [this] { openOverWeek(DashboardPage::overview); });
    // The week's dates are written in the zone now in use.
    connect(context_.model, &DashboardModel::timeZoneChanged, this, [this] {
        showHeader();
        showBody();
    });
    // Comes last because it fills the title, the buttons and the body made above.
    load();
}

// Tells a summary still being made that nobody waits for it; its callback finds the page gone
// through its QPointer.
WeekPage::~WeekPage() { stop_.request_stop(); }

void WeekPage::earlier() {
    // Asked again here because the button was enabled at the last showHeader() and the clock has
    // moved on since.
    if (!state_.canGoEarlier(context_.model->now())) return;
    // Cleared before load(), whose showBody() would otherwise draw the old week's figures under
    // the new title.
    summary_.reset();
    state_.goEarlier(context_.model->now());
    load();
    tellWeek();
}

void WeekPage::later() {
    if (!state_.canGoLater()) return;
    summary_.reset();
    state_.goLater(context_.model->now());
    load();
    // Has to follow load(), which writes the title that is read out.
    tellWeek();
}

// The week a step brings is told, as a sighted user sees it in the title: a
// reader speaks no label's new text, and the keyboard stays on the button.
void WeekPage::tellWeek() { announceToReader(*this, title_->text()); }

void WeekPage::load() {
    // Each load takes a new number, and its callback carries that number. After two quick steps
    // the first answer finds a higher number in the page and is dropped, even if it arrives last.
    const std::uint64_t generation = ++generation_;
    // The summary of the week shown before is no longer wanted.
    stop_.request_stop();
    // A stop source can't be reset once stopped, so the next summary needs a fresh one or it would
    // start out cancelled.
    stop_ = std::stop_source();
    showHeader();
    showBody();
    const std::shared_ptr<HistoryArchive>& archive = context_.monitor->archive();
    if (!archive) return;
    const DateInterval week = state_.shown(context_.model->now());
    QPointer<WeekPage> self(this);
    summarize_(archive, week.start, week.end, GregorianCalendar::currentTimeZone(), stop_.get_token(),
               [self, generation](WeekSummary summary) {
                   // A summary of a week no longer shown is dropped.
                   if (!self || generation != self->generation_) return;
                   self->summary_ = std::move(summary);
                   self->showBody();
               });
}

void WeekPage::showHeader() {
    // The clock is read once, so that the title and both buttons are worked out for the same
    // moment.
    const Date now = context_.model->now();
    const DateInterval week = state_.shown(now);
    title_->setText(formatDateInterval(week.start, week.end, "MMMd"));
    setEnabledKeepingKeyboard(*earlier_, state_.canGoEarlier(now), *later_);
    setEnabledKeepingKeyboard(*later_, state_.canGoLater(), *earlier_);
}

// The interval is worked out at the click, so the running week reaches up to that moment. The
// range is set before the page is selected, so the page opens with it in place.
void WeekPage::openOverWeek(DashboardPage page) {
    const DateInterval week = state_.shown(context_.model->now());
    context_.model->showRange(week.start, week.end);
    context_.model->setSelection(page);
}

// Builds the body anew from summary_ in one of three forms: a busy row while there is none, a
// single card when the week has no recorded minutes, and otherwise the cards and tiles.
void WeekPage::showBody() {
    auto* layout = static_cast<QVBoxLayout*>(body_->layout());
    // takeAt() hands over the layout item but not its widget, so both are released here. The
    // widget waits for the event loop, as one of its own events may still be under way.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    if (!summary_) {
        auto* row = new QWidget(body_);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 60 - spacing, 0, 0);
        auto* busy = new QProgressBar(row);
        // An equal minimum and maximum of 0 make Qt show a moving bar without a percentage.
        busy->setRange(0, 0);
        busy->setMaximumWidth(120);
        busy->setTextVisible(false);
        //: Shown while the This Week page reads the week from the history
        const QString reading = tr("Reading the week…");
        busy->setAccessibleName(reading);
        line->addStretch(1);
        line->addWidget(busy);
        line->addWidget(label(reading, Fonts::callout(), ColorName::secondary, row));
        line->addStretch(1);
        layout->addWidget(row);
        return;
    }
    const WeekSummary& summary = *summary_;
    if (summary.minutes == 0) {
        auto* card = new DashboardCard({}, body_);
        QLabel* text = label(
            //: The This Week page for a week without history
            tr("Nothing was recorded that week: Tavrick wasn't running, or the history doesn't go back that far."),
            Fonts::callout(), ColorName::secondary, card);
        text->setWordWrap(true);
        card->content()->addWidget(text);
        layout->addWidget(card);
        return;
    }

    auto* busiest = new QWidget(body_);
    auto* busiestGrid = new AdaptiveGridLayout(250, 16, busiest);
    for (CulpritKind kind : {CulpritKind::cpu, CulpritKind::memory, CulpritKind::energy, CulpritKind::disk,
                             CulpritKind::network}) {
        auto* card = new DashboardCard({}, busiest);
        card->content()->setSpacing(5);
        const QString heading = CulpritTotalsModel::listTitle(kind);
        card->setAccessibleName(heading);
        card->content()->addWidget(new ComponentWidget<SectionTitle>(SectionTitle{heading, std::nullopt}, card));
        const auto found = summary.busiest.find(kind);
        // Asked before the list is looked at: where process energy can't be had, the card says so
        // instead of "None recorded", which would read as a quiet week.
        if (kind == CulpritKind::energy && processEnergyMissing(false)) {
            QLabel* text =
                label(missingPartText(MissingPart::processEnergy, false), Fonts::callout(), ColorName::secondary, card);
            text->setWordWrap(true);
            card->content()->addWidget(text);
        } else if (found == summary.busiest.end() || found->second.empty()) {
            //: A busiest-apps card of the This Week page without apps
            card->content()->addWidget(label(tr("None recorded"), Fonts::callout(), ColorName::secondary, card));
        } else {
            // Takes the first three in the summary's order: five apps give three rows, two give
            // two.
            for (std::size_t i = 0; i < found->second.size() && i < 3; ++i) {
                const Culprit& app = found->second[i];
                auto* row = new QHBoxLayout;
                row->setSpacing(6);
                auto* icon = new QLabel(card);
                const auto path = summary.paths.find(app.name);
                icon->setPixmap(appIcon(path == summary.paths.end() ? std::nullopt
                                                                     : std::optional<std::string>(path->second))
                                    .pixmap(16, 16));
                // The fixed size keeps the names aligned even when an icon's pixmap comes out
                // smaller.
                icon->setFixedSize(16, 16);
                // The app's name stands beside it.
                setAccessibleView(*icon, AccessibleView::decoration());
                auto* name = new ElidedLabel(card);
                name->setFont(Fonts::callout());
                name->setFullText(QString::fromStdString(app.name));
                row->addWidget(icon);
                row->addWidget(name, 1);
                // The span is the summary's own, not the interval shown now, which for the running
                // week has moved on since the summary was asked for.
                row->addWidget(label(formatCulpritTotal(kind, app.value, summary.end.secondsSince(summary.start)),
                                     Fonts::callout(), ColorName::secondary, card));
                card->content()->addLayout(row);
            }
        }
        busiestGrid->addWidget(card);
    }
    layout->addWidget(busiest);

    // Celsius stands when there are no settings, no stored unit or a value other than
    // "fahrenheit".
    const bool fahrenheit = context_.settings && context_.settings->string(SettingsKeys::temperatureUnit)
                                                         .value_or("celsius") == "fahrenheit";
    auto* tiles = new QWidget(body_);
    auto* tilesGrid = new AdaptiveGridLayout(250, 16, tiles);
    const auto addTile = [&](const QString& title, const char* symbol, const QStringList& lines, DashboardPage page) {
        auto* tile = new WeekTileButton(title, QLatin1String(symbol), lines, tiles);
        // The page is captured by value, because the connection outlives this call and its
        // arguments.
        connect(tile, &QAbstractButton::clicked, this, [this, page] { openOverWeek(page); });
        tilesGrid->addWidget(tile);
    };
    //: A tile of the This Week page
    addTile(tr("Sleep"), "moon.zzz", WeekSentences::sleep(summary), DashboardPage::power);
    //: A tile of the This Week page
    addTile(tr("Heat"), "thermometer.medium", WeekSentences::heat(summary, fahrenheit), DashboardPage::sensors);
    //: A tile of the This Week page
    addTile(tr("Network"), "network", WeekSentences::network(summary), DashboardPage::network);
    // This tile and the next appear only when there is something to tell, so the grid holds three
    // to five tiles.
    if (auto lines = WeekSentences::batteryAndDisk(summary))
        //: A tile of the This Week page
        addTile(tr("Battery and Disk"), "internaldrive", *lines, DashboardPage::disk);
    if (!summary.appsOpened.empty())
        //: A tile of the This Week page
        addTile(tr("Apps Opened"), "app.badge", {WeekSentences::appsOpened(summary)}, DashboardPage::processes);
    layout->addWidget(tiles);

    // A week without alerts gets no card at all, unlike the busiest apps, whose cards stay and say
    // that they are empty.
    if (!summary.alerts.empty()) {
        auto* card = new DashboardCard({}, body_);
        //: The list of notifications posted during the week
        EventList list{tr("Alerts"), summary.alerts, 10, true};
        card->content()->addWidget(new ComponentWidget<EventList>(std::move(list), card));
        layout->addWidget(card);
    }
}

} // namespace tavrick
