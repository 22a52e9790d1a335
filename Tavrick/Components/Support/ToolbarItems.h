#pragma once

#include <QPointer>
#include <QWidget>

class QAction;
class QHBoxLayout;
class QToolBar;

namespace tavrick {

// The controls a page puts in its window's toolbar row (a search field).
// The page makes them and places this row at its top. When the page shows
// in a window whose toolbar takes pages' controls (`offerTo`), the row
// moves to the end of that toolbar; there it shows while its page is shown
// and goes with its page.
class ToolbarItems : public QWidget {
    Q_OBJECT
public:
    explicit ToolbarItems(QWidget* page);
    ~ToolbarItems() override;

    // Marks `toolbar` as the one where the pages of its window put their
    // controls.
    static void offerTo(QToolBar* toolbar);

    void addWidget(QWidget* widget);
    QWidget* page() const { return page_; }
    // In a window's toolbar, not at the top of its page.
    bool isPlaced() const { return action_ != nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Moves into the window's toolbar, when the window offers one.
    void placeInWindow();
    // Puts the row's controls just before its page's in Tab order.
    void leadPageInTabOrder();
    void followPage();

    QPointer<QWidget> page_;
    QHBoxLayout* layout_ = nullptr;
    QAction* action_ = nullptr;
};

} // namespace tavrick
