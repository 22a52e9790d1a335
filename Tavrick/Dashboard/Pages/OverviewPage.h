#pragma once

#include "Dashboard/Pages/PageContext.h"
#include "Dashboard/Pages/PageLayout.h"

#include <QAbstractButton>

#include <memory>
#include <vector>

class QLabel;

namespace tavrick {

class ElidedLabel;
class HistoryChart;
struct OverviewTile;

// The card that says what the machine is: its kind, name, hardware and
// system. Hidden until the machine's facts are known.
class MacFactsCard : public DashboardCard {
    Q_OBJECT
public:
    // `machineName` names the machine when its facts do not.
    explicit MacFactsCard(Monitor& monitor, std::function<std::string()> machineName = {}, QWidget* parent = nullptr);
    void refresh();

private:
    void takeFacts();

    Monitor& monitor_;
    std::function<std::string()> machineName_;
    // Asked for with each new set of facts, not each reading.
    std::string shownMachineName_;
    QLabel* symbol_ = nullptr;
    ElidedLabel* name_ = nullptr;
    ElidedLabel* hardware_ = nullptr;
    ElidedLabel* system_ = nullptr;
    QString shownSymbol_;
};

// One module's tile: a flat button over its card, with the value, the line
// under it and a small chart.
class OverviewTileButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit OverviewTileButton(QWidget* parent = nullptr);
    void setTile(const OverviewTile& tile, const std::optional<ChartZoom>& zoom);
    HistoryChart* chart() const { return chart_; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return false; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* icon_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* value_ = nullptr;
    ElidedLabel* detail_ = nullptr;
    HistoryChart* chart_ = nullptr;
    QString symbol_;
};

// The first page: the facts card and a grid of seven live tiles. Its tiles
// are updated in place at each reading.
class OverviewPage : public PageColumn {
    Q_OBJECT
public:
    explicit OverviewPage(const PageContext& context, QWidget* parent = nullptr);
    void refresh();
    const std::vector<OverviewTileButton*>& tiles() const { return tiles_; }

private:
    PageContext context_;
    MacFactsCard* facts_ = nullptr;
    std::vector<OverviewTileButton*> tiles_;
};

} // namespace tavrick
