#pragma once

#include "Connections/ConnectionMapView.h"
#include "History/HistorySlice.h"
#include "Dashboard/LookBack/ConnectionFlowList.h"

#include <QWidget>

#include <memory>
#include <string>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QStackedLayout;

namespace tavrick {

template <typename Component> class ComponentWidget;
class DashboardCard;
class DashboardModel;
struct ConnectionFlowGrid;
struct SectionTitle;

// The Connections page looking back over a span: what each app moved with
// each server, as a list or on the map, narrowed by a search. The list or
// map choice is the dashboard's own, shared with the live page and kept from
// one span to the next; the search stays while the page does. A new slice
// redraws what is shown in place.
class ConnectionsLookBack final : public QWidget {
    Q_OBJECT
public:
    // The map is 520 px high, its corners rounded like a card's.
    static constexpr int mapHeight = 520;
    static constexpr int searchWidth = 260;

    // `mapContext` holds the models the map reads; it is made the first time
    // the map is shown.
    ConnectionsLookBack(DashboardModel& model, ConnectionMapContext mapContext, QWidget* parent = nullptr);

    void setSlice(std::shared_ptr<const HistorySlice> slice);
    void setSearch(const QString& search);
    QString search() const;

    bool showsMap() const;
    // What the list shows now (tests).
    const ConnectionFlowList& list() const { return list_; }
    // The map, once it was first shown.
    ConnectionMapView* map() const { return map_; }
    QLineEdit* searchField() const { return search_; }
    QButtonGroup* viewChoice() const { return viewGroup_; }

private:
    void followChoice();
    void refresh();
    void refreshMap();

    DashboardModel& model_;
    ConnectionMapContext mapContext_;
    std::shared_ptr<const HistorySlice> slice_;
    ConnectionFlowList list_;

    QButtonGroup* viewGroup_ = nullptr;
    QLineEdit* search_ = nullptr;
    QStackedLayout* content_ = nullptr;
    DashboardCard* listCard_ = nullptr;
    ComponentWidget<SectionTitle>* title_ = nullptr;
    QLabel* empty_ = nullptr;
    ComponentWidget<ConnectionFlowGrid>* grid_ = nullptr;
    QWidget* mapFrame_ = nullptr;
    ConnectionMapView* map_ = nullptr;
};

} // namespace tavrick
