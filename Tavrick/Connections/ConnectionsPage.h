#pragma once

#include "Style/ThemeColor.h"
#include "Components/Support/QuietCurrentView.h"
#include "Connections/ConnectionMapView.h"
#include "Connections/ConnectionTableRows.h"

#include <QAbstractItemModel>
#include <QTreeView>
#include <QWidget>

#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QStackedLayout;
class QToolButton;

namespace tavrick {

class BusyIndicator;
class ContentUnavailable;
class SortHeader;
class TrafficSamplingModifier;

// The rows of the connections table as an outline: processes with their
// sockets beneath. Columns: Process / Host, Address, Service, State, ↓ Rate,
// ↑ Rate, Received, Sent.
class ConnectionTableModel final : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Column { name, address, service, state, inRate, outRate, received, sent, columns };
    // The row's id, for keeping the selection and the open processes.
    static constexpr int idRole = Qt::UserRole + 1;

    using QAbstractItemModel::QAbstractItemModel;

    void setRows(std::vector<ConnectionTableRow> rows);
    const std::vector<ConnectionTableRow>& rows() const { return rows_; }
    // The row of an index (nothing for an invalid one).
    const ConnectionTableRow* row(const QModelIndex& index) const;
    QModelIndex indexOf(const std::string& id) const;

    static ConnectionRows::SortKey sortKey(int column);
    // The rows' colours follow the view's appearance.
    void setAppearance(Appearance appearance);
    // The column's least and ideal widths in pixels (the number columns:
    // both their one width).
    static int minimumWidth(int column);
    static int idealWidth(int column);
    // Every column's width, in order, for a table `available` pixels wide:
    // each at least its least width, then each grown to its ideal in order,
    // and what is left over shared by the text columns.
    static std::vector<int> fittedWidths(int available);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct Place {
        int row = 0;
        // 0 for a process; for a socket, its process's row + 1.
        quintptr parent = 0;
    };
    std::vector<ConnectionTableRow> rows_;
    std::unordered_map<std::string, Place> places_;
    Appearance appearance_ = Appearance::light;
};

// The dashboard's Connections page: which processes talk over the network,
// as a table of processes with their sockets or on the map of where the
// connections go. While it can be seen the traffic monitor samples sockets.
// The table-or-map choice is the dashboard's (`setShowsMap`, and
// `showsMapChanged` when the user picks); the rest is the page's own.
class ConnectionsPage final : public QWidget {
    Q_OBJECT
public:
    explicit ConnectionsPage(ConnectionMapContext context, QWidget* parent = nullptr);
    ~ConnectionsPage() override;

    bool showsMap() const { return showsMap_; }
    void setShowsMap(bool map);

    const ConnectionRows::Options& options() const { return options_; }
    void setSearch(const QString& search);
    void setScope(ConnectionRows::ScopeFilter scope);
    void setShowsListeners(bool on);
    void setShowsIdle(bool on);
    void setSortOrder(ConnectionRows::SortOrder order);

    // Builds the rows again now (tests; otherwise on each change).
    void refreshNow();
    ConnectionTableModel& tableModel() { return model_; }
    QTreeView* table() const { return table_; }
    // The column titles above the table.
    SortHeader* sortHeader() const { return sortHeader_; }
    ConnectionMapView* map() const { return map_; }
    // The context menu's items for a row id, as (text, action).
    std::vector<std::pair<QString, std::function<void()>>> menuItems(const std::string& id) const;
    // "No Connections", shown while the traffic table cannot be read.
    ContentUnavailable* overlay() const { return overlay_; }
    BusyIndicator* spinner() const { return spinner_; }
    QLabel* summary() const { return summary_; }

signals:
    void showsMapChanged(bool map);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void scheduleRefresh();
    // Centres the status overlay and the spinner over the table's rows.
    void placeStatus();
    // Each column's width for the table's width now.
    void fitColumns();
    const std::vector<TrafficMonitor::ProcessTraffic>& processes() const;

    ConnectionMapContext context_;
    ConnectionRows::Options options_;
    bool showsMap_ = false;
    bool refreshQueued_ = false;
    ConnectionTableModel model_;
    TrafficSamplingModifier* sampling_ = nullptr;

    QButtonGroup* viewGroup_ = nullptr;
    QWidget* tableControls_ = nullptr;
    QButtonGroup* scopeGroup_ = nullptr;
    QToolButton* listening_ = nullptr;
    QToolButton* idle_ = nullptr;
    QLineEdit* search_ = nullptr;
    QStackedLayout* content_ = nullptr;
    QuietCurrentView<QTreeView>* table_ = nullptr;
    SortHeader* sortHeader_ = nullptr;
    ContentUnavailable* overlay_ = nullptr;
    BusyIndicator* spinner_ = nullptr;
    QLabel* summary_ = nullptr;
    ConnectionMapView* map_ = nullptr;
};

} // namespace tavrick
