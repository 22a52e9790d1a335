#pragma once

#include "App/Alerts/AlertKind.h"
#include "App/Alerts/AlertPost.h"
#include "App/Alerts/AlertSentence.h"
#include "App/Services/AlertService.h"
#include "History/Culprits/CulpritHistory.h"
#include "History/Culprits/CulpritWatch.h"
#include "History/History.h"
#include "Readings/SystemReading.h"
#include "Support/Date.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tavrick {

class SettingsStore;

// Decides when the machine-wide and per-app alerts fire and writes their
// texts. One reading at a time tells the six machine-wide kinds; each ranked
// minute tells the two per-app kinds. What it remembers lives in memory only,
// so after a restart a condition that still holds is told again. Main thread.
class AlertWatcher : public AlertService {
public:
    // How long a machine-wide condition must hold, between reading dates,
    // before it is told.
    static double hold(AlertKind kind);
    // A per-app kind is told again about one app after this many seconds.
    static constexpr double renotice = 3600;
    // The busiest apps are named only from a minute younger than this.
    static constexpr double culpritsFresh = 180;
    static constexpr std::int64_t busyMinutes = 10;
    static constexpr double growthWindow = 3600;
    static constexpr double gibibyte = 1073741824.0;

    AlertWatcher(SettingsStore& settings, AlertPostSink post);

    void check(const SystemReading& reading, const Monitor& monitor) override;
    void check(const SystemReading& reading, const History& history, const CulpritHistory& culprits);
    void checkApps(const CulpritHistory& culprits, Date at) override;

    // Whether a machine-wide kind's condition holds in the reading: nothing
    // when the reading lacks what it needs (and for the other kinds).
    static std::optional<bool> isMet(AlertKind kind, const SystemReading& reading, double threshold);

    // The sentences of a machine-wide alert, in order; a missing second
    // sentence is absent.
    std::vector<std::optional<AlertSentence>> alertSentences(AlertKind kind, const SystemReading& reading,
                                                             const History& history,
                                                             const CulpritHistory& culprits) const;

    // "Xcode 310%, Safari 45%": the first two apps of the newest minute's
    // list, only when that minute is younger than `culpritsFresh` at `at`.
    static std::optional<QString> latestCulpritList(const CulpritHistory& culprits, CulpritKind kind, Date at);

    // "Unplugged 2h 5m ago; the most energy went to ...", only while on
    // battery since an unplug that the history saw, with apps to name.
    static std::optional<AlertSentence> batterySentence(const SystemReading& reading, const History& history,
                                                        const CulpritHistory& culprits);

    // The threshold in use: the stored value kept inside the kind's range
    // (an out-of-range value would fire on everything or never); 0 for a
    // kind without a threshold.
    double thresholdValue(AlertKind kind) const;

private:
    struct AppEntry {
        std::string name;
        QString title;
        AlertSentence sentence;
    };
    void notifyApps(AlertKind kind, const std::vector<AppEntry>& entries, const std::set<std::string>& ignored,
                    Date now);
    bool enabled(AlertKind kind) const;

    SettingsStore& settings_;
    AlertPostSink post_;
    std::map<AlertKind, Date> since_;
    std::set<AlertKind> notified_;
    std::map<AlertKind, std::set<std::string>> holding_;
    std::map<std::string, Date> named_;
};

} // namespace tavrick
