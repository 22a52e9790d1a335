/*
 * Reports no thermal-pressure source: create returns null and state returns nothing.
 */
#include "ThermalPressureReader.h"

namespace tavrick {

std::unique_ptr<ThermalPressureReader> ThermalPressureReader::create(const FileSystemRoot&) { return nullptr; }

std::optional<int> ThermalPressureReader::state() const { return std::nullopt; }

} // namespace tavrick
