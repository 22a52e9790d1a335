/*
 * Builds the text a sleep panel shows from a system reading and the sleep history, with no widget
 * involved. The make function first turns the reading's blockers into rows, using the two helpers
 * for each row's kind and tooltip, then counts those that did not fit. For a local machine it goes
 * on to pick the latest finished sleeps, or sets a title and a line saying why there are none.
 * Text that comes from other programs passes through outsideText before it reaches a label.
 */
#include "ModuleViews/Sleep/SleepViewModel.h"

#include "App/Sleep/SleepPhrases.h"
#include "Components/Formatting/DurationFormat.h"
#include "Components/Formatting/OutsideText.h"

#include <QCoreApplication>

#include <algorithm>

namespace tavrick {

// The last argument of each translate call is a note for translators that is also part of the
// lookup key, so rewording it loses the existing translation.
QString sleepBlockerKindText(SleepBlocker::Kind kind) {
    switch (kind) {
    case SleepBlocker::Kind::display:
        return QCoreApplication::translate("SleepView", "Display on", "Beside an app that keeps the display on");
    case SleepBlocker::Kind::idle:
        return QCoreApplication::translate("SleepView", "Awake",
                                           "Beside an app that keeps the machine from sleeping when idle");
    case SleepBlocker::Kind::system:
        return QCoreApplication::translate("SleepView", "No sleep",
                                           "Beside an app that keeps the machine from sleeping at all");
    }
    // Reached only by a value outside the cases above; with no default in the switch, a compiler
    // can warn when a new kind is not handled.
    return {};
}

QString sleepBlockerToolTip(const SleepBlocker& blocker) {
    const QString help = QString::fromStdString(sleepBlockerHelp(blocker.kind));
    const QString process = outsideText(blocker.process);
    const QString reason = outsideText(blocker.name, 300);
    // Tests the converted text, not the raw name, so the quotes are left out whenever there would
    // be nothing to show between them.
    if (reason.isEmpty())
        return QCoreApplication::translate(
                   "SleepView", "%1: %2", "Tooltip of an app keeping the machine awake: what it does, then its process")
            .arg(help, process);
    // The multi-argument arg() fills all places in one pass, so a "%1" inside a process name or
    // reason stays as it is; chained calls would replace it.
    return QCoreApplication::translate(
               "SleepView", "%1: %2, “%3”",
               "Tooltip of an app keeping the machine awake: what it does, its process, and the reason it gave")
        .arg(help, process, reason);
}

SleepViewModel SleepViewModel::make(const std::optional<SystemReading>& reading, const Sleeps& history, bool isRemote,
                                    int count, int sleeps, Date now) {
    SleepViewModel model;
    // Ages count up to the moment the reading was taken; the caller's time serves only when there
    // is no reading.
    if (reading) now = reading->date;
    model.count = std::max(0, count);
    model.title = {
        QCoreApplication::translate("SleepView", "Keeping Awake", "Title of the apps keeping the machine awake"),
        std::nullopt};
    model.emptyText = QCoreApplication::translate("SleepView", "Nothing: the computer sleeps when idle",
                                                  "In place of the apps when none keeps the machine awake");
    // A named empty list lets the reference below bind without copying the blockers; a missing
    // reading and a missing list both end up here.
    static const std::vector<SleepBlocker> none;
    const auto& blockers = reading && reading->blockers ? *reading->blockers : none;
    for (const SleepBlocker& blocker : blockers) {
        if (static_cast<int>(model.rows.size()) >= model.count) break;
        BlockerRow row;
        row.app = outsideText(blocker.app.empty() ? blocker.process : blocker.app);
        row.path = blocker.path;
        row.kind = sleepBlockerKindText(blocker.kind);
        if (blocker.since) row.age = formatDuration(now.secondsSince(*blocker.since));
        row.toolTip = sleepBlockerToolTip(blocker);
        model.rows.push_back(std::move(row));
    }
    const auto total = static_cast<long long>(blockers.size());
    // With 7 blockers and a count of 5 this gives "and 2 more"; with a count of 0 no row is listed
    // and it gives "and 7 more".
    if (total > model.count)
        model.more = QCoreApplication::translate("SleepView", "and %1 more",
                                                 "Under the apps keeping the machine awake: how many more there are")
                         .arg(total - model.count);

    if (isRemote) return model;
    const bool single = sleeps == 1;
    // Points into the caller's sessions instead of copying them, so the pointers hold only during
    // this call. A session without an end is left out.
    std::vector<const SleepSession*> finished;
    if (history.sessions)
        for (const SleepSession& session : *history.sessions)
            if (session.end) finished.push_back(&session);
    const auto keep = static_cast<std::size_t>(std::max(0, sleeps));
    // Keeps the tail, which is the newest part because sessions come oldest first: of five
    // finished sleeps with 2 wanted, the first three go and the reversal leaves the fifth, then
    // the fourth.
    if (finished.size() > keep) finished.erase(finished.begin(), finished.end() - static_cast<long>(keep));
    std::reverse(finished.begin(), finished.end());
    for (std::size_t i = 0; i < finished.size(); ++i) {
        std::optional<QString> heading;
        if (i == 0 && single)
            heading = QCoreApplication::translate("SleepView", "Last Sleep", "Title of the machine's last sleep");
        model.sleeps.push_back(SleepSummaryModel::make(*finished[i], heading, now));
    }
    if (model.sleeps.empty()) {
        model.sleepsTitle = SectionTitle{
            single ? QCoreApplication::translate("SleepView", "Last Sleep", "Title of the machine's last sleep")
                   : QCoreApplication::translate("SleepView", "Sleeps", "Title of the machine's last sleeps"),
            std::nullopt};
        // An unreadable journal is tested first, so that its explanation wins whether or not a
        // read has ended.
        if (!history.isReadable)
            model.sleepsEmptyText = QCoreApplication::translate(
                "SleepView",
                "The journal, where sleeps are logged, is readable only to the systemd-journal, adm "
                "and wheel groups",
                "In place of the sleeps when this user may not read the system journal");
        else if (!history.hasRead)
            model.sleepsEmptyText = QCoreApplication::translate(
                "SleepView", "Reading the journal…", "In place of the sleeps while the journal is first read");
        else
            model.sleepsEmptyText =
                QCoreApplication::translate("SleepView", "No sleep in the last two days",
                                            "In place of the sleeps when the machine has not slept in two days");
    }
    return model;
}

} // namespace tavrick
