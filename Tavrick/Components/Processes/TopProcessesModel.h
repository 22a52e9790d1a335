#pragma once

#include "Components/Rows/FixedRows.h"
#include "Style/ThemeColor.h"
#include "Components/Support/AccessibleView.h"
#include "Readings/Processes/ProcessesReading.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace tavrick {

// What a list of the busiest processes ranks by.
enum class ProcessMeasure { cpu, memory, energy, disk, gpu };

// The busiest processes of the live reading for one measure: which, in what
// order, with what value text and bar, as rows of a fixed-height list.
struct TopProcessesModel {
    struct Row {
        ProcessUsage process;
        QString value;
        // The bar's share, relative to the first row; none: no bar.
        std::optional<double> fraction;
        ThemeColor color;
        // The executable of the app this process works for, when known.
        std::optional<std::string> responsiblePath;

        // The path whose icon the row shows.
        std::optional<std::string> iconPath() const { return responsiblePath ? responsiblePath : process.path; }
        // "name (pid)", the path, and a line for rows read through ps.
        QString toolTip() const;
    };

    QString title;
    // "%n processes": every process of the machine; only with a processes part.
    std::optional<QString> trailing;
    std::vector<Row> rows;
    // No processes part yet: a spinner stands in the first slot.
    bool waiting = false;
    QString emptyText;
    FixedRows plan;

    static TopProcessesModel make(ProcessMeasure measure, int count, const std::optional<ProcessesReading>& processes);

    // A list named by the title and the count, a row per process shown
    // ("name, value"), and the empty text when it stands in for them.
    AccessibleView accessibleView() const;

    static QString titleOf(ProcessMeasure measure);
    static QString emptyTextOf(ProcessMeasure measure);
    static ThemeColor colorOf(ProcessMeasure measure);
    // The process's number for the measure (absent numbers count as 0).
    static double value(ProcessMeasure measure, const ProcessUsage& process);
    static QString valueText(ProcessMeasure measure, const ProcessUsage& process);

    static constexpr double spacing = 5;
};

} // namespace tavrick
