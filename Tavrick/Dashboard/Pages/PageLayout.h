#pragma once

#include <QLayout>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <vector>

class QLabel;
class QVBoxLayout;

namespace tavrick {

// The rounded, softly filled card every dashboard page is made of: an
// optional title in the headline font, then its content, 14 px inside.
class DashboardCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int padding = 14;
    static constexpr int spacing = 10;
    static constexpr double radius = 12;

    explicit DashboardCard(const QString& title = {}, QWidget* parent = nullptr);
    QVBoxLayout* content() const { return content_; }
    void setTitle(const QString& title);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* title_ = nullptr;
    QVBoxLayout* content_ = nullptr;
};

// Cells in as many columns as fit at a least width, 16 px apart; every cell
// of a row as tall as the tallest, cells stretched to their column.
class AdaptiveGridLayout : public QLayout {
public:
    AdaptiveGridLayout(int minimumColumn, int spacing, QWidget* parent = nullptr);
    ~AdaptiveGridLayout() override;

    static int columnsFor(int width, int minimumColumn, int spacing);

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }

private:
    int arrange(const QRect& rect, bool apply) const;

    int minimumColumn_;
    int spacing_;
    std::vector<QLayoutItem*> items_;
};

// The scrolling page: a column at most 900 px wide with 20 px padding,
// centred in the window, its cards stacked 16 px apart. Its charts show
// their inspector over the visible part of the page.
class PageColumn : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int maximumWidth = 900;
    static constexpr int padding = 20;
    static constexpr int spacing = 16;

    explicit PageColumn(QWidget* parent = nullptr);
    void addWidget(QWidget* widget);
    QVBoxLayout* column() const { return column_; }
    QWidget* columnWidget() const { return columnWidget_; }

protected:
    // The column takes the viewport's width up to the cap, whatever its content.
    bool viewportEvent(QEvent* event) override;
    // The page takes the keyboard (its arrows and Page keys scroll it) and,
    // reached by the keyboard, shows it with a ring along its edges.
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* columnWidget_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QWidget* focusRing_ = nullptr;
};

} // namespace tavrick
