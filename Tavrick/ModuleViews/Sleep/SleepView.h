#pragma once

#include "Components/Support/AccessibleView.h"
#include "ModuleViews/Sleep/SleepViewModel.h"

#include <QPointer>
#include <QWidget>

#include <vector>

namespace tavrick {

class Monitor;
class SamplingModifier;
class SleepHistory;
struct SleepSummary;
struct TextBlock;
struct BlockerList;
template <typename Component>
class ComponentWidget;

// The apps keeping the machine awake and, for this machine, its last
// sleeps. While its window can be seen it asks the monitor to read the
// inhibitors every second, and each time it comes on screen it asks the
// sleep history to read the journal again if its last read is old.
class SleepView : public QWidget {
    Q_OBJECT
public:
    // `history` is the application's one sleep history (none on a watched
    // machine's page).
    SleepView(Monitor& monitor, SleepHistory* history, bool isRemote, int count, int sleeps,
              QWidget* parent = nullptr);

    const SleepViewModel& model() const { return model_; }
    SamplingModifier* sampling() const { return sampling_; }
    void refresh();
    // What the window's visibility reports (also for tests).
    void setOnScreen(bool visible);

private:
    Monitor& monitor_;
    QPointer<SleepHistory> history_;
    bool isRemote_;
    int count_;
    int sleeps_;
    SleepViewModel model_;
    SamplingModifier* sampling_;
    ComponentWidget<SectionTitle>* title_;
    ComponentWidget<BlockerList>* blockers_;
    ComponentWidget<TextBlock>* more_;
    ComponentWidget<SectionTitle>* sleepsTitle_;
    ComponentWidget<TextBlock>* sleepsEmpty_;
    QWidget* sleepsBox_;
    std::vector<QWidget*> dividers_;
    std::vector<ComponentWidget<SleepSummary>*> summaries_;
};

// The blocker rows in a list that keeps the height of `count` rows: icon,
// app shortened in its middle, what it keeps awake, and how long. Read
// aloud as a list under `title`, a row an item.
struct BlockerList {
    std::vector<SleepViewModel::BlockerRow> rows;
    int count = 0;
    QString emptyText;
    QString title;

    QSizeF sizeHint() const;
    bool stretchesHorizontally() const { return true; }
    void paint(QPainter& painter, const QRectF& rect, Appearance appearance) const;
    QString toolTipAt(QPointF point, QSizeF size) const;
    AccessibleView accessibleView() const;
    std::vector<QRectF> rowRects(QSizeF size) const;
};

} // namespace tavrick
