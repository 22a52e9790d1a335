#pragma once

#include "Connections/ConnectionMapModel.h"
#include "Connections/ConnectionPlaces.h"
#include "Models/Network/TrafficMonitor.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedLayout;

namespace tavrick {

class ConnectionModel;
class GeoModel;
class HostNames;
class PlaceColumn;
class SettingsStore;
class WorldMapCanvas;

// What the connections map reads. The traffic monitor, host names and
// geolocation model are required; this machine's public address comes from
// the connection model when one is given, the "network.internetChecks"
// setting from `settings`, followed as it changes (off without it), unless
// `checksInternet` stands for it.
struct ConnectionMapContext {
    TrafficMonitor* traffic = nullptr;
    HostNames* hostNames = nullptr;
    GeoModel* geo = nullptr;
    ConnectionModel* connection = nullptr;
    // Overrides the connection model's public address (pictures, tests).
    std::function<std::optional<std::string>()> publicAddress;
    SettingsStore* settings = nullptr;
    // Stands for the setting (pictures).
    std::function<bool()> checksInternet;
    // Stands for the traffic monitor's sample when set (pictures, benchmarks).
    const std::vector<TrafficMonitor::ProcessTraffic>* fixedProcesses = nullptr;
    ConnectionMap::ServiceLookup services = ConnectionMap::systemServices();
};

// Where the connections go, on a map of the world with the list of places
// beside it; the offer to download the location database while there is
// none. Shows the live connections, or the recorded flows of a span when
// given them. Holds no sampling demand of its own: its host does.
class ConnectionMapView final : public QWidget {
    Q_OBJECT
public:
    explicit ConnectionMapView(ConnectionMapContext context, QWidget* parent = nullptr);
    ~ConnectionMapView() override;

    void setQuery(const std::string& query);
    // Recorded flows of a span `seconds` long; nothing: the live connections.
    void setFlows(std::optional<std::vector<ConnectionFlow>> flows, double seconds,
                  std::map<std::string, std::string> paths);

    const std::optional<std::string>& selection() const { return selection_; }
    void setSelection(std::optional<std::string> id);

    // What the last drawing grouped (tests).
    const PlaceGrouping& grouping() const { return grouping_; }
    ConnectionMapModel::Content content() const;
    WorldMapCanvas* canvas() const { return canvas_; }
    // The links to the location database's provider: under the download
    // prompt, and the credit under the map.
    QPushButton* aboutLink() const { return aboutLink_; }
    QPushButton* creditLink() const { return credit_; }
    // Works everything out again now rather than on the next turn.
    void refreshNow();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void scheduleRefresh();
    // Hidden on purpose (behind the table), not merely not yet shown.
    bool isPutAway() const;
    std::optional<GeoLocation> home();
    bool checksInternet() const;

    ConnectionMapContext context_;
    std::string query_;
    std::optional<std::vector<ConnectionFlow>> flows_;
    double seconds_ = 1;
    std::map<std::string, std::string> paths_;
    std::optional<std::string> selection_;
    PlaceGrouping grouping_;
    bool refreshQueued_ = false;

    QStackedLayout* stack_ = nullptr;
    // The download prompt.
    QLabel* promptIcon_ = nullptr;
    QLabel* promptTitle_ = nullptr;
    QLabel* promptText_ = nullptr;
    QLabel* promptFailure_ = nullptr;
    QPushButton* downloadButton_ = nullptr;
    QPushButton* aboutLink_ = nullptr;
    // The download hides the button the keyboard was on, and Qt moves the
    // keyboard on to the next control: where it went, so that a failure
    // gives it back to the button unless the user took it elsewhere since.
    bool downloadHadKeyboard_ = false;
    QPointer<QWidget> keyboardWhileDownloading_;
    // While downloading.
    QLabel* downloadingText_ = nullptr;
    // The map and its column.
    WorldMapCanvas* canvas_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    PlaceColumn* column_ = nullptr;
    QLabel* footnote_ = nullptr;
    QLabel* homeNote_ = nullptr;
    QPushButton* credit_ = nullptr;
    QLabel* built_ = nullptr;
    QProgressBar* refreshing_ = nullptr;
};

} // namespace tavrick
