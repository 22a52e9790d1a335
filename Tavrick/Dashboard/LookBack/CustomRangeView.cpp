/*
 * Lets the user pick a range of days with a start and an end time, and has the dashboard show it.
 * The month calendar draws the days and reports a picked one by signal; the range view around it
 * owns the model, feeds picks and edited times into it and then copies the model's state back into
 * every control. The calendar works on a part of that same model, so both see one state, and a
 * change to it shows only after a refresh. The popover wraps the view, places it by its anchor and
 * closes once a range was applied.
 */
#include "Dashboard/LookBack/CustomRangeView.h"

#include "Components/Style/Fonts.h"
#include "Components/Style/Palette.h"
#include "Components/Style/SymbolIcons.h"
#include "Style/ThemeColor.h"
#include "Components/Support/AccessibleView.h"
#include "Dashboard/DashboardModel.h"
#include "Dashboard/DashboardSymbols.h"
#include "Components/Style/Tone.h"
#include "Support/ShortenedText.h"

#include <QAccessible>
#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavrick {

namespace {

QColor inkColor(RangeCalendarModel::Ink ink, Appearance appearance) {
    switch (ink) {
    case RangeCalendarModel::Ink::onAccent: return QColor(Qt::white);
    case RangeCalendarModel::Ink::accent: return resolve(Palette::accent, appearance);
    case RangeCalendarModel::Ink::primary: return resolve({ColorName::primary}, appearance);
    case RangeCalendarModel::Ink::tertiary: return resolve({ColorName::tertiary}, appearance);
    case RangeCalendarModel::Ink::quaternary: return resolve({ColorName::quaternary}, appearance);
    }
    // Reached only by a value outside the enumeration, as each case above returns.
    return resolve({ColorName::primary}, appearance);
}

// A rectangle with its left and right corner pairs rounded apart.
QPainterPath band(const QRectF& rect, double left, double right) {
    // Walks clockwise from the top left. Qt measures arc angles counterclockwise from three
    // o'clock, hence the sweeps of -90; a radius of 0 skips the arc and leaves a square corner.
    QPainterPath path;
    path.moveTo(rect.left() + left, rect.top());
    path.lineTo(rect.right() - right, rect.top());
    if (right > 0) path.arcTo(rect.right() - 2 * right, rect.top(), 2 * right, 2 * right, 90, -90);
    path.lineTo(rect.right(), rect.bottom() - right);
    if (right > 0) path.arcTo(rect.right() - 2 * right, rect.bottom() - 2 * right, 2 * right, 2 * right, 0, -90);
    path.lineTo(rect.left() + left, rect.bottom());
    if (left > 0) path.arcTo(rect.left(), rect.bottom() - 2 * left, 2 * left, 2 * left, 270, -90);
    path.lineTo(rect.left(), rect.top() + left);
    if (left > 0) path.arcTo(rect.left(), rect.top(), 2 * left, 2 * left, 180, -90);
    path.closeSubpath();
    return path;
}

// The two conversions carry hours and minutes only, so seconds of a QTime are dropped on the way
// into the model.
QTime toTime(HourMinute time) { return QTime(time.hour, time.minute); }
HourMinute fromTime(const QTime& time) { return {time.hour(), time.minute()}; }

} // namespace

// ---- RangeCalendar -------------------------------------------------------------

RangeCalendar::RangeCalendar(RangeCalendarModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    registerDashboardSymbols();
    setObjectName(QStringLiteral("rangeCalendar"));
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt sends move events only while a button is held, and the hovered day
    // would not follow the pointer.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    //: The custom range popover's month calendar, for screen readers
    name_ = tr("Calendar");
    const auto makeButton = [this](const QString& name) {
        auto* button = new QToolButton(this);
        button->setAutoRaise(true);
        // Keeps the keyboard focus on the calendar when a month button is clicked, so the arrow
        // keys go on moving the day.
        button->setFocusPolicy(Qt::NoFocus);
        button->setAccessibleName(name);
        button->setToolTip(name);
        button->setFixedSize(22, 22);
        button->setIconSize(QSize(12, 12));
        return button;
    };
    //: The range calendar's button that turns to the month before
    earlier_ = makeButton(tr("Earlier month"));
    //: The range calendar's button that turns to the month after
    later_ = makeButton(tr("Later month"));
    connect(earlier_, &QToolButton::clicked, this, [this] {
        // Asked again at the click, since the button's enabled state dates from the last refresh.
        if (!model_.canStep(-1)) return;
        model_.step(-1);
        refresh();
    });
    connect(later_, &QToolButton::clicked, this, [this] {
        if (!model_.canStep(1)) return;
        model_.step(1);
        refresh();
    });
    setFixedSize(sizeHint());
    // Two buttons of 22 with a gap of 2, flush with the right edge: the first starts 46 before it,
    // the second 22 before it.
    earlier_->move(7 * cellWidth - 2 * 22 - 2, 1);
    later_->move(7 * cellWidth - 22, 1);
    refresh();
}

QSize RangeCalendar::sizeHint() const {
    const int hint = QFontMetrics(Fonts::caption()).height();
    // Room for six weeks is kept whatever the month needs, so the popover does not change height
    // and the month buttons stay put as months turn.
    return {7 * cellWidth, gridTop() + symbolRowHeight + 6 * (rowSpacing + cellHeight) + partSpacing + hint};
}

int RangeCalendar::gridTop() const { return headerHeight + partSpacing; }

// Rows and columns count from 0. Columns touch, which lets the range band run through a week
// without breaks, while rows are rowSpacing apart. Painting, hit-testing and the screen reader's
// rectangles all take their cells from here.
QRect RangeCalendar::cellRect(int row, int column) const {
    return {column * cellWidth, gridTop() + symbolRowHeight + rowSpacing + row * (cellHeight + rowSpacing), cellWidth,
            cellHeight};
}

std::optional<Date> RangeCalendar::dayAt(const QPoint& point) const {
    // Only cells that hold a day answer. The blanks before and after the month, the gaps between
    // rows and the header give no day.
    for (int w = 0; w < static_cast<int>(weeks_.size()); ++w)
        for (int i = 0; i < 7; ++i)
            if (weeks_[w][i] && cellRect(w, i).contains(point)) return weeks_[w][i];
    return std::nullopt;
}

// Copies the weeks, weekday names and title out of the model; painting and hit-testing read these
// copies. It has to follow each change of month, focus or range, whereas a change of hover needs
// only update(), as paintEvent() asks the model for each cell's state.
void RangeCalendar::refresh() {
    weeks_ = model_.weeks();
    symbols_ = RangeDays::weekdaySymbols();
    title_ = RangeDays::monthTitle(model_.shown(), model_.rules());
    const Appearance appearance = appearanceOf(this);
    // A month button that cannot turn reads as clearly off, not merely dimmed.
    const auto icon = [&](const QString& symbol) {
        QIcon made;
        made.addPixmap(SymbolIcons::pixmap(symbol, resolve({ColorName::primary}, appearance), 12, devicePixelRatioF()));
        // With a pixmap of its own for the disabled mode, Qt does not derive a dimmed one from the
        // normal icon.
        made.addPixmap(
            SymbolIcons::pixmap(symbol, resolve({ColorName::quaternary}, appearance), 12, devicePixelRatioF()),
            QIcon::Disabled);
        return made;
    };
    earlier_->setIcon(icon(QStringLiteral("chevron.backward")));
    later_->setIcon(icon(QStringLiteral("chevron.forward")));
    earlier_->setEnabled(model_.canStep(-1));
    later_->setEnabled(model_.canStep(1));
    // Reads weeks_, so it has to come after the copies above are made.
    tellFocusedDay();
    update();
}

void RangeCalendar::tellFocusedDay() {
    // Read as a list of its days, the keyboard's day current: a reader
    // speaks each day the arrows move to, with its place in the range.
    const auto [low, high] = model_.highlight();
    // Both lists grow together and skip blank cells, so an index counts days, not cells: in a
    // month that starts in the fourth column, index 0 is still the first day. current stays unset
    // when the focused day is not among the weeks shown.
    QStringList days;
    std::vector<QRect> rects;
    std::optional<int> current;
    for (int w = 0; w < static_cast<int>(weeks_.size()); ++w)
        for (int i = 0; i < 7; ++i) {
            if (!weeks_[w][i]) continue;
            const auto cell = model_.cell(*weeks_[w][i], i);
            QStringList parts{RangeDays::dayText(cell.day, model_.now(), model_.rules())};
            // The range of a single day has to be tested first, or that day would be read as the
            // start of a range with no end.
            if (cell.inRange && low == high && cell.day == low)
                //: Spoken after the day of the range calendar that is the whole range
                parts << tr("the whole range");
            else if (cell.inRange && cell.day == low)
                //: Spoken after the day of the range calendar that starts the range
                parts << tr("range start");
            else if (cell.inRange && cell.day == high)
                //: Spoken after the day of the range calendar that ends the range
                parts << tr("range end");
            else if (cell.inRange)
                //: Spoken after a day of the range calendar inside the range
                parts << tr("in range");
            //: Spoken after today's day in the range calendar
            if (cell.today) parts << tr("today");
            //: Spoken after a day of the range calendar that cannot be picked
            if (!cell.selectable) parts << tr("unavailable");
            if (cell.day == model_.focused()) current = static_cast<int>(days.size());
            days << parts.join(QStringLiteral(", "));
            rects.push_back(cellRect(w, i));
        }
    AccessibleView view = AccessibleView::list(name_, days, model_.hint());
    view.current = current;
    // The rectangles are captured by value because the view outlives this call. An index outside
    // the list gives an empty rectangle.
    view.itemRect = [rects](int index) {
        return index >= 0 && static_cast<std::size_t>(index) < rects.size() ? QRectF(rects[static_cast<std::size_t>(index)])
                                                                            : QRectF();
    };
    setAccessibleView(*this, std::move(view));
}

void RangeCalendar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = appearanceOf(this);

    painter.setFont(Fonts::body(QFont::DemiBold));
    painter.setPen(resolve({ColorName::primary}, appearance));
    // The title ends 6 short of the earlier month's button, and a longer one is elided to fit.
    const QRect titleRect(2, 0, earlier_->x() - 6, headerHeight);
    const QString title = painter.fontMetrics().elidedText(title_, Qt::ElideRight, titleRect.width());
    if (title != title_) tellShortenedText(title_, title);
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, title);

    painter.setFont(Fonts::caption());
    painter.setPen(resolve({ColorName::secondary}, appearance));
    for (int i = 0; i < symbols_.size() && i < 7; ++i)
        painter.drawText(QRect(i * cellWidth, gridTop(), cellWidth, symbolRowHeight), Qt::AlignCenter, symbols_[i]);

    const QColor accent = resolve(Palette::accent, appearance);
    QColor bandColor = accent;
    bandColor.setAlphaF(0.25);
    const QFont regular = Fonts::callout();
    const QFont semibold = Fonts::callout(QFont::DemiBold);
    // Each day is painted from back to front: the band, the fill of an endpoint or the hovered
    // day, the focus ring, then the number. Another order would hide the number or the ring under
    // a fill.
    for (int w = 0; w < static_cast<int>(weeks_.size()); ++w)
        for (int i = 0; i < 7; ++i) {
            if (!weeks_[w][i]) continue;
            const auto cell = model_.cell(*weeks_[w][i], i);
            const QRectF rect = cellRect(w, i);
            // The band spans the full cell width so that neighbouring days join up; only the radii
            // the model gives round it off.
            if (cell.inRange)
                painter.fillPath(band(rect.adjusted(0, 1, 0, -1), cell.leftRadius, cell.rightRadius), bandColor);
            const QRectF inner = rect.adjusted(1, 1, -1, -1);
            // An endpoint keeps its accent fill under the pointer; the hover fill is for other
            // days, and only those that can be picked.
            if (cell.endpoint) {
                QPainterPath path;
                path.addRoundedRect(inner, 8, 8);
                painter.fillPath(path, accent);
            } else if (cell.hovered && cell.selectable) {
                QPainterPath path;
                path.addRoundedRect(inner, 8, 8);
                painter.fillPath(path, resolve({ColorName::quaternary}, appearance));
            }
            // The ring takes the primary colour on an endpoint, since accent on the accent fill
            // would not show. Insetting by half the 1.5 pen keeps the stroke inside the fill's
            // edge.
            if (cell.focused && hasFocus()) {
                painter.setPen(QPen(cell.endpoint ? resolve({ColorName::primary}, appearance) : accent, 1.5));
                painter.setBrush(Qt::NoBrush);
                painter.drawRoundedRect(inner.adjusted(0.75, 0.75, -0.75, -0.75), 7, 7);
            }
            painter.setFont(cell.semibold ? semibold : regular);
            painter.setPen(inkColor(cell.ink, appearance));
            painter.drawText(rect, Qt::AlignCenter, QString::number(cell.number));
        }

    painter.setFont(Fonts::caption());
    painter.setPen(resolve({ColorName::secondary}, appearance));
    // Row 5 is the sixth week, so the hint stays in place in shorter months too. QRect::bottom()
    // is the last row of pixels inside, hence the 1: a cell from 100 that is 26 high has its
    // bottom at 125 and ends at 126.
    const int hintTop = cellRect(5, 0).bottom() + 1 + partSpacing;
    painter.drawText(QRect(0, hintTop, width(), height() - hintTop), Qt::AlignLeft | Qt::AlignTop, model_.hint());
}

void RangeCalendar::mouseMoveEvent(QMouseEvent* event) {
    const auto day = dayAt(event->position().toPoint());
    // Compares first, so moving within one cell does not repaint. Off the days the value is empty,
    // which clears the hover.
    if (model_.hovered() != day) {
        model_.setHovered(day);
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void RangeCalendar::leaveEvent(QEvent* event) {
    // No move event comes once the pointer is outside, so the last hovered day has to be cleared
    // here.
    if (model_.hovered()) {
        model_.setHovered(std::nullopt);
        update();
    }
    QWidget::leaveEvent(event);
}

void RangeCalendar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    const auto day = dayAt(event->position().toPoint());
    // The calendar does not change the range itself; it reports the day, and the range view
    // updates the model and calls refresh() back.
    if (day && model_.isSelectable(*day)) emit picked(*day);
}

void RangeCalendar::keyPressEvent(QKeyEvent* event) {
    // A move the model turns down changes nothing, so the refresh, and with it the new reading for
    // the screen reader, is left out.
    const auto move = [this](int days) {
        if (model_.moveFocus(days)) refresh();
    };
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    switch (event->key()) {
    case Qt::Key_Left: move(rightToLeft ? 1 : -1); return;
    case Qt::Key_Right: move(rightToLeft ? -1 : 1); return;
    // A week is one row of the grid, so seven days land in the same column.
    case Qt::Key_Up: move(-7); return;
    case Qt::Key_Down: move(7); return;
    case Qt::Key_PageUp:
        // The comma keeps both calls under the condition: without a month to turn to, neither
        // runs.
        if (model_.canStep(-1)) model_.step(-1), refresh();
        return;
    case Qt::Key_PageDown:
        if (model_.canStep(1)) model_.step(1), refresh();
        return;
    case Qt::Key_Space:
        // The range view handles the signal before emit returns, so the announcement below already
        // reads the refreshed range.
        if (model_.isSelectable(model_.focused())) emit picked(model_.focused());
        // The day stays where it was and now starts, ends or is the range:
        // read again, as a day the arrows move to is.
        announceCurrentRow(*this);
        return;
    // Return and Enter go on to the range view, whose "Show" they press.
    default: QWidget::keyPressEvent(event);
    }
}

void RangeCalendar::changeEvent(QEvent* event) {
    // The month icons are pixmaps drawn in the colours of the moment, so a repaint alone would
    // leave them in the old appearance.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) refresh();
    QWidget::changeEvent(event);
}

// ---- CustomRangeView ------------------------------------------------------------

CustomRangeView::CustomRangeView(DashboardModel& dashboard, QWidget* parent)
    : QWidget(parent), dashboard_(dashboard), model_(dashboard.now()) {
    setObjectName(QStringLiteral("customRangeView"));
    //: The custom range popover, for screen readers
    setAccessibleView(*this, AccessibleView::element(QAccessible::Dialog, tr("Custom range")));
    // Primed from the span shown as it opens, so "Show" alone reproduces it.
    model_.prime(dashboard_.shownRange());

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(14);
    // Ties the view to its layout's size hint, so it grows and shrinks with the day and length
    // texts.
    stack->setSizeConstraint(QLayout::SetFixedSize);
    // The calendar is handed the model's own calendar part rather than one of its own, so focus,
    // hover and range are shared with this view.
    calendar_ = new RangeCalendar(model_.calendar(), this);
    stack->addWidget(calendar_, 0, Qt::AlignLeft);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    // Fills in the members passed by reference, so both rows must be made before refresh() or the
    // connections below use the labels and fields.
    const auto makeRow = [this, grid](int row, const QString& title, QLabel*& dayLabel, QTimeEdit*& edit) {
        auto* label = new QLabel(title, this);
        label->setTextFormat(Qt::PlainText);
        label->setFont(Fonts::callout());
        setTone(label, ColorName::secondary);
        dayLabel = new QLabel(this);
        dayLabel->setTextFormat(Qt::PlainText);
        dayLabel->setFont(Fonts::callout());
        edit = new QTimeEdit(this);
        edit->setDisplayFormat(RangeDays::timeFieldFormat());
        edit->setFont(Fonts::callout());
        edit->setAccessibleName(title);
        label->setBuddy(edit);
        grid->addWidget(label, row, 0);
        grid->addWidget(dayLabel, row, 1);
        grid->addWidget(edit, row, 2);
    };
    //: The custom range popover's label before the first day and its start time
    makeRow(0, tr("From"), firstDay_, fromEdit_);
    //: The custom range popover's label before the last day and its end time
    makeRow(1, tr("To"), lastDay_, toEdit_);
    // The empty fourth column takes up the spare width and keeps label, day and time close
    // together.
    grid->setColumnStretch(3, 1);
    stack->addLayout(grid);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    length_ = new QLabel(this);
    length_->setTextFormat(Qt::PlainText);
    length_->setFont(Fonts::callout());
    setTone(length_, ColorName::secondary);
    //: The custom range popover's button that makes the charts show the range
    show_ = new QPushButton(tr("Show"), this);
    show_->setDefault(true);
    show_->setAutoDefault(true);
    //: The spoken name of the custom range popover's button
    show_->setAccessibleName(tr("Show the range"));
    row->addWidget(length_, 1);
    row->addWidget(show_);
    stack->addLayout(row);

    connect(calendar_, &RangeCalendar::picked, this, [this](Date day) {
        // The clock is brought up to date first, so that the day is judged by the present time and
        // not by when the popover opened. A pick the model rejects leaves the controls as they
        // are.
        model_.setNow(dashboard_.now());
        if (model_.pick(day)) refresh();
    });
    connect(fromEdit_, &QTimeEdit::timeChanged, this, [this](const QTime& time) {
        // refresh() sets this field too, which fires the same signal; only the user's own edits
        // may reach the model.
        if (refreshing_) return;
        model_.setFrom(fromTime(time));
        refresh();
    });
    connect(toEdit_, &QTimeEdit::timeChanged, this, [this](const QTime& time) {
        if (refreshing_) return;
        model_.setTo(fromTime(time));
        refresh();
    });
    connect(show_, &QPushButton::clicked, this, &CustomRangeView::applyRange);
    setTabOrder(calendar_, fromEdit_);
    setTabOrder(fromEdit_, toEdit_);
    setTabOrder(toEdit_, show_);
    refresh();
}

void CustomRangeView::keyPressEvent(QKeyEvent* event) {
    // Return presses "Show" wherever the focus is: the calendar and the time
    // fields pass it on to here.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // The key is used up even when there is no range to show, so it does not travel on to the
        // popover and try again.
        applyRange();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Works the range out anew at the present time instead of relying on the button's state. Without a
// range it returns false and sends no signal, which leaves the popover open; with one, the
// dashboard is told before applied() closes the popover.
bool CustomRangeView::applyRange() {
    model_.setNow(dashboard_.now());
    const auto range = model_.range();
    if (!range) return false;
    dashboard_.showRange(range->start, range->end);
    emit applied();
    return true;
}

void CustomRangeView::refresh() {
    // Held while the controls are filled, because QTimeEdit::setTime() emits timeChanged at once
    // when the time differs. Without it, setting the first field would write back to the model and
    // start a second refresh inside this one.
    refreshing_ = true;
    model_.setNow(dashboard_.now());
    firstDay_->setText(model_.firstText());
    lastDay_->setText(model_.lastText());
    fromEdit_->setTime(toTime(model_.from()));
    toEdit_->setTime(toTime(model_.to()));
    //: The spoken name of the start time field: %1 the first day of the range
    fromEdit_->setAccessibleDescription(tr("Start time on %1").arg(model_.firstText()));
    //: The spoken name of the end time field: %1 the last day of the range
    toEdit_->setAccessibleDescription(tr("End time on %1").arg(model_.lastText()));
    const QString length = model_.lengthText();
    length_->setText(length);
    length_->setAccessibleName(length);
    // The button follows the same test that applyRange() makes, so it is off while the model has
    // no range to give.
    show_->setEnabled(model_.range().has_value());
    // Comes after setNow(), so the calendar works out today and the days on offer from the same
    // moment as the texts above.
    calendar_->refresh();
    refreshing_ = false;
}

// ---- CustomRangePopover ----------------------------------------------------------

CustomRangePopover::CustomRangePopover(DashboardModel& dashboard, QWidget* parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("customRangePopover"));
    // The popover deletes itself however it is closed, by a key, a click outside or an applied
    // range. The pointer open() returns must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    //: The window name of the popover that picks a custom range
    setAccessibleName(tr("Custom range"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The popover takes its size from the view through this layout, and so follows it when a text
    // there changes width.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    view_ = new CustomRangeView(dashboard, this);
    layout->addWidget(view_);
    connect(view_, &CustomRangeView::applied, this, &QWidget::close);
}

CustomRangePopover* CustomRangePopover::open(DashboardModel& dashboard, QWidget* anchor) {
    auto* popover = new CustomRangePopover(dashboard, anchor);
    popover->adjustSize();
    // Starts 4 below the anchor's lower left corner, then shifts to centre: under a button 100
    // wide at x 500, a popover 300 wide goes to 500 + 50 - 150 = 400. Without an anchor it opens
    // at the global origin.
    QPoint at = anchor ? anchor->mapToGlobal(QPoint(0, anchor->height() + 4)) : QPoint();
    const QSize size = popover->sizeHint();
    if (anchor) {
        // Centred under the button, kept on its screen.
        at.rx() += anchor->width() / 2 - size.width() / 2;
        if (const QScreen* screen = anchor->screen()) {
            const QRect free = screen->availableGeometry();
            // std::clamp needs a low bound no greater than the high one; the inner max keeps that
            // true when the popover is wider than the screen, which then starts at the left edge.
            at.setX(std::clamp(at.x(), free.left(), std::max(free.left(), free.right() - size.width())));
            // When it would pass the bottom of the screen it goes above the anchor with the same
            // gap of 4, but no higher than the top edge.
            if (at.y() + size.height() > free.bottom())
                at.setY(std::max(free.top(), anchor->mapToGlobal(QPoint(0, 0)).y() - size.height() - 4));
        }
    }
    popover->move(at);
    popover->show();
    // Puts the focus on the calendar from the start, so the arrow keys and Space work without a
    // click.
    popover->view()->calendar()->setFocus(Qt::PopupFocusReason);
    return popover;
}

void CustomRangePopover::keyPressEvent(QKeyEvent* event) {
    // Covers the platform's shortcut for closing a window; like Escape, it closes without applying
    // the range.
    if (event->matches(QKeySequence::Close)) {
        close();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Escape: close(); return;
    case Qt::Key_Return:
    // With the focus inside the view, the view has already taken Return; this serves the popover
    // when it holds the focus itself.
    case Qt::Key_Enter: view_->applyRange(); return;
    default: QFrame::keyPressEvent(event);
    }
}

void CustomRangePopover::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const Appearance appearance = appearanceOf(this);
    painter.fillRect(rect(), resolve({ColorName::panelBackground}, appearance));
    painter.setPen(resolve({ColorName::separator}, appearance));
    // QPainter::drawRect() with a pen one pixel wide reaches one pixel past the rectangle's width
    // and height, so without the adjustment the right and bottom lines would fall outside the
    // widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace tavrick
