#pragma once

#include "History/WeekSummary.h"
#include "Support/Date.h"

#include <functional>
#include <memory>
#include <stop_token>
#include <string>

namespace tavrick {

class HistoryArchive;

// Sums up [from, to] of the archive in a time zone away from the main thread
// and hands the summary to `done` on the main thread. A summary stopped
// before it is done is never handed over.
using WeekSummarizer =
    std::function<void(std::shared_ptr<HistoryArchive> archive, Date from, Date to, const std::string& timeZone,
                       std::stop_token stop, std::function<void(WeekSummary)> done)>;

// The standard one, on Qt's global thread pool. It holds the archive until
// it is done: the page or the notifier that asked, and the monitor that owns
// the archive, may be gone by then.
void summarizeWeekOnPool(std::shared_ptr<HistoryArchive> archive, Date from, Date to, const std::string& timeZone,
                         std::stop_token stop, std::function<void(WeekSummary)> done);

} // namespace tavrick
