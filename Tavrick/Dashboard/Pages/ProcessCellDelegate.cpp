/*
 * Paints the process table's cells straight from the model's rows, asking the index only for a
 * text colour. Each cell goes down in layers: the style's background, the icon in the process
 * column, the text, then the keyboard ring. Text layouts are kept between paints, whole and
 * elided, and all are dropped when the font changes. Row numbers address the model's own rows, so
 * an index has to come from that model in the same order.
 */
#include "Dashboard/Pages/ProcessCellDelegate.h"

#include "Components/Processes/AppIcons.h"
#include "Components/Style/FocusRing.h"
#include "Dashboard/Pages/ProcessesPage.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>

namespace tavrick {

ProcessCellDelegate::ProcessCellDelegate(const ProcessTableModel& model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model) {}

// The reference points into texts_, so use it before the next call, which may clear the cache for
// another font.
const QStaticText& ProcessCellDelegate::laidOut(const QString& text, const QFont& font, int width,
                                                Qt::TextElideMode elide) const {
    if (font != font_) {
        texts_.clear();
        font_ = font;
    }
    const auto lay = [&font](const QString& shown) {
        auto* laid = new Laid;
        laid->text.setText(shown);
        laid->text.setTextFormat(Qt::PlainText);
        // Lays the text out in this font now, so that the size taken next is the one it will be
        // drawn at.
        laid->text.prepare(QTransform(), font);
        laid->width = laid->text.size().width();
        return laid;
    };
    Laid* whole = texts_.object(text);
    if (!whole) {
        whole = lay(text);
        texts_.insert(text, whole);
    }
    // The whole text serves every column wide enough for it: at 90 px it is shared by widths 90
    // and 120, and only a narrower column needs its own elided layout.
    if (whole->width <= width) return whole->text;
    // Elided for this width; the key keeps it apart from the whole text.
    const QString key = QString::number(width) + QChar(0x1F) + QString::number(elide) + QChar(0x1F) + text;
    if (const Laid* found = texts_.object(key)) return found->text;
    Laid* elided = lay(QFontMetrics(font).elidedText(text, elide, width));
    texts_.insert(key, elided);
    return elided->text;
}

void ProcessCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto& rows = model_.rows();
    // An index outside the current rows or columns is left to the base class, as the row lookup
    // below has no check of its own.
    if (!index.isValid() || index.row() < 0 || index.row() >= static_cast<int>(rows.size()) || index.column() < 0 ||
        index.column() >= processColumnCount) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const ProcessTableRow& row = rows[static_cast<std::size_t>(index.row())];
    const auto column = static_cast<ProcessColumn>(index.column());
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();

    painter->save();
    // The item's background: selection and hover, as the style draws them.
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, painter, widget);
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    QRect area = option.rect.adjusted(margin, 0, -margin, 0);
    const bool selected = option.state & QStyle::State_Selected;

    if (column == ProcessColumn::process) {
        const QSize size = option.decorationSize;
        const QRect iconRect(area.left(), area.top() + (area.height() - size.height()) / 2, size.width(),
                             size.height());
        appIcon(row.iconPath)
            .paint(painter, iconRect, Qt::AlignCenter, selected ? QIcon::Selected : QIcon::Normal);
        // QRect::right() is the last pixel inside, hence the + 1. With margin 3, a 16 px icon at x
        // = 3 ends at 18 and the text starts at 19 + 6 = 25.
        area.setLeft(iconRect.right() + 1 + 2 * margin);
    }

    const QString text = ProcessCells::text(row, column);
    // A column too narrow for the icon and its gap leaves no width here, and the text is skipped.
    if (area.width() > 0 && !text.isEmpty()) {
        const QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
                                           : (option.state & QStyle::State_Active) ? QPalette::Active
                                                                                    : QPalette::Inactive;
        QColor color = option.palette.color(group, QPalette::Text);
        // Selection comes before the model's own colour, which is meant for the normal background
        // and not the highlight.
        if (selected) {
            color = option.palette.color(group, QPalette::HighlightedText);
        } else if (const QVariant foreground = index.data(Qt::ForegroundRole); foreground.canConvert<QColor>()) {
            color = foreground.value<QColor>();
        }
        const QStaticText& laid = laidOut(text, option.font, area.width(), option.textElideMode);
        const QSizeF size = laid.size();
        // Numbers end at the right edge: an area from 3 to 96 and a text 40 px wide give x = 97 -
        // 40 = 57.
        const double x = ProcessCells::numeric(column) ? area.right() + 1 - size.width() : area.left();
        const double y = area.top() + (area.height() - size.height()) / 2;
        // Has to be the font the layout was prepared with, or Qt lays the text out again while
        // drawing.
        painter->setFont(option.font);
        painter->setPen(color);
        painter->setClipRect(area, Qt::IntersectClip);
        // Text still wider than the area starts at its left edge, so the clip cuts its end and not
        // its beginning.
        painter->drawStaticText(QPointF(std::max<double>(x, area.left()), y), laid);
    }
    // Lifts the text's clip first, since the ring runs along the whole cell.
    painter->restore();

    // The cell the keyboard is on, while the table has it: the row is
    // chosen whole, and Left and Right move this ring along it.
    if (option.state & QStyle::State_HasFocus)
        FocusRing::paint(*painter, option.rect, FocusRing::color(option.palette, selected), 3, 1);
}

} // namespace tavrick
