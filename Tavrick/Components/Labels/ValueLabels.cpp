#include "Components/Labels/ValueLabels.h"

#include <QCoreApplication>

namespace tavrick {

namespace {

class Labels {
    Q_DECLARE_TR_FUNCTIONS(Labels)
};

} // namespace

QString coreTierName(CoreTier tier) {
    switch (tier) {
    case CoreTier::superCore:
        //: A tier of CPU cores: the M5's and later chips' fastest cores. Alone, or before a cluster's number ("Super 2")
        return Labels::tr("Super");
    case CoreTier::performance:
        //: A tier of CPU cores: the performance cores. Alone, or before a cluster's number ("Performance 2")
        return Labels::tr("Performance");
    case CoreTier::efficiency:
        //: A tier of CPU cores: the efficiency cores. Alone, or before a cluster's number ("Efficiency 2")
        return Labels::tr("Efficiency");
    case CoreTier::other:
        break;
    }
    //: A tier of CPU cores the chip doesn't name. Alone, or before a cluster's number ("Other 2")
    return Labels::tr("Other");
}

QString coreTierLegendName(CoreTier tier) {
    switch (tier) {
    case CoreTier::superCore:
        //: A legend's label: the CPU's super cores together
        return Labels::tr("Super Cores");
    case CoreTier::performance:
        //: A legend's label: the CPU's performance cores together
        return Labels::tr("Performance Cores");
    case CoreTier::efficiency:
        //: A legend's label: the CPU's efficiency cores together
        return Labels::tr("Efficiency Cores");
    case CoreTier::other:
        break;
    }
    //: A legend's label: the CPU's cores of a tier the chip doesn't name
    return Labels::tr("Other Cores");
}

QString coreTierLetter(CoreTier tier) {
    switch (tier) {
    case CoreTier::superCore:
        //: One letter for super cores, after their count in a chip's description ("4S+6P")
        return Labels::tr("S");
    case CoreTier::performance:
        //: One letter for performance cores, after their count in a chip's description ("4P+6E")
        return Labels::tr("P");
    case CoreTier::efficiency:
        //: One letter for efficiency cores, after their count in a chip's description ("4P+6E")
        return Labels::tr("E");
    case CoreTier::other:
        break;
    }
    //: One letter for cores of a tier the chip doesn't name, after their count in a chip's description
    return Labels::tr("O");
}

QString clusterTitle(const ClusterReading& cluster) {
    QString text = coreTierName(cluster.tier);
    if (cluster.place > 0)
        //: A CPU core cluster after the first of its tier on its die: the tier, then the cluster's number ("Performance 2")
        text = Labels::tr("%1 %2").arg(text, QString::number(cluster.place + 1));
    if (cluster.dies >= 2)
        //: A CPU core cluster on a chip of several dies (an Ultra): the cluster, then which die it is on ("Performance (die 2)")
        text = Labels::tr("%1 (die %2)").arg(text, QString::number(cluster.die + 1));
    return text;
}

QString memoryPressureName(MemoryPressure pressure) {
    switch (pressure) {
    case MemoryPressure::normal:
        break;
    case MemoryPressure::warning:
        //: Memory pressure, as the system monitor names it: memory is running short
        return Labels::tr("Warning");
    case MemoryPressure::critical:
        //: Memory pressure, as the system monitor names it: memory has run short
        return Labels::tr("Critical");
    }
    //: Memory pressure, as the system monitor names it: enough memory
    return Labels::tr("Normal");
}

QString sensorGroupName(SensorGroup group) {
    switch (group) {
    case SensorGroup::cpu:
        //: A group of temperature sensors: the CPU's
        return Labels::tr("CPU");
    case SensorGroup::gpu:
        //: A group of temperature sensors: the GPU's
        return Labels::tr("GPU");
    case SensorGroup::memory:
        //: A group of temperature sensors: the memory's
        return Labels::tr("Memory");
    case SensorGroup::storage:
        //: A group of temperature sensors: the SSD's
        return Labels::tr("Storage");
    case SensorGroup::battery:
        //: A group of temperature sensors: the battery's
        return Labels::tr("Battery");
    case SensorGroup::other:
        break;
    }
    //: A group of temperature sensors that no source names
    return Labels::tr("Other", "SensorGroup");
}

QString sensorGroupAbbreviation(SensorGroup group) {
    switch (group) {
    case SensorGroup::cpu:
    case SensorGroup::gpu:
        return sensorGroupName(group);
    case SensorGroup::memory:
        //: The memory's temperature sensors, abbreviated to three letters at most under a value in the menu bar and the menu ("52° MEM")
        return Labels::tr("MEM");
    case SensorGroup::storage:
        //: The SSD's temperature sensors, abbreviated to three letters at most under a value in the menu bar and the menu ("40° SSD")
        return Labels::tr("SSD");
    case SensorGroup::battery:
        //: The battery's temperature sensors, abbreviated to three letters at most under a value in the menu bar and the menu ("31° BAT")
        return Labels::tr("BAT");
    case SensorGroup::other:
        break;
    }
    //: Temperature sensors no source names, abbreviated to three letters at most under a value in the menu bar and the menu
    return Labels::tr("OTH");
}

QString thermalPressureName(ThermalPressure pressure) {
    switch (pressure) {
    case ThermalPressure::nominal:
        break;
    case ThermalPressure::moderate:
        //: The system's thermal pressure: the computer may be slowed a little to cool down
        return Labels::tr("Moderate");
    case ThermalPressure::heavy:
        //: The system's thermal pressure: the computer is slowed to cool down
        return Labels::tr("Heavy");
    case ThermalPressure::trapping:
        //: The system's thermal pressure: the computer is slowed hard to cool down
        return Labels::tr("Trapping");
    case ThermalPressure::sleeping:
        //: The system's thermal pressure: the computer is about to sleep to cool down
        return Labels::tr("Sleeping");
    }
    //: The system's thermal pressure: the computer isn't slowed to cool down
    return Labels::tr("Nominal");
}

QString failureExplanation(const RemoteClient::Failure& failure) {
    using Kind = RemoteClient::Failure::Kind;
    switch (failure.kind) {
    case Kind::other:
        break;
    case Kind::noAnswer:
        //: Why a watched computer isn't connected: nothing answered in time. Under its name in Settings and the dashboard
        return Labels::tr("It didn't answer.");
    case Kind::notTavrick:
        //: Why a watched computer isn't connected: what answered at its address isn't Tavrick. Under its name in Settings and the dashboard
        return Labels::tr("It does not speak Tavrick's protocol.");
    case Kind::closed:
        //: Why a watched computer isn't connected: it ended the connection. Under its name in Settings and the dashboard
        return Labels::tr("It closed the connection.");
    case Kind::notSharing:
        //: Why a watched computer isn't connected: Tavrick there has Let Other Computers Watch This One off. Under its name in Settings and the dashboard
        return Labels::tr("Tavrick is not letting other computers watch it.");
    case Kind::unreachable:
        //: Why a watched computer isn't connected: the network can't reach it. Under its name in Settings and the dashboard
        return Labels::tr("It cannot be reached.");
    case Kind::notFound:
        //: Why a watched computer isn't connected: its name doesn't resolve. Under its name in Settings and the dashboard
        return Labels::tr("It cannot be found.");
    }
    return QString::fromStdString(failure.description);
}

QString downloadErrorExplanation(GeoDatabase::DownloadError::Kind kind) {
    using Kind = GeoDatabase::DownloadError::Kind;
    switch (kind) {
    case Kind::notFound:
        //: Why the IP location database for the connections map didn't download: DB-IP's site has none. DB-IP is a company's name
        return Labels::tr("DB-IP has no database for this month or the last.");
    case Kind::unpacking:
        //: Why the IP location database for the connections map didn't download: its file couldn't be unpacked
        return Labels::tr("The download could not be unpacked.");
    case Kind::notACityDatabase:
        break;
    }
    //: Why the IP location database for the connections map isn't used: the file downloaded isn't the expected one. DB-IP is a company's name
    return Labels::tr("The download is not DB-IP's city database.");
}

} // namespace tavrick
