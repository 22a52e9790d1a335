#pragma once

#include "NetworkDiagnostics/GeoDatabase.h"
#include "Readings/CPU/CPUReading.h"
#include "Readings/CPU/CoreTier.h"
#include "Readings/Memory/MemoryReading.h"
#include "Readings/Sensors/SensorsReading.h"
#include "Remote/RemoteClient.h"

#include <QString>

namespace tavrick {

// The names under which the shared values appear in the interface,
// translated.

// "Performance": a tier alone, or before a cluster's number.
QString coreTierName(CoreTier tier);
// "Performance Cores": a chart legend's label.
QString coreTierLegendName(CoreTier tier);
// "P": after a count in a chip's description ("4P+6E").
QString coreTierLetter(CoreTier tier);
// The tier's name, its number among the tier's clusters on its die from the
// second on, and its die (counted from 1) on a chip of several dies:
// "Performance 2 (die 2)".
QString clusterTitle(const ClusterReading& cluster);

QString memoryPressureName(MemoryPressure pressure);

QString sensorGroupName(SensorGroup group);
// At most three letters under a temperature ("MEM"); CPU and GPU keep their
// names.
QString sensorGroupAbbreviation(SensorGroup group);

QString thermalPressureName(ThermalPressure pressure);

// Why a watched computer is not connected; an `other` failure's own text as
// it came.
QString failureExplanation(const RemoteClient::Failure& failure);

// Why the location database did not download.
QString downloadErrorExplanation(GeoDatabase::DownloadError::Kind kind);

} // namespace tavrick
