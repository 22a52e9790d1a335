#pragma once

#include "Dashboard/DashboardPage.h"
#include "Dashboard/TimeScale.h"
#include "History/HistorySlice.h"
#include "Support/Clock.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tavrick {

// What the dashboard knows of a watched machine it may show.
struct WatchedMacInfo {
    std::string name;
    bool hasHello = false;
    // The hello announces "history".
    bool answersHistory = false;
    std::string version;
    std::optional<std::string> productName;
    // Connected, and its monitor holds a reading.
    bool isLive = false;
};

struct DashboardModelEnvironment {
    std::shared_ptr<const Clock> clock = SystemClock::shared();
    // The watched machine of an identifier, while the watched list holds it.
    std::function<std::optional<WatchedMacInfo>(const QUuid&)> watched;
    // Opens the dashboard window, or brings the open one forward and
    // activates it. Without one, open() only changes the selection.
    std::function<void()> openWindow;
    // Stops the menu's floating detail panel.
    std::function<void()> stopDetailPanels;
};

// The state of the dashboard that outlives any one window of it: the page
// shown (for this machine or a watched one), the unfolded watched machines,
// the span the charts cover and the slice of history loaded for a span in the
// past. One per run; main thread. Each property tells its observers only when
// its value changes, except `lookBack`, which tells on every assignment.
class DashboardModel : public QObject {
    Q_OBJECT
public:
    using Environment = DashboardModelEnvironment;

    explicit DashboardModel(std::optional<DashboardPage> selection = DashboardPage::overview,
                            Environment environment = {}, QObject* parent = nullptr);

    void setEnvironment(Environment environment) { environment_ = std::move(environment); }
    Environment& environment() { return environment_; }

    // ---- stored state ----------------------------------------------------
    std::optional<DashboardPage> selection() const { return selection_; }
    void setSelection(std::optional<DashboardPage> page);
    std::optional<QUuid> remote() const { return remote_; }
    void setRemote(std::optional<QUuid> id);
    DashboardPage remotePage() const { return remotePage_; }
    void setRemotePage(DashboardPage page);
    const std::set<QUuid>& expanded() const { return expanded_; }
    void setExpanded(std::set<QUuid> ids);
    bool connectionsMap() const { return connectionsMap_; }
    void setConnectionsMap(bool on);
    TimeScale scale() const { return scale_; }
    void setScaleValue(TimeScale scale);
    std::optional<Date> anchor() const { return anchor_; }
    void setAnchor(std::optional<Date> anchor);
    std::optional<DateInterval> custom() const { return custom_; }
    void setCustom(std::optional<DateInterval> range);
    const std::shared_ptr<const HistorySlice>& lookBack() const { return lookBack_; }
    void setLookBack(std::shared_ptr<const HistorySlice> slice);
    const std::optional<QString>& lookBackProblem() const { return lookBackProblem_; }
    void setLookBackProblem(std::optional<QString> problem);

    // ---- selection -------------------------------------------------------
    std::optional<SidebarItem> sidebarSelection() const;
    void setSidebarSelection(std::optional<SidebarItem> item);
    // Shows the page on the machine shown now.
    void show(DashboardPage page, bool onRemote);
    // Shows the page for this machine and brings the window forward.
    void open(DashboardPage page);
    // Shows the watched machine at its Overview and brings the window forward.
    void openRemote(const QUuid& id);
    // Shows the page for this machine over the last twelve months, ending
    // now, and brings the window forward (the battery's "Health Over the
    // Year").
    void openYear(DashboardPage page);
    // The watched machine shown, when the watched list holds it.
    std::optional<WatchedMacInfo> watchedMac() const;
    // Whether the machine shown keeps a history to look back over: this
    // machine always; a watched one once its hello says it answers history.
    bool canLookBack() const;
    // What the watched list says of the machine shown may have changed (a
    // hello came, the list changed): says canLookBackChanged when the answer
    // turned since it was last told. Whoever follows the list calls it.
    void watchedChanged();

    // ---- span --------------------------------------------------------------
    Date now() const { return environment_.clock->now(); }
    bool isAtPresent() const { return !anchor_ && !custom_; }
    // Seconds the live charts draw.
    double window() const;
    DateInterval shownRange() const;
    DateInterval interval(TimeScale scale, Date date) const { return tavrick::interval(scale, date); }
    void setScale(TimeScale scale);
    void jump(TimeScale scale);
    void show(TimeScale scale, Date at);
    void stepBack();
    void stepForward();
    // A custom range of at least 60 s, its end cut to now; nothing otherwise.
    void showRange(Date from, Date to);
    QString pageTitle() const;
    QString spanTitle() const;
    // The system's time zone changed: whatever shows a span, a calendar
    // interval or a date works it out again in the zone now in use.
    void timeZoneDidChange() { emit timeZoneChanged(); }

signals:
    void selectionChanged();
    void remoteChanged();
    void remotePageChanged();
    void expandedChanged();
    void connectionsMapChanged();
    void scaleChanged();
    void anchorChanged();
    void customChanged();
    void lookBackChanged();
    void lookBackProblemChanged();
    void canLookBackChanged();
    void timeZoneChanged();

private:
    using Signal = void (DashboardModel::*)();
    // Holds the changes told while it lives (the outermost one of them) and
    // tells each once at its end, so that a step that sets several values
    // (a jump, a range, a sidebar choice) shows no state between them.
    class Batch {
    public:
        explicit Batch(DashboardModel& model);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        DashboardModel& model_;
    };
    void tell(Signal signal);

    Environment environment_;
    std::optional<DashboardPage> selection_;
    std::optional<QUuid> remote_;
    DashboardPage remotePage_ = DashboardPage::overview;
    std::set<QUuid> expanded_;
    bool connectionsMap_ = false;
    TimeScale scale_ = TimeScale::live;
    std::optional<Date> anchor_;
    std::optional<DateInterval> custom_;
    std::shared_ptr<const HistorySlice> lookBack_;
    std::optional<QString> lookBackProblem_;
    // canLookBack() as canLookBackChanged last told it.
    bool toldCanLookBack_ = true;
    int batchDepth_ = 0;
    // The changes a batch holds, in the order first told.
    std::vector<Signal> held_;
};

} // namespace tavrick
