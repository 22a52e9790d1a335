#pragma once

#include <QCache>
#include <QFont>
#include <QStaticText>
#include <QStyledItemDelegate>

namespace tavrick {

class ProcessTableModel;

// Paints the Processes table's cells straight from the model's rows: the
// style's item background (selection, hover), the row's icon in the first
// column, the cell's text laid out once and kept, and the ring of the cell
// the keyboard is on. At every tick the
// rows re-sort and every visible cell changes its row, but the texts shown
// (names, users, "0 KB/s", "0.0%") mostly have been shown before: keeping
// them laid out spares the text shaping that would otherwise be the bulk of
// a repaint. Text is always plain, elided in the middle when too long.
class ProcessCellDelegate : public QStyledItemDelegate {
public:
    explicit ProcessCellDelegate(const ProcessTableModel& model, QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Texts kept laid out, at most.
    static constexpr int keptTexts = 4096;

private:
    struct Laid {
        QStaticText text;
        // The text's whole width, unelided.
        double width = 0;
    };
    const QStaticText& laidOut(const QString& text, const QFont& font, int width, Qt::TextElideMode elide) const;

    const ProcessTableModel& model_;
    mutable QCache<QString, Laid> texts_{keptTexts};
    mutable QFont font_;
};

} // namespace tavrick
