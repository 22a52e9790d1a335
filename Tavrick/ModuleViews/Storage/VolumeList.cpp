/*
 * Draws a titled list of volumes, each row with an icon, name, free space, usage bar and legend,
 * and lets mouse and keyboard pick a row and reveal its folder. A monitor reading becomes a fresh
 * model in refresh(), which repaints and hands the model to accessibility. rowRects() is the one
 * source of row geometry: sizing, painting, hit testing, menu placement and accessibility all go
 * through it, and its indices match those of the model's rows. The current row is shared by the
 * mouse, keyboard, focus and menu handlers.
 */
#include "ModuleViews/Storage/VolumeList.h"

#include "App/Monitor/Monitor.h"
#include "App/Monitor/SamplingModifier.h"
#include "Components/Cards/LegendValue.h"
#include "Components/Rows/SectionTitle.h"
#include "Components/Style/FocusRing.h"
#include "Components/Style/Fonts.h"
#include "Components/Style/Palette.h"
#include "Components/Style/SymbolIcons.h"
#include "Components/Style/TextPainting.h"
#include "Components/Support/AccessibleView.h"
#include "Components/Support/ContextMenus.h"
#include "Components/Support/ShowInFileManager.h"

#include <QContextMenuEvent>
#include <QHash>
#include <QHelpEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QToolTip>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace tavrick {

namespace {

constexpr double legendLineSpacing = 1;

double titleHeight(const VolumeListModel& model) {
    return SectionTitle{model.title, std::nullopt}.sizeHint().height();
}

// The theme's icon of a name, looked up once per name.
QIcon themeIcon(const QString& name) {
    static QHash<QString, QIcon> icons;
    // A name the theme lacks is stored too, as a null icon, so the failed lookup isn't repeated
    // and paintVolumeIcon() falls back to the symbol each time.
    auto found = icons.find(name);
    if (found == icons.end()) found = icons.insert(name, QIcon::fromTheme(name));
    return *found;
}

void paintVolumeIcon(QPainter& painter, const QRectF& rect, const VolumeListModel::Icon& icon, Appearance appearance) {
    const QIcon theme = themeIcon(icon.themeName);
    if (!theme.isNull())
        theme.paint(&painter, rect.toAlignedRect());
    else
        SymbolIcons::paint(painter, rect, icon.symbol, resolve({ColorName::secondary}, appearance));
}

} // namespace

VolumeList::VolumeList(Monitor& monitor, bool isRemote, QWidget* parent)
    : QWidget(parent), monitor_(&monitor), isRemote_(isRemote),
      sampling_(new SamplingModifier(this, monitor, SampleParts::volumes, false)) {
    setAttribute(Qt::WA_TranslucentBackground);
    // Strong focus takes both Tab and clicks; without it the arrow keys would not reach
    // keyPressEvent().
    setFocusPolicy(Qt::StrongFocus);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Layouts ask heightForWidth() only when the size policy says so, and a narrow list needs more
    // height once its legends stack.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(&monitor, &Monitor::readingChanged, this, &VolumeList::refresh);
    // Shows the reading the monitor already has instead of staying empty until the next signal.
    refresh();
}

VolumeList::~VolumeList() = default;

void VolumeList::refresh() {
    if (!monitor_) return;
    const std::size_t before = model_.rows.size();
    model_ = VolumeListModel::make(monitor_->reading(), isRemote_);
    // Keeps the current row inside the new list: row 4 of five becomes row 1 when two are left. An
    // empty list gives 0, not -1, so users of current_ must still check that there are rows.
    current_ = std::clamp(current_, 0, std::max(0, static_cast<int>(model_.rows.size()) - 1));
    announce();
    // Another number of rows means another height, which the layout must ask for again; repainting
    // alone would keep the old one.
    if (before != model_.rows.size()) updateGeometry();
    update();
}

void VolumeList::announce() {
    AccessibleView view = model_.accessibleView();
    // Rectangles are handed over as a function that measures at the widget's width when called,
    // not as a list fixed now.
    view.itemRect = rowRectsFrom([this] { return rowRects(width()); });
    // With no rows current_ is still 0, which would point at an item that doesn't exist, so it is
    // left unset.
    if (!model_.rows.empty()) view.current = current_;
    setAccessibleView(*this, std::move(view));
}

double VolumeList::legendHeight(const VolumeListModel::Row& row, double width) {
    const QFont font = Fonts::caption();
    const double line = lineHeight(font);
    double oneLine = 0;
    for (const auto& item : row.legend) oneLine += LegendValue{item.label, item.value, item.color}.sizeHint().width();
    // Gaps are one fewer than entries. The count becomes a double before 1 is taken off, since an
    // unsigned 0 − 1 would wrap to a huge number.
    oneLine += VolumeListModel::legendSpacing * std::max<double>(0, static_cast<double>(row.legend.size()) - 1);
    if (oneLine <= width) return line;
    const double count = static_cast<double>(row.legend.size());
    return count * line + std::max(0.0, count - 1) * legendLineSpacing;
}

std::vector<QRectF> VolumeList::rowRects(double width) const {
    std::vector<QRectF> rects;
    if (!model_.showsList) return rects;
    double y = titleHeight(model_);
    for (const auto& row : model_.rows) {
        y += VolumeListModel::listSpacing;
        // This sum must follow the steps paintEvent() takes down a row: header, gap, bar, gap,
        // legend. A part added in one place only would make rows overlap or clicks miss.
        const double height = VolumeListModel::headerHeight + VolumeListModel::rowSpacing + VolumeListModel::barHeight +
                              VolumeListModel::rowSpacing + legendHeight(row, width);
        rects.emplace_back(0, y, width, height);
        y += height;
    }
    return rects;
}

double VolumeList::contentHeight(double width) const {
    if (!model_.showsList) return 0;
    const auto rects = rowRects(width);
    // The last row's bottom is the full height, with no gap after it; a list without rows is as
    // high as its title.
    return rects.empty() ? titleHeight(model_) : rects.back().bottom();
}

QSize VolumeList::sizeHint() const {
    // The height is measured at the width the widget has now, while the width asked for stays 280.
    const double width = QWidget::width() > 0 ? QWidget::width() : 280;
    return QSize(280, qCeil(contentHeight(width)));
}

QSize VolumeList::minimumSizeHint() const {
    // The height follows the width (heightForWidth).
    return QSize(160, 0);
}

int VolumeList::heightForWidth(int width) const {
    // Rounded up, so that a content height of 100.2 gets 101 and the last legend isn't cut.
    return qCeil(contentHeight(width));
}

int VolumeList::rowAt(QPointF point) const {
    const auto rects = rowRects(width());
    for (std::size_t i = 0; i < rects.size(); ++i)
        if (rects[i].contains(point)) return static_cast<int>(i);
    // Points on the title or in the gaps between rows belong to no row; callers must test for −1
    // before indexing.
    return -1;
}

void VolumeList::paintEvent(QPaintEvent*) {
    if (!model_.showsList) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = appearanceOf(this);
    const double width = this->width();
    SectionTitle{model_.title, std::nullopt}.paint(painter, QRectF(0, 0, width, titleHeight(model_)), appearance);
    const QFont font = Fonts::callout();
    const QFont legendFont = Fonts::caption();
    const auto rects = rowRects(width);
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const VolumeListModel::Row& row = model_.rows[i];
        const QRectF rect = rects[i];
        const QRectF header(rect.left(), rect.top(), rect.width(), VolumeListModel::headerHeight);
        paintVolumeIcon(painter,
                        QRectF(header.left(), header.center().y() - VolumeListModel::iconSize / 2, VolumeListModel::iconSize,
                               VolumeListModel::iconSize),
                        row.icon, appearance);
        // Free space takes at most half the header, so a long figure can't push the name out: in a
        // header 200 wide, a text of 130 gets 100. The name has what is left after the icon and
        // spacing, never below 0.
        const double freeWidth = std::min(textWidth(row.freeText, font), header.width() / 2);
        drawTextLine(painter, QRectF(header.right() - freeWidth, header.top(), freeWidth, header.height()), row.freeText,
                     font, resolve({ColorName::secondary}, appearance), Qt::AlignRight);
        const double nameLeft = header.left() + VolumeListModel::iconSize + VolumeListModel::headerSpacing;
        drawTextLine(painter,
                     QRectF(nameLeft, header.top(),
                            std::max(0.0, header.right() - freeWidth - VolumeListModel::headerSpacing - nameLeft),
                            header.height()),
                     row.name, font, resolve({ColorName::primary}, appearance), Qt::AlignLeft, Qt::ElideMiddle);
        const double barTop = header.bottom() + VolumeListModel::rowSpacing;
        row.bar.paint(painter, QRectF(rect.left(), barTop, rect.width(), VolumeListModel::barHeight), appearance);

        const double legendTop = barTop + VolumeListModel::barHeight + VolumeListModel::rowSpacing;
        const double line = lineHeight(legendFont);
        // Asks legendHeight() again so that painting picks the same layout the row was measured
        // with; two or more stacked entries are higher than one line.
        const bool oneLine = legendHeight(row, rect.width()) <= line;
        double x = rect.left();
        double y = legendTop;
        for (const auto& item : row.legend) {
            const LegendValue legend{item.label, item.value, item.color};
            // Stacked entries are cut to the row's width; those side by side were already measured
            // to fit together.
            const double itemWidth = oneLine ? legend.sizeHint().width() : std::min(legend.sizeHint().width(), rect.width());
            legend.paint(painter, QRectF(x, y, itemWidth, line), appearance);
            if (oneLine)
                x += itemWidth + VolumeListModel::legendSpacing;
            else
                y += line + legendLineSpacing;
        }
        // The keyboard's row: the ring of every focus, in the accent at full
        // strength, 3:1 and more on the card in both appearances.
        if (hasFocus() && static_cast<int>(i) == current_)
            FocusRing::paint(painter, rect.adjusted(-4, -3, 4, 3), resolve(Palette::accent, appearance), 4, 1);
    }
}

bool VolumeList::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int row = rowAt(help->pos());
        if (row >= 0) {
            QToolTip::showText(help->globalPos(), plainToolTip(model_.rows[static_cast<std::size_t>(row)].toolTip), this);
        } else {
            // Hides the tooltip of a row the pointer has just left. Ignoring the event lets Qt
            // offer it to the parent widget.
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QWidget::event(event);
}

void VolumeList::mousePressEvent(QMouseEvent* event) {
    const int row = rowAt(event->position());
    // A press beside the rows leaves the current row as it was.
    if (row >= 0) {
        current_ = row;
        announce();
        update();
    }
    QWidget::mousePressEvent(event);
}

void VolumeList::focusInEvent(QFocusEvent* event) {
    // The keyboard coming from the element before starts at the first row,
    // from the one after at the last, as the arrows walk on.
    const int count = static_cast<int>(model_.rows.size());
    // Other reasons, such as a click or the window becoming active, keep the current row.
    if (count > 0 && (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)) {
        current_ = event->reason() == Qt::TabFocusReason ? 0 : count - 1;
        announce();
    }
    update();
    QWidget::focusInEvent(event);
}

void VolumeList::focusOutEvent(QFocusEvent* event) {
    // The focus ring is painted only while the list has focus, so losing it needs a repaint.
    update();
    QWidget::focusOutEvent(event);
}

void VolumeList::keyPressEvent(QKeyEvent* event) {
    const int count = static_cast<int>(model_.rows.size());
    if (count > 0 && (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up)) {
        // With three rows and current row 2, Down gives 3: the event is ignored and the current
        // row stays 2.
        const int next = current_ + (event->key() == Qt::Key_Down ? 1 : -1);
        // Past either end the arrow is not the list's: what holds it
        // goes on to the element before or after.
        if (next < 0 || next >= count) {
            event->ignore();
            return;
        }
        current_ = next;
        announce();
        update();
        return;
    }
    QWidget::keyPressEvent(event);
}

void VolumeList::contextMenuEvent(QContextMenuEvent* event) {
    // A menu opened from the keyboard is for the current row, wherever the pointer is.
    int row = event->reason() == QContextMenuEvent::Keyboard ? current_ : rowAt(event->pos());
    // Stops both the −1 of a point beside the rows and the 0 that current_ holds when the list is
    // empty.
    if (row < 0 || row >= static_cast<int>(model_.rows.size()) || !model_.offersReveal) return;
    current_ = row;
    // Copied, because a reading may replace the model while the menu is open and the row number
    // could then mean another volume.
    const QString path = model_.rows[static_cast<std::size_t>(row)].path;
    // Not exec(): the menu must never hold the event loop. The list can go
    // while the menu is open (the detail panel changes its content under the
    // pointer); the menu, its child, goes with it.
    auto* menu = new QMenu(this);
    // Frees the menu once closed; otherwise each one opened would stay as a child until the list
    // itself goes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(VolumeListModel::revealText(), this, [path] { showInFileManager(path); });
    // The keyboard gives no useful pointer position, so its menu opens at the middle of the row.
    const QPoint at = event->reason() == QContextMenuEvent::Keyboard
                          ? mapToGlobal(rowRects(width())[static_cast<std::size_t>(row)].center().toPoint())
                          : event->globalPos();
    openContextMenu(*menu, at, fromKeyboard(*event));
}

} // namespace tavrick
