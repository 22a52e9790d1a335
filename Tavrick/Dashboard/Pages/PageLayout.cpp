#include "Dashboard/Pages/PageLayout.h"

#include "Components/Charts/ChartInspectorOverlay.h"
#include "Components/Style/FocusRing.h"
#include "Components/Style/Fonts.h"
#include "Components/Style/RoundedFill.h"
#include "Style/ThemeColor.h"
#include "Components/Support/AccessibleView.h"

#include <QEvent>
#include <QFocusEvent>
#include <QFocusFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace tavrick {

DashboardCard::DashboardCard(const QString& title, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(spacing);
    title_ = new QLabel(this);
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(Fonts::body(QFont::DemiBold));
    layout->addWidget(title_);
    content_ = new QVBoxLayout;
    content_->setSpacing(spacing);
    content_->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(content_);
    layout->addStretch(1);
    setTitle(title);
}

void DashboardCard::setTitle(const QString& title) {
    title_->setText(title);
    title_->setVisible(!title.isEmpty());
    // The group of what the card holds, named by its title.
    setAccessibleView(*this, AccessibleView::element(QAccessible::Grouping, title));
}

void DashboardCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    fillRoundedRect(painter, QRectF(rect()), radius, resolve({ColorName::cardFill}, appearanceOf(this)));
}

AdaptiveGridLayout::AdaptiveGridLayout(int minimumColumn, int spacing, QWidget* parent)
    : QLayout(parent), minimumColumn_(std::max(1, minimumColumn)), spacing_(std::max(0, spacing)) {
    setContentsMargins(0, 0, 0, 0);
}

AdaptiveGridLayout::~AdaptiveGridLayout() {
    for (QLayoutItem* item : items_) delete item;
}

int AdaptiveGridLayout::columnsFor(int width, int minimumColumn, int spacing) {
    if (minimumColumn <= 0) return 1;
    return std::max(1, (width + spacing) / (minimumColumn + spacing));
}

void AdaptiveGridLayout::addItem(QLayoutItem* item) { items_.push_back(item); }

QLayoutItem* AdaptiveGridLayout::itemAt(int index) const {
    if (index < 0 || index >= count()) return nullptr;
    return items_[static_cast<std::size_t>(index)];
}

QLayoutItem* AdaptiveGridLayout::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items_[static_cast<std::size_t>(index)];
    items_.erase(items_.begin() + index);
    return item;
}

QSize AdaptiveGridLayout::sizeHint() const {
    return QSize(minimumColumn_ * 2 + spacing_, heightForWidth(minimumColumn_ * 2 + spacing_));
}

QSize AdaptiveGridLayout::minimumSize() const { return QSize(minimumColumn_, heightForWidth(minimumColumn_)); }

int AdaptiveGridLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

void AdaptiveGridLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int AdaptiveGridLayout::arrange(const QRect& rect, bool apply) const {
    std::vector<QLayoutItem*> shown;
    for (QLayoutItem* item : items_)
        if (!item->isEmpty()) shown.push_back(item);
    if (shown.empty()) return 0;
    const int columns = columnsFor(rect.width(), minimumColumn_, spacing_);
    const int cellWidth = std::max(1, (rect.width() - spacing_ * (columns - 1)) / columns);
    int y = rect.y();
    for (std::size_t row = 0; row * columns < shown.size(); ++row) {
        int height = 0;
        const std::size_t first = row * columns;
        const std::size_t last = std::min(shown.size(), first + static_cast<std::size_t>(columns));
        for (std::size_t i = first; i < last; ++i) {
            QLayoutItem* item = shown[i];
            QWidget* widget = item->widget();
            const bool flows = widget ? widget->hasHeightForWidth() : item->hasHeightForWidth();
            const int h = flows ? (widget ? widget->heightForWidth(cellWidth) : item->heightForWidth(cellWidth))
                                : item->sizeHint().height();
            height = std::max(height, h);
        }
        if (apply)
            for (std::size_t i = first; i < last; ++i)
            {
                // The whole cell, whatever the item's own preference: a row's
                // cards stand at one height.
                const QRect cell(rect.x() + static_cast<int>(i - first) * (cellWidth + spacing_), y, cellWidth, height);
                if (QWidget* widget = shown[i]->widget())
                    widget->setGeometry(cell);
                else
                    shown[i]->setGeometry(cell);
            }
        y += height + spacing_;
    }
    return y - spacing_ - rect.y();
}

namespace {

// The mark of the keyboard on a page: a ring in the accent colour along its
// edges, over what the page holds. A focus frame, so that a screen reader
// does not count it among the page's parts; it takes no pointer.
class PageFocusRing : public QFocusFrame {
public:
    explicit PageFocusRing(QWidget* page) : QFocusFrame(page) { hide(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        FocusRing::paint(painter, rect(), FocusRing::color(palette()), 4, 1);
    }
};

} // namespace

PageColumn::PageColumn(QWidget* parent) : QScrollArea(parent) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Parented from the start, so what the page builds takes the window's colours.
    auto* outer = new QWidget(this);
    outer->setObjectName(QStringLiteral("pageColumnOuter"));
    auto* row = new QVBoxLayout(outer);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    columnWidget_ = new QWidget(outer);
    columnWidget_->setMaximumWidth(maximumWidth);
    columnWidget_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    column_ = new QVBoxLayout(columnWidget_);
    column_->setContentsMargins(padding, padding, padding, padding);
    column_->setSpacing(spacing);
    column_->addStretch(1);
    // Full width up to the cap, centred beyond it.
    row->addWidget(columnWidget_, 1, Qt::AlignHCenter);
    setWidget(outer);
    // The page and the window share one background.
    viewport()->setAutoFillBackground(false);
    outer->setAutoFillBackground(false);
    // Pointing at a chart of the page shows its values beside the pointer,
    // kept within what the page shows of itself.
    ChartInspectorOverlay::install(viewport());
    focusRing_ = new PageFocusRing(this);
}

void PageColumn::focusInEvent(QFocusEvent* event) {
    QScrollArea::focusInEvent(event);
    // Shown when the keyboard came here, not for a click on the page.
    if (event->reason() == Qt::MouseFocusReason) return;
    focusRing_->setGeometry(rect());
    focusRing_->raise();
    focusRing_->show();
}

void PageColumn::focusOutEvent(QFocusEvent* event) {
    QScrollArea::focusOutEvent(event);
    focusRing_->hide();
}

void PageColumn::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    focusRing_->setGeometry(rect());
}

bool PageColumn::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Resize) {
        const int width = std::min(maximumWidth, std::max(0, viewport()->width()));
        if (columnWidget_->width() != width || columnWidget_->minimumWidth() != width)
            columnWidget_->setFixedWidth(width);
    }
    return QScrollArea::viewportEvent(event);
}

void PageColumn::addWidget(QWidget* widget) {
    // Before the trailing stretch.
    column_->insertWidget(column_->count() - 1, widget);
}

} // namespace tavrick
