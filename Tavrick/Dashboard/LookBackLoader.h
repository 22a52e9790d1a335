#pragma once

#include "Dashboard/DashboardModel.h"
#include "History/HistorySlice.h"
#include "Models/Remote/DelayScheduler.h"

#include <QObject>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace tavrick {

class HistoryArchive;

// What the window's look-back loading runs for; a change restarts it.
struct LookBackRequest {
    bool looksBack = false;
    TimeScale scale = TimeScale::live;
    std::optional<Date> anchor;
    std::optional<DateInterval> custom;
    std::optional<QUuid> remote;
    // The watched machine's hello came: a hello that cannot answer history
    // changes what the page says, though it changes nothing else here.
    bool remoteHello = false;
    bool remoteAnswers = false;
    bool remoteConnected = false;
    // The zone the slice is cut in, here or on the watched machine: when the
    // system's zone changes, the calendar intervals move and the slice is
    // cut again.
    std::string timeZone;

    static LookBackRequest of(const DashboardModel& model);
    bool operator==(const LookBackRequest&) const = default;
};

// Fills the dashboard model's looked-back slice while the window shows a span
// the in-memory history cannot serve. This machine's slice is cut from the
// archive on a worker thread; a watched machine is asked over its link. Each
// run has a generation of its own: a result of an earlier run (a year-long
// cut still going when the span changed) is dropped, and the cut is told to
// stop. Spans at the present are loaded again every 60 s, a silent watched
// machine asked again every 15 s, both on the boot-time clock. Main thread.
class LookBackLoader : public QObject {
    Q_OBJECT
public:
    static constexpr double refreshSeconds = 60;
    static constexpr double retrySeconds = 15;

    using SliceDone = std::function<void(std::optional<HistorySlice>)>;
    using Cut = std::function<void(std::shared_ptr<HistoryArchive>, Date from, Date to, double step,
                                   const std::string& timeZone, std::stop_token, SliceDone done)>;
    struct Environment {
        // This machine's archive; none for a monitor that keeps none.
        std::shared_ptr<HistoryArchive> archive;
        // Cuts a slice away from the main thread and calls `done` on the main
        // thread; the standard one runs on Qt's global thread pool, holding
        // the archive until it is done (the window, and the monitor that owns
        // the archive, may be gone by then) and ending soon after `stop`.
        Cut cut;
        // Asks a watched machine for its slice cut in `timeZone`; `done` runs
        // once, with none when it gave nothing.
        std::function<void(const QUuid&, Date from, Date to, double step, const std::string& timeZone,
                           SliceDone done)>
            askRemote;
        std::shared_ptr<DelayScheduler> delays;
    };

    LookBackLoader(DashboardModel& model, Environment environment, QObject* parent = nullptr);
    ~LookBackLoader() override;

    // Restarts the loading when the request differs from the running one.
    void update(const LookBackRequest& request);
    // Ends the running load (the window closed); nothing is written after.
    void stop();

    std::uint64_t generation() const { return generation_; }
    bool isWaiting() const { return wait_ != nullptr; }

private:
    void begin();
    void pass(std::uint64_t generation);
    void received(std::uint64_t generation, bool remote, std::optional<HistorySlice> slice);
    void waitThen(std::uint64_t generation, double seconds);
    bool current(std::uint64_t generation) const { return running_ && generation == generation_; }

    DashboardModel& model_;
    Environment environment_;
    std::optional<LookBackRequest> request_;
    bool running_ = false;
    std::uint64_t generation_ = 0;
    std::stop_source stop_;
    std::unique_ptr<DelayScheduler::Pending> wait_;
};

} // namespace tavrick
