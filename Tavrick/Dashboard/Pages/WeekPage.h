#pragma once

#include "Dashboard/DashboardPage.h"
#include "Dashboard/Pages/PageContext.h"
#include "Dashboard/Pages/PageLayout.h"
#include "Dashboard/WeekSummarizer.h"
#include "History/WeekSummary.h"

#include <QAbstractButton>

#include <functional>
#include <optional>
#include <stop_token>

class QLabel;
class QPushButton;
class QToolButton;

namespace tavrick {

class HistoryArchive;

// What the week's header and body show; pure.
struct WeekPageState {
    static constexpr double week = 604800;
    // Earlier stops once the week shown ends more than two years back.
    static constexpr double earliest = 63244800;

    // The end of the week shown; none for the week that ends now.
    std::optional<Date> end;

    DateInterval shown(Date now) const;
    bool canGoEarlier(Date now) const;
    bool canGoLater() const { return end.has_value(); }
    void goEarlier(Date now);
    void goLater(Date now);
};

// A summary tile of the week: a flat button over its card that opens its
// page over the week shown.
class WeekTileButton : public QAbstractButton {
    Q_OBJECT
public:
    WeekTileButton(const QString& title, const QString& symbol, const QStringList& lines, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* title_ = nullptr;
};

// Seven days of this machine's recorded history in cards: the busiest apps,
// sleep, heat, network, battery and disk, apps opened and the alerts. A
// header steps a week at a time. The week is summarised from the archive
// away from the main thread, once per week shown; the summary of a week no
// longer shown is stopped and dropped. A change of the system's time zone
// redraws its dates.
class WeekPage : public PageColumn {
    Q_OBJECT
public:
    using Summarize = WeekSummarizer;

    // `summarize` defaults to Qt's global thread pool.
    explicit WeekPage(const PageContext& context, Summarize summarize = {}, QWidget* parent = nullptr);
    ~WeekPage() override;

    const WeekPageState& state() const { return state_; }
    const std::optional<WeekSummary>& summary() const { return summary_; }
    void earlier();
    void later();

private:
    void load();
    void showHeader();
    void tellWeek();
    void showBody();
    void openOverWeek(DashboardPage page);

    PageContext context_;
    Summarize summarize_;
    WeekPageState state_;
    std::optional<WeekSummary> summary_;
    std::uint64_t generation_ = 0;
    std::stop_source stop_;
    QToolButton* earlier_ = nullptr;
    QToolButton* later_ = nullptr;
    QLabel* title_ = nullptr;
    QPushButton* charts_ = nullptr;
    QWidget* body_ = nullptr;
};

} // namespace tavrick
