/*
 * Shows the apps that keep the machine awake and, below them, its recent sleeps. Signals from the
 * monitor and the sleep history lead to refresh, which builds a new model and hands its parts to
 * child widgets created once in the constructor. BlockerList paints the app rows, and its size,
 * painting, tooltips and spoken text all start from the same FixedRows plan, so they agree on
 * which rows exist.
 */
#include "ModuleViews/Sleep/SleepView.h"

#include "App/Monitor/Monitor.h"
#include "App/Monitor/SamplingModifier.h"
#include "App/Sleep/SleepHistory.h"
#include "Components/Processes/AppIcons.h"
#include "Components/Rows/FixedRows.h"
#include "Components/Rows/IconRow.h"
#include "Components/Rows/TextBlock.h"
#include "Components/Style/ComponentWidget.h"
#include "Components/Style/Fonts.h"
#include "Components/Style/TextPainting.h"
#include "Components/Visibility/WindowVisibilityReader.h"
#include "ModuleViews/Sleep/SleepSummary.h"

#include <QVBoxLayout>

#include <algorithm>

namespace tavrick {

namespace {

constexpr double iconSize = 16;
constexpr double gap = 6;

// A hairline between two sleeps.
class Divider : public QWidget {
public:
    Divider() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The color is resolved at each paint, so a change of appearance shows at the next one.
        painter.fillRect(rect(), resolve({ColorName::separator}, appearanceOf(this)));
    }
};

} // namespace

QSizeF BlockerList::sizeHint() const {
    const FixedRows plan = FixedRows::plan(static_cast<long long>(rows.size()), count);
    // The height follows the row plan; the width is only a starting size, as the list stretches
    // horizontally.
    return {240, plan.height(SleepViewModel::rowSpacing)};
}

// Fills each row from both ends: the icon at the left, then age and kind from the right edge
// inwards, and the app name in what remains.
void BlockerList::paint(QPainter& painter, const QRectF& rect, Appearance appearance) const {
    const FixedRows plan = FixedRows::plan(static_cast<long long>(rows.size()), count);
    if (plan.showsEmpty) {
        paintEmptyText(painter, FixedRows::slotRect(rect, 0, SleepViewModel::rowSpacing), emptyText, appearance);
        return;
    }
    const QFont font = Fonts::callout();
    for (int i = 0; i < plan.rows; ++i) {
        const auto& row = rows[static_cast<std::size_t>(i)];
        const QRectF slot = FixedRows::slotRect(rect, i, SleepViewModel::rowSpacing);
        // Centers the icon in its slot: in one from 0 to 20 the middle is 10, so the icon runs
        // from 2 to 18.
        const QRectF iconRect(slot.left(), slot.center().y() - iconSize / 2, iconSize, iconSize);
        AppIconCache::shared().icon(row.path).paint(&painter, iconRect.toAlignedRect());
        double right = slot.right();
        if (row.age) {
            // ageWidth is a minimum that keeps the kinds aligned across rows with short ages; a
            // longer age widens its own column and moves the kind left.
            const double width = std::max(SleepViewModel::ageWidth, textWidth(*row.age, font));
            drawTextLine(painter, QRectF(right - width, slot.top(), width, slot.height()), *row.age, font,
                         resolve({ColorName::secondary}, appearance), Qt::AlignRight);
            right -= width + gap;
        }
        const double kindWidth = textWidth(row.kind, font);
        drawTextLine(painter, QRectF(right - kindWidth, slot.top(), kindWidth, slot.height()), row.kind, font,
                     resolve({ColorName::secondary}, appearance), Qt::AlignRight);
        // In a row 240 wide, an age of 40 leaves the right edge at 194 and a kind of 50 moves it
        // to 138. The name starts at 22, after icon and gap, and gets 116.
        right -= kindWidth + gap;
        const double left = iconRect.right() + gap;
        // Long kinds and ages can use up the row, so the width is held at zero instead of going
        // negative.
        drawTextLine(painter, QRectF(left, slot.top(), std::max(0.0, right - left), slot.height()), row.app, font,
                     resolve({ColorName::primary}, appearance), Qt::AlignLeft, Qt::ElideMiddle);
    }
}

QString BlockerList::toolTipAt(QPointF point, QSizeF size) const {
    const std::vector<QRectF> rects = rowRects(size);
    // Rectangle i belongs to row i, because rowRects goes through the plan in the order of rows. A
    // point outside every slot gives an empty string.
    for (std::size_t i = 0; i < rects.size(); ++i)
        if (rects[i].contains(point)) return rows[i].toolTip;
    return {};
}

std::vector<QRectF> BlockerList::rowRects(QSizeF size) const {
    const FixedRows plan = FixedRows::plan(static_cast<long long>(rows.size()), count);
    std::vector<QRectF> rects;
    // The slots are measured from the origin, so a point tested against them has to be relative to
    // the list's own top left corner.
    for (int i = 0; i < plan.rows; ++i)
        rects.push_back(FixedRows::slotRect(QRectF(QPointF(), size), i, SleepViewModel::rowSpacing));
    return rects;
}

AccessibleView BlockerList::accessibleView() const {
    const FixedRows plan = FixedRows::plan(static_cast<long long>(rows.size()), count);
    QStringList items;
    // Reads out the planned rows only, so blockers without a painted row are left out here too.
    for (int i = 0; i < plan.rows; ++i) {
        const auto& row = rows[static_cast<std::size_t>(i)];
        items << joinedForReading({row.app, row.kind, row.age.value_or(QString())});
    }
    return AccessibleView::listOr(title, items, plan.showsEmpty ? emptyText : QString());
}

SleepView::SleepView(Monitor& monitor, SleepHistory* history, bool isRemote, int count, int sleeps, QWidget* parent)
    : QWidget(parent), monitor_(monitor), history_(history), isRemote_(isRemote), count_(count), sleeps_(sleeps) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(static_cast<int>(SleepViewModel::spacing));
    title_ = new ComponentWidget<SectionTitle>();
    blockers_ = new ComponentWidget<BlockerList>();
    more_ = new ComponentWidget<TextBlock>();
    sleepsTitle_ = new ComponentWidget<SectionTitle>();
    sleepsEmpty_ = new ComponentWidget<TextBlock>();
    sleepsBox_ = new QWidget();
    auto* box = new QVBoxLayout(sleepsBox_);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(static_cast<int>(SleepViewModel::spacing));
    // The order of this list is the order on screen. Adding the widgets to the layout also makes
    // them children of the view, which then deletes them.
    for (QWidget* widget : std::initializer_list<QWidget*>{title_, blockers_, more_, sleepsTitle_, sleepsEmpty_, sleepsBox_})
        column->addWidget(widget);

    sampling_ = new SamplingModifier(this, monitor_, SampleParts::sleep, true);
    // The guarded pointer turns the callback into a no-op once the view is gone.
    new WindowVisibilityReader(this, [self = QPointer<SleepView>(this)](bool visible) {
        if (self) self->setOnScreen(visible);
    });
    // Needs the child widgets and the box layout made above, and gives them content and visibility
    // before the first signal arrives.
    refresh();
    connect(&monitor_, &Monitor::readingChanged, this, &SleepView::refresh);
    // The history describes this machine, so a remote page doesn't listen to it.
    if (history_ && !isRemote_) {
        connect(history_, &SleepHistory::sessionsChanged, this, &SleepView::refresh);
        connect(history_, &SleepHistory::isReadableChanged, this, &SleepView::refresh);
        connect(history_, &SleepHistory::readFinished, this, &SleepView::refresh);
    }
}

void SleepView::setOnScreen(bool visible) {
    // Hiding the window does nothing, and neither does showing it on a remote page. history_
    // becomes null by itself if the history is destroyed, hence the test.
    if (visible && !isRemote_ && history_) history_->refresh(false);
}

void SleepView::refresh() {
    SleepViewModel::Sleeps sleeps;
    if (history_ && !isRemote_) {
        // Points into the history's own list and is used for the make call below.
        sleeps.sessions = &history_->sessions();
        sleeps.isReadable = history_->isReadable();
        // False only while a read is running and readAt has no value yet, which tells a first read
        // in progress from a history that is really empty.
        sleeps.hasRead = history_->readAt().has_value() || !history_->isReading();
    }
    model_ = SleepViewModel::make(monitor_.reading(), sleeps, isRemote_, count_, sleeps_);
    title_->setComponent(model_.title);
    // The section's title goes along as the name under which the rows are read aloud.
    blockers_->setComponent({model_.rows, model_.count, model_.emptyText, model_.title.title});
    // An optional part is hidden when absent and its widget keeps the old content, so visibility
    // is set on each refresh.
    more_->setVisible(model_.more.has_value());
    if (model_.more) more_->setComponent({*model_.more, Fonts::caption(), {ColorName::secondary}, false});
    sleepsTitle_->setVisible(model_.sleepsTitle.has_value());
    if (model_.sleepsTitle) sleepsTitle_->setComponent(*model_.sleepsTitle);
    sleepsEmpty_->setVisible(model_.sleepsEmptyText.has_value());
    if (model_.sleepsEmptyText)
        sleepsEmpty_->setComponent({*model_.sleepsEmptyText, Fonts::callout(), {ColorName::secondary}, true});

    // The summaries are kept and reused; only a longer list adds widgets.
    auto* box = static_cast<QVBoxLayout*>(sleepsBox_->layout());
    // Adds a divider and a summary together, so both vectors keep the same length and index i
    // means the same sleep in each.
    while (summaries_.size() < model_.sleeps.size()) {
        auto* divider = new Divider();
        auto* summary = new ComponentWidget<SleepSummary>();
        box->addWidget(divider);
        box->addWidget(summary);
        dividers_.push_back(divider);
        summaries_.push_back(summary);
    }
    // Runs over all widgets, not just the sleeps: when five sleeps become three, the pairs at 3
    // and 4 are hidden and wait for reuse.
    for (std::size_t i = 0; i < summaries_.size(); ++i) {
        const bool shown = i < model_.sleeps.size();
        summaries_[i]->setVisible(shown);
        // The first divider stays hidden, as there is no sleep above it to separate.
        dividers_[i]->setVisible(shown && i > 0);
        if (shown) summaries_[i]->setComponent({model_.sleeps[i]});
    }
    // Hiding the empty box also takes its spacing out of the column.
    sleepsBox_->setVisible(!model_.sleeps.empty());
}

} // namespace tavrick
