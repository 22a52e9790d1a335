#pragma once

#include <QHeaderView>
#include <QPointer>

class QAbstractItemView;

namespace tavrick {

// The column titles of a table or a tree, standing above it in place of
// its own header and kept in step with it (widths, sideways scroll), that
// sort it from the mouse, the keyboard and a screen reader alike.
//
// Tab reaches the titles as one stop before the rows; Left and Right (Home,
// End) move between them, Space or Return sorts by the one in focus, again
// the other way. A screen reader finds each title as a column header with a
// press action that sorts, and hears which one sorts, and which way.
//
// The view's own header stays, hidden: it still holds the widths the page
// fits, and the view's cells name their column from it.
class SortHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit SortHeader(QAbstractItemView* view, QWidget* parent = nullptr);

    // The section (logical index) the keyboard stands on.
    int focusedSection() const { return focused_; }
    void setFocusedSection(int logical);
    // Asks for the table to be sorted by a section: a click, a key or a reader.
    void press(int logical);
    // Shows the order on this header and on the view's own.
    void showSortIndicator(int logical, Qt::SortOrder order);
    // What a reader hears of a section besides its title: which way it sorts.
    QString sortDescription(int logical) const;
    // What a reader is told once the rows are sorted: by which column, which way.
    QString sortedAnnouncement() const;

    // As tall as its titles: a scroll area's least size (room for scroll
    // bars) would make a header standing on its own three times taller.
    QSize minimumSizeHint() const override;

signals:
    void sortRequested(int logical);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintSection(QPainter* painter, const QRect& rect, int logical) const override;

private:
    // The section `steps` visible places from the focused one, or the first
    // (`steps` very negative) or the last (very positive).
    int visibleSection(int steps) const;
    // The section's place among the visible ones: its index as a reader's child.
    int childIndex(int logical) const;
    void bringIntoSight(int logical);
    void tellReader(int event, int logical);

    QPointer<QAbstractItemView> view_;
    QPointer<QHeaderView> viewHeader_;
    int focused_ = 0;

    friend class SortHeaderAccessible;
};

} // namespace tavrick
