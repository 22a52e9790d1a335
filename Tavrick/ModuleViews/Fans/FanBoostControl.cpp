/*
 * Builds the section's widgets once and then only refills them. Signals from the monitor, the
 * model and the helper, and a change of the temperature unit, run refresh(), which makes view_
 * anew and copies it into the widgets. Clicks go the other way, to the model's setLevel() or
 * setCurve(), and their result comes back through the model's signals. Beside this runs a loop of
 * status reads: generation_ tells the current run from replaced ones, and refreshing_ keeps it to
 * one read at a time.
 */
#include "ModuleViews/Fans/FanBoostControl.h"

#include "Support/LoopTimer.h"
#include "App/Monitor/Monitor.h"
#include "App/Settings/AppSettings.h"
#include "App/Settings/SettingsStore.h"
#include "Components/Rows/Notice.h"
#include "Components/Rows/SectionTitle.h"
#include "Components/Rows/TextBlock.h"
#include "Components/Style/ComponentWidget.h"
#include "Components/Style/Fonts.h"
#include "Components/Support/SegmentedChoice.h"
#include "Components/Support/ShownWhen.h"
#include "Components/Visibility/WindowVisibilityReader.h"
#include "Models/HelperClient.h"
#include "ModuleViews/Fans/FanCurveChart.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QCoro/QCoroTask>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavrick {

namespace {

// Seconds from the end of one status read to the start of the next.
constexpr double refreshSeconds = 2;

} // namespace

// The order matters: refresh() uses the widget pointers unchecked, so they must exist before the
// signals are connected and before the first refresh() at the end. The timer must likewise be in
// place before the visibility reader, whose report leads through setOnScreen() to restartRefresh()
// and timer_->cancel().
FanBoostControl::FanBoostControl(Monitor& monitor, FanBoostModel& model, HelperClient& helper, SettingsStore* settings,
                                 QWidget* parent)
    : QWidget(parent), monitor_(monitor), model_(&model), helper_(&helper), settings_(settings) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(static_cast<int>(FanBoostControlModel::spacing));
    title_ = new ComponentWidget<SectionTitle>();
    column->addWidget(title_);

    // The five choices as one segmented row; its label is its accessible name.
    picker_ = new QWidget();
    picker_->setAccessibleName(
        QCoreApplication::translate("FanBoostControl", "Fan boost", "Accessible name of the row of Fan Boost levels"));
    auto* segments = new QHBoxLayout(picker_);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    group_ = new QButtonGroup(this);
    group_->setExclusive(true);
    for (FanBoostModel::Level level : FanBoostModel::allLevels) {
        auto* button = new QPushButton(QString::fromStdString(FanBoostModel::title(level)));
        button->setCheckable(true);
        button->setFont(Fonts::callout());
        button->setFocusPolicy(Qt::StrongFocus);
        button->setAccessibleName(button->text());
        // A narrow section squeezes the segments down to their titles, never into them.
        button->setMinimumWidth(QFontMetrics(button->font()).horizontalAdvance(button->text()) + 16);
        button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        segments->addWidget(button);
        // The level's number is both the button's id, by which refresh() finds the one to check,
        // and its index in levels_. That array has five places, so the enum's values must stay
        // within 0 to 4.
        group_->addButton(button, static_cast<int>(level));
        levels_[static_cast<std::size_t>(level)] = button;
        // clicked comes from a press, not from setChecked(), so when refresh() checks a button to
        // match the model, no setLevel() goes back to it.
        connect(button, &QPushButton::clicked, this, [this, level] {
            if (!model_) return;
            // The model changes its level at once; the section follows it.
            QCoro::connect(model_->setLevel(level), this, [] {});
        });
    }
    segments->addStretch(1);
    makeSegmentedChoice(*picker_, *group_, picker_->accessibleName());
    column->addWidget(picker_);

    curve_ = new QWidget();
    auto* curveRow = new QHBoxLayout(curve_);
    curveRow->setContentsMargins(0, 0, 0, 0);
    curveRow->setSpacing(16);
    auto* steppers = new QVBoxLayout();
    steppers->setSpacing(4);
    // Row 0 is the start temperature and row 1 the full one. The buttons lie in steps_ as row * 2
    // + raise: 0 lowers the start, 1 raises it, 2 lowers the full temperature, 3 raises it.
    // stepButton() and refresh() count on the same layout.
    for (int row = 0; row < 2; ++row) {
        auto* line = new QHBoxLayout();
        line->setSpacing(6);
        auto* label = new QLabel();
        label->setTextFormat(Qt::PlainText);
        label->setFont(Fonts::callout());
        label->setFixedWidth(92);
        label->setForegroundRole(QPalette::PlaceholderText);
        auto* value = new QLabel();
        value->setTextFormat(Qt::PlainText);
        value->setFont(Fonts::callout());
        value->setFixedWidth(48);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(label);
        line->addWidget(value);
        for (int raise = 0; raise < 2; ++raise) {
            auto* button = new QToolButton();
            button->setText(raise ? QStringLiteral("+") : QStringLiteral("−"));
            button->setFocusPolicy(Qt::StrongFocus);
            // Holding a button down makes one step, and so one write of the curve, not a stream of
            // them.
            button->setAutoRepeat(false);
            line->addWidget(button);
            steps_[static_cast<std::size_t>(row * 2 + raise)] = button;
            // Only a click writes: drawing the section never sets the curve.
            connect(button, &QToolButton::clicked, this, [this, row, raise] { step(row == 0, raise == 1); });
        }
        curveLabels_[static_cast<std::size_t>(row)] = label;
        curveValues_[static_cast<std::size_t>(row)] = value;
        steppers->addLayout(line);
    }
    curveRow->addLayout(steppers);
    chart_ = new FanCurveChart();
    curveRow->addWidget(chart_, 1);
    column->addWidget(curve_);

    explanation_ = new ComponentWidget<TextBlock>();
    helperNotice_ = new ComponentWidget<Notice>();
    failureNotice_ = new ComponentWidget<Notice>();
    column->addWidget(explanation_);
    column->addWidget(helperNotice_);
    column->addWidget(failureNotice_);

    setRefreshTimer(std::make_unique<BootLoopTimer>());

    connect(&monitor_, &Monitor::readingChanged, this, &FanBoostControl::refresh);
    connect(&model, &FanBoostModel::levelChanged, this, &FanBoostControl::refresh);
    connect(&model, &FanBoostModel::curveChanged, this, &FanBoostControl::refresh);
    connect(&model, &FanBoostModel::statusChanged, this, &FanBoostControl::refresh);
    connect(&model, &FanBoostModel::messageChanged, this, &FanBoostControl::refresh);
    // The loop of reads ends by itself when the helper is not installed, so a change of its state
    // has to start it again as well as redraw.
    connect(&helper, &HelperClient::stateChanged, this, [this] {
        refresh();
        restartRefresh();
    });
    if (settings_) settings_->observe(SettingsKeys::temperatureUnit, this, [this] { refresh(); });
    // The callback holds a QPointer, so a report that arrives once the section is gone does
    // nothing.
    new WindowVisibilityReader(this, [self = QPointer<FanBoostControl>(this)](bool visible) {
        if (self) self->setOnScreen(visible);
    });
    refresh();
}

// Defined here because the header only declares LoopTimer, and the unique_ptr needs the whole type
// to delete it.
FanBoostControl::~FanBoostControl() = default;

// Takes ownership of a timer that must not be null, since it is used unchecked from here on.
// Replacing the old timer destroys it together with its connection, and a wait pending in it is
// not carried over to the new one.
void FanBoostControl::setRefreshTimer(std::unique_ptr<LoopTimer> timer) {
    timer_ = std::move(timer);
    connect(timer_.get(), &LoopTimer::finished, this, [this](bool fired) {
        // generation_ is read when the timer fires, not when it was started, so the check in
        // refreshStatus() cannot tell an outdated wait. Ending such a wait is the job of
        // timer_->cancel() in restartRefresh().
        if (fired) refreshStatus(generation_);
    });
}

QToolButton* FanBoostControl::stepButton(bool startRow, bool raise) const {
    return steps_[static_cast<std::size_t>((startRow ? 0 : 2) + (raise ? 1 : 0))];
}

// Takes a fresh snapshot each time. A model or helper that has been destroyed leaves its inputs at
// their defaults: automatic, no status, not installed.
void FanBoostControl::refresh() {
    FanBoostControlModel::Inputs inputs;
    if (model_) {
        inputs.level = model_->level();
        inputs.curve = model_->curve();
        inputs.status = model_->status();
        inputs.message = model_->message();
    }
    if (helper_) inputs.helper = helper_->state();
    // Without a settings store the temperatures are shown in Celsius.
    inputs.fahrenheit = settings_ && currentTemperatureUnit(*settings_) == TemperatureUnit::fahrenheit;
    view_ = FanBoostControlModel::make(monitor_.reading(), inputs);
    setShownWhen(this, view_.isShown);
    // A hidden section keeps the old contents of its widgets while view_ is already the empty
    // model; the next refresh() with fans in the reading fills them all again.
    if (!view_.isShown) return;

    title_->setComponent({view_.title, view_.summary});
    if (auto* button = group_->button(view_.selected); button && !button->isChecked()) button->setChecked(true);
    picker_->setEnabled(view_.controlsEnabled);
    curve_->setVisible(view_.showsCurve);
    curve_->setEnabled(view_.controlsEnabled);
    const FanBoostControlModel::CurveRow* rows[] = {&view_.start, &view_.full};
    for (std::size_t row = 0; row < 2; ++row) {
        curveLabels_[row]->setText(rows[row]->label);
        curveValues_[row]->setText(rows[row]->valueText);
        // These add to the state of curve_: Qt keeps a child disabled while its parent is, so a
        // step button works only when the controls are enabled and its own step stays within the
        // bounds.
        steps_[row * 2]->setEnabled(rows[row]->canLower());
        steps_[row * 2 + 1]->setEnabled(rows[row]->canRaise());
        steps_[row * 2]->setAccessibleName(
            QCoreApplication::translate("FanBoostControl", "Lower %1",
                                        "Accessible name of the button that lowers a curve temperature by 5 degrees")
                .arg(rows[row]->label));
        steps_[row * 2 + 1]->setAccessibleName(
            QCoreApplication::translate("FanBoostControl", "Raise %1",
                                        "Accessible name of the button that raises a curve temperature by 5 degrees")
                .arg(rows[row]->label));
    }
    chart_->setModel(view_.chart, inputs.fahrenheit);
    explanation_->setComponent({view_.explanation, Fonts::caption(), {ColorName::secondary}, true});
    helperNotice_->setVisible(view_.helperNotice.has_value());
    if (view_.helperNotice) helperNotice_->setComponent({QStringLiteral("lock"), *view_.helperNotice});
    failureNotice_->setVisible(view_.failureNotice.has_value());
    if (view_.failureNotice)
        failureNotice_->setComponent({QStringLiteral("exclamationmark.triangle"), *view_.failureNotice});
}

// Works from the row last drawn and takes the other temperature unchanged from the model. With the
// curve at 60 and 80, raising the start passes since 65 is not above its upper bound of 75, and
// setCurve(65, 80) is called. With 75 and 80 the same click returns early, because 80 is above 75.
void FanBoostControl::step(bool startRow, bool raise) {
    if (!model_) return;
    const auto& row = startRow ? view_.start : view_.full;
    if (raise ? !row.canRaise() : !row.canLower()) return;
    const double value = row.value + (raise ? FanBoostControlModel::step : -FanBoostControlModel::step);
    const FanCurve curve = model_->curve();
    // Nothing is redrawn here: the new values show once the model reports curveChanged.
    QCoro::connect(startRow ? model_->setCurve(value, curve.full) : model_->setCurve(curve.start, value), this, [] {});
}

void FanBoostControl::setOnScreen(bool visible) {
    // A repeated report of the same visibility must not start a new run, as each new run reads at
    // once instead of waiting its period.
    if (visible == onScreen_) return;
    onScreen_ = visible;
    restartRefresh();
}

// Serves to stop the loop as well as to start it: when the section is off screen or the helper is
// not installed, refreshStatus() returns without a read and nothing is left waiting.
void FanBoostControl::restartRefresh() {
    // A new run: a read in flight finishes, but the run it belonged to ends;
    // the new run's first read starts at once, or as soon as that one ends.
    ++generation_;
    timer_->cancel();
    if (!refreshing_) refreshStatus(generation_);
}

// Starts one read if its run is still the current one and the section is on screen with the helper
// installed. Otherwise it returns without setting the timer, so the loop rests until
// restartRefresh() is called.
void FanBoostControl::refreshStatus(std::uint64_t generation) {
    if (generation != generation_ || !onScreen_ || !model_ || !helper_ ||
        helper_->state() != HelperService::State::installed)
        return;
    // Set before the read begins: set afterwards, it could stay true for good if the read ended at
    // once, and restartRefresh() would then never start another.
    refreshing_ = true;
    ++statusReads_;
    // For example, a read of run 4 is out while the window is hidden and shown again, which makes
    // the run 6. When the read ends, 4 differs from 6 and a single read for run 6 begins. Had the
    // window stayed hidden, the run would be 5 and refreshStatus(5) would return at its first
    // check.
    QCoro::connect(model_->refreshStatus(), this, [this, generation] {
        refreshing_ = false;
        // A run replaced while this read was out begins now, without a wait;
        // the run that goes on waits its period.
        if (generation != generation_)
            refreshStatus(generation_);
        else if (onScreen_ && helper_ && helper_->state() == HelperService::State::installed)
            timer_->start(refreshSeconds);
    });
}

} // namespace tavrick
