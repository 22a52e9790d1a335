#pragma once

#include "Components/Rows/SectionTitle.h"
#include "ModuleViews/Sleep/SleepSummaryModel.h"
#include "Readings/Power/SleepBlocker.h"
#include "Readings/Power/SleepSession.h"
#include "Readings/SystemReading.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace tavrick {

// Which apps keep the machine awake now and how it slept lately: the
// inhibitors of the reading and, for this machine only, its last finished
// sleeps from the journal, newest first.
struct SleepViewModel {
    static constexpr double spacing = 8;
    static constexpr double rowSpacing = 5;
    static constexpr double ageWidth = 44;

    struct BlockerRow {
        QString app;
        std::optional<std::string> path;
        QString kind;
        std::optional<QString> age;
        QString toolTip;
        bool operator==(const BlockerRow&) const = default;
    };

    // What the sleep history holds for the view.
    struct Sleeps {
        const std::vector<SleepSession>* sessions = nullptr;
        bool isReadable = true;
        // Whether a read of the journal has ended yet.
        bool hasRead = true;
    };

    SectionTitle title;
    std::vector<BlockerRow> rows;
    int count = 0;
    QString emptyText;
    // "and 2 more".
    std::optional<QString> more;
    // The sleeps' title and line when none is listed (this machine only).
    std::optional<SectionTitle> sleepsTitle;
    std::optional<QString> sleepsEmptyText;
    std::vector<SleepSummaryModel> sleeps;

    static SleepViewModel make(const std::optional<SystemReading>& reading, const Sleeps& history, bool isRemote,
                               int count, int sleeps, Date now = Date::now());
};

// "Display on", "Awake", "No sleep".
QString sleepBlockerKindText(SleepBlocker::Kind kind);
// What the blocker does, its process and, when it gave one, its reason.
QString sleepBlockerToolTip(const SleepBlocker& blocker);

} // namespace tavrick
