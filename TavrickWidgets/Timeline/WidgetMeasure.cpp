#include "Timeline/WidgetMeasure.h"

#include "Timeline/WidgetFormat.h"

#include <QCoreApplication>

namespace tavrick::widgets {

std::string_view rawValue(WidgetMeasure measure) {
    switch (measure) {
    case WidgetMeasure::cpu:
        return "cpu";
    case WidgetMeasure::memory:
        return "memory";
    case WidgetMeasure::energy:
        return "energy";
    case WidgetMeasure::network:
        return "network";
    case WidgetMeasure::disk:
        return "disk";
    }
    return "cpu";
}

std::optional<WidgetMeasure> measureFromRaw(std::string_view raw) {
    for (WidgetMeasure measure : allMeasures)
        if (rawValue(measure) == raw) return measure;
    return std::nullopt;
}

QString title(WidgetMeasure measure) {
    switch (measure) {
    case WidgetMeasure::cpu:
        //: The Busiest Apps widget's measure: processor time.
        return QCoreApplication::translate("WidgetMeasure", "CPU");
    case WidgetMeasure::memory:
        //: The Busiest Apps widget's measure: memory in use.
        return QCoreApplication::translate("WidgetMeasure", "Memory");
    case WidgetMeasure::energy:
        //: The Busiest Apps widget's measure: energy used.
        return QCoreApplication::translate("WidgetMeasure", "Energy");
    case WidgetMeasure::network:
        //: The Busiest Apps widget's measure: bytes sent and received.
        return QCoreApplication::translate("WidgetMeasure", "Network");
    case WidgetMeasure::disk:
        //: The Busiest Apps widget's measure: bytes read and written.
        return QCoreApplication::translate("WidgetMeasure", "Disk");
    }
    return {};
}

CulpritKind culpritKind(WidgetMeasure measure) {
    switch (measure) {
    case WidgetMeasure::cpu:
        return CulpritKind::cpu;
    case WidgetMeasure::memory:
        return CulpritKind::memory;
    case WidgetMeasure::energy:
        return CulpritKind::energy;
    case WidgetMeasure::network:
        return CulpritKind::network;
    case WidgetMeasure::disk:
        return CulpritKind::disk;
    }
    return CulpritKind::cpu;
}

QString valueText(WidgetMeasure measure, double value) {
    switch (measure) {
    case WidgetMeasure::cpu:
        // A number of cores: one core fully busy is 100%.
        return WidgetFormat::percent(value, Quantity::cores);
    case WidgetMeasure::memory:
        return WidgetFormat::bytes(value, 1024);
    case WidgetMeasure::energy:
        return WidgetFormat::wattHours(value, busiestSeconds);
    case WidgetMeasure::network:
    case WidgetMeasure::disk:
        if (!isSensibleTotal(Quantity::byteRate, value, busiestSeconds)) return WidgetFormat::missing();
        return WidgetFormat::bytes(value, 1000);
    }
    return WidgetFormat::missing();
}

} // namespace tavrick::widgets
