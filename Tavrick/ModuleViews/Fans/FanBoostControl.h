#pragma once

#include "ModuleViews/Fans/FanBoostControlModel.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>

class QButtonGroup;
class QLabel;
class QPushButton;
class QToolButton;

namespace tavrick {

class FanCurveChart;
class HelperClient;
class LoopTimer;
class Monitor;
class SettingsStore;
class WindowVisibilityReader;
struct Notice;
struct SectionTitle;
struct TextBlock;
template <typename Component>
class ComponentWidget;

// The Fan Boost section: shows what the model and the helper say and hands
// the user's choices to the model; never talks to the helper itself. While
// its window can be seen and the helper is installed it has the model read
// the helper's status every 2 s, the next read starting 2 s after the last
// one ended; a run that starts (or starts again) reads at once. Draws
// nothing without fans in the reading.
class FanBoostControl : public QWidget {
    Q_OBJECT
public:
    FanBoostControl(Monitor& monitor, FanBoostModel& model, HelperClient& helper, SettingsStore* settings,
                    QWidget* parent = nullptr);
    ~FanBoostControl() override;

    const FanBoostControlModel& viewModel() const { return view_; }
    void refresh();
    // What the window's visibility reports (also for tests).
    void setOnScreen(bool visible);

    // The controls, for keyboard tests and the end-to-end test.
    QPushButton* levelButton(FanBoostModel::Level level) const { return levels_[static_cast<std::size_t>(level)]; }
    QToolButton* stepButton(bool startRow, bool raise) const;
    bool isRefreshing() const { return refreshing_; }
    // How many status reads the section started (tests).
    int statusReads() const { return statusReads_; }
    // The timer the refresh waits on between reads: one on the boot-time
    // clock unless a test gives its own.
    void setRefreshTimer(std::unique_ptr<LoopTimer> timer);
    const LoopTimer& refreshTimer() const { return *timer_; }

private:
    void restartRefresh();
    void refreshStatus(std::uint64_t generation);
    void step(bool startRow, bool raise);

    Monitor& monitor_;
    QPointer<FanBoostModel> model_;
    QPointer<HelperClient> helper_;
    SettingsStore* settings_;
    FanBoostControlModel view_;
    bool onScreen_ = false;
    bool refreshing_ = false;
    std::uint64_t generation_ = 0;
    int statusReads_ = 0;
    std::unique_ptr<LoopTimer> timer_;

    ComponentWidget<SectionTitle>* title_;
    QWidget* picker_;
    QButtonGroup* group_;
    std::array<QPushButton*, 5> levels_{};
    QWidget* curve_;
    std::array<QLabel*, 2> curveLabels_{};
    std::array<QLabel*, 2> curveValues_{};
    std::array<QToolButton*, 4> steps_{};
    FanCurveChart* chart_;
    ComponentWidget<TextBlock>* explanation_;
    ComponentWidget<Notice>* helperNotice_;
    ComponentWidget<Notice>* failureNotice_;
};

} // namespace tavrick
