#include "Components/Processes/TopProcessesModel.h"

#include "Components/Formatting/NumberFormat.h"
#include "Components/Formatting/ValueFormat.h"
#include "Readings/QuantityBounds.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

namespace tavrick {

namespace {

class ProcessTexts {
    Q_DECLARE_TR_FUNCTIONS(ProcessTexts)
};

double orZero(const std::optional<double>& value) {
    return value && std::isfinite(*value) ? *value : 0;
}

bool passes(ProcessMeasure measure, const ProcessUsage& process) {
    switch (measure) {
    case ProcessMeasure::cpu:
    case ProcessMeasure::memory:
        return true;
    case ProcessMeasure::energy:
        return process.watts && *process.watts > 0;
    case ProcessMeasure::disk:
        return orZero(process.diskReadPerSecond) + orZero(process.diskWritePerSecond) > 0;
    case ProcessMeasure::gpu:
        return process.gpu && *process.gpu > 0.0005;
    }
    return false;
}

} // namespace

QString TopProcessesModel::titleOf(ProcessMeasure measure) {
    switch (measure) {
    case ProcessMeasure::cpu:
    case ProcessMeasure::memory:
        //: Title of the list of the processes using the most CPU or memory
        return ProcessTexts::tr("Top Processes");
    case ProcessMeasure::energy:
        //: Title of the list of the processes drawing the most power
        return ProcessTexts::tr("Using Energy");
    case ProcessMeasure::disk:
        //: Title of the list of the processes reading and writing the most
        return ProcessTexts::tr("Disk Activity");
    case ProcessMeasure::gpu:
        break;
    }
    //: Title of the list of the processes using the GPU the most
    return ProcessTexts::tr("Using the GPU");
}

QString TopProcessesModel::emptyTextOf(ProcessMeasure measure) {
    switch (measure) {
    case ProcessMeasure::cpu:
    case ProcessMeasure::memory:
        //: In place of the busiest processes before any is known
        return ProcessTexts::tr("Nothing to show yet");
    case ProcessMeasure::energy:
        //: In place of the processes drawing power when none draws enough to count
        return ProcessTexts::tr("No process is using energy that counts");
    case ProcessMeasure::disk:
        //: In place of the processes reading and writing when none is
        return ProcessTexts::tr("No process is reading or writing");
    case ProcessMeasure::gpu:
        break;
    }
    //: In place of the processes using the GPU when none is
    return ProcessTexts::tr("No process is using the GPU");
}

ThemeColor TopProcessesModel::colorOf(ProcessMeasure measure) {
    switch (measure) {
    case ProcessMeasure::cpu:
    case ProcessMeasure::memory:
        return {ColorName::blue};
    case ProcessMeasure::energy:
        return {ColorName::yellow};
    case ProcessMeasure::disk:
        return {ColorName::pink};
    case ProcessMeasure::gpu:
        break;
    }
    return {ColorName::purple};
}

double TopProcessesModel::value(ProcessMeasure measure, const ProcessUsage& process) {
    // A figure no machine measures counts as none: it neither heads the list
    // nor fills a bar, nor shrinks the others' bars.
    switch (measure) {
    case ProcessMeasure::cpu:
        return sensible(Quantity::cores, process.cpu).value_or(0);
    case ProcessMeasure::memory:
        return sensible(Quantity::memoryBytes, static_cast<double>(process.memory)).value_or(0);
    case ProcessMeasure::energy:
        return sensible(Quantity::watts, process.watts).value_or(0);
    case ProcessMeasure::disk:
        return sensible(Quantity::byteRate, orZero(process.diskReadPerSecond) + orZero(process.diskWritePerSecond))
            .value_or(0);
    case ProcessMeasure::gpu:
        return sensible(Quantity::fraction, process.gpu).value_or(0);
    }
    return 0;
}

QString TopProcessesModel::valueText(ProcessMeasure measure, const ProcessUsage& process) {
    switch (measure) {
    case ProcessMeasure::cpu:
        return formatPercentTenths(process.cpu, Quantity::cores);
    case ProcessMeasure::memory:
        return formatBytes(std::optional<std::uint64_t>(process.memory));
    case ProcessMeasure::energy:
        return formatWatts(process.watts);
    case ProcessMeasure::disk:
        return formatRate(orZero(process.diskReadPerSecond) + orZero(process.diskWritePerSecond));
    case ProcessMeasure::gpu:
        break;
    }
    return process.gpu ? formatPercentTenths(*process.gpu) : missingValueText();
}

QString TopProcessesModel::Row::toolTip() const {
    QStringList lines;
    lines << QStringLiteral("%1 (%2)").arg(QString::fromStdString(process.name), QString::number(process.pid));
    if (process.path) lines << QString::fromStdString(*process.path);
    if (!process.isExact)
        //: A line of a process's tooltip when its numbers come from the process-status tool rather than its own counters
        lines << ProcessTexts::tr("Read through ps: CPU is a recent average");
    return lines.join(QLatin1Char('\n'));
}

TopProcessesModel TopProcessesModel::make(ProcessMeasure measure, int count,
                                          const std::optional<ProcessesReading>& processes) {
    TopProcessesModel model;
    model.title = titleOf(measure);
    model.emptyText = emptyTextOf(measure);
    const int slotLimit = std::max(count, 0);
    if (!processes) {
        model.waiting = true;
        model.plan = FixedRows::plan(0, slotLimit);
        return model;
    }
    //: After a list's title: how many processes the computer runs, all of them, not only those listed
    model.trailing = ProcessTexts::tr("%n processes", nullptr, static_cast<int>(std::clamp<std::int64_t>(processes->count, 0, 1'000'000'000)));
    // Chosen by pointer: a reading of thousands of processes is sorted at
    // every tick, and only the few rows shown are copied.
    std::vector<ProcessUsage> busiest;
    std::vector<const ProcessUsage*> chosen;
    if (measure == ProcessMeasure::cpu) {
        busiest = processes->top([](const ProcessUsage& p) { return std::isfinite(p.cpu) ? p.cpu : 0.0; }, slotLimit);
        for (const ProcessUsage& process : busiest) chosen.push_back(&process);
    } else {
        for (const ProcessUsage& process : processes->processes)
            if (passes(measure, process)) chosen.push_back(&process);
        std::stable_sort(chosen.begin(), chosen.end(), [measure](const ProcessUsage* a, const ProcessUsage* b) {
            return value(measure, *a) > value(measure, *b);
        });
        if (chosen.size() > static_cast<std::size_t>(slotLimit)) chosen.resize(static_cast<std::size_t>(slotLimit));
    }
    double largest = 0;
    for (const ProcessUsage* process : chosen) largest = std::max(largest, value(measure, *process));
    // The first path of each pid names the app a helper works for.
    std::unordered_map<std::int32_t, const std::optional<std::string>*> paths;
    paths.reserve(processes->processes.size());
    for (const ProcessUsage& process : processes->processes) paths.emplace(process.pid, &process.path);
    for (const ProcessUsage* process : chosen) {
        Row row;
        row.process = *process;
        row.value = valueText(measure, *process);
        if (largest > 0 && measure != ProcessMeasure::energy) row.fraction = value(measure, *process) / largest;
        row.color = colorOf(measure);
        if (process->responsiblePID) {
            auto found = paths.find(*process->responsiblePID);
            if (found != paths.end()) row.responsiblePath = *found->second;
        }
        model.rows.push_back(std::move(row));
    }
    model.plan = FixedRows::plan(static_cast<long long>(model.rows.size()), slotLimit);
    return model;
}

AccessibleView TopProcessesModel::accessibleView() const {
    QStringList items;
    for (int i = 0; i < plan.rows; ++i) {
        const Row& row = rows[static_cast<std::size_t>(i)];
        items << joinedForReading({QString::fromStdString(row.process.name), row.value});
    }
    return AccessibleView::listOr(joinedForReading({title, trailing.value_or(QString())}), items,
                                  plan.showsEmpty && !waiting ? emptyText : QString());
}

} // namespace tavrick
