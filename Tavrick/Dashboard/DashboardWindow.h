#pragma once

#include "Style/ThemeColor.h"
#include "Dashboard/DashboardPage.h"
#include "Dashboard/LookBackLoader.h"
#include "Dashboard/Pages/PageContext.h"
#include "Dashboard/Pages/WeekPage.h"
#include "Dashboard/Remote/RemoteMacSidebarRows.h"
#include "Dashboard/TimeScale.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QListWidget;
class QSplitter;

namespace tavrick {

class DashboardModel;
class Monitor;
class SamplingModifier;
class SettingsStore;
class SpanMenu;
class WatchedMacLink;
class WatchedMacs;

// The dashboard window, "Tavrick": a sidebar of pages beside the page shown,
// a toolbar with the page's title, the machine's name and the span menu. It
// holds a fast-sampling demand on the monitor while it can be seen, loads
// the looked-back history for its span, and remembers its size and place.
// Closing it destroys it and everything it shows.
class DashboardWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int defaultWidth = 980;
    static constexpr int defaultHeight = 680;
    static constexpr int sidebarMinimum = 170;
    static constexpr int sidebarIdeal = 190;
    static constexpr int sidebarMaximum = 240;
    static constexpr int detailMinimum = 560;
    static constexpr int detailIdeal = 760;
    static constexpr const char* geometryKey = "dashboard.windowGeometry";

    struct Environment {
        SettingsStore* settings = nullptr;
        // Ctrl+, and Ctrl+Q.
        std::function<void()> openSettings;
        std::function<void()> quit;
        std::function<void(QWidget* anchor)> openCustomRange;
        LookBackLoader::Environment loading;
        WeekPage::Summarize summarizeWeek;
        // The watched machines the sidebar lists and their pages show.
        WatchedMacs* watched = nullptr;
        // This machine's name where its facts give none;
        // RemoteWire::computerName() when empty.
        std::function<std::string()> computerName;
    };

    DashboardWindow(DashboardModel& model, Monitor& monitor, Environment environment, QWidget* parent = nullptr);
    ~DashboardWindow() override;

    // Dashboard windows on screen, process-wide.
    static int shownCount();

    // ---- what the window derives from the model ----------------------------
    DashboardPage shownPage() const;
    std::vector<TimeScale> offeredScales() const;
    QString subtitle() const;
    bool shows(DashboardPage page) const;
    bool showsSpanMenu() const;
    // The watched machine shown, while the list holds it.
    WatchedMacLink* remoteMac() const;

    QListWidget* sidebar() const { return sidebar_; }
    QWidget* page() const { return page_; }
    SpanMenu* spanMenu() const { return spanMenu_; }
    LookBackLoader& loader() const { return *loader_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct PageKey {
        DashboardPage page = DashboardPage::overview;
        bool live = true;
        std::optional<QUuid> remote;
        bool operator==(const PageKey&) const = default;
    };
    PageKey pageKey() const;
    void buildSidebar();
    void refreshSidebar();
    // The rows of the watched machines, made again when they change.
    void rebuildRemoteRows();
    void scheduleRemoteRows();
    void followWatched();
    void selectInSidebar();
    void refresh();
    void showPage();
    void updateLoading();
    void saveGeometryNow();
    void restoreGeometryOrDefault();

    DashboardModel& model_;
    Monitor& monitor_;
    Environment environment_;
    QSplitter* splitter_ = nullptr;
    QListWidget* sidebar_ = nullptr;
    QWidget* detail_ = nullptr;
    QWidget* page_ = nullptr;
    std::optional<PageKey> shownKey_;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    SpanMenu* spanMenu_ = nullptr;
    QAction* spanAction_ = nullptr;
    std::unique_ptr<LookBackLoader> loader_;
    SamplingModifier* fast_ = nullptr;
    bool counted_ = false;
    Appearance shownAppearance_ = Appearance::light;
    bool selecting_ = false;
    // What the watched machines' rows show now.
    std::vector<RemoteMacSidebarRows::Row> remoteRows_;
    bool remoteRowsPending_ = false;
    // Holds the connections to the links of the list as it is now.
    QObject* linkWatch_ = nullptr;
};

} // namespace tavrick
