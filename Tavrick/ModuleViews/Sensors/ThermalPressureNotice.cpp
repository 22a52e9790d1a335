/*
 * Maps a thermal pressure level to a translated sentence, or to no value when there is nothing to
 * report.
 */
#include "ModuleViews/Sensors/ThermalPressureNotice.h"

#include <QCoreApplication>

namespace tavrick {

std::optional<QString> thermalPressureNotice(ThermalPressure pressure) {
    // Qt uses this note when it looks up a translation, so changing the wording here also means
    // updating the translation files.
    const char* comment = "Under the temperatures while the kernel throttles the processor to cool it";
    switch (pressure) {
    case ThermalPressure::nominal: return std::nullopt;
    // Each level has a whole sentence of its own, not a word put into a shared one, so a
    // translation can inflect it freely.
    case ThermalPressure::moderate:
        return QCoreApplication::translate("ThermalPressure",
                                           "Thermal pressure is moderate: Linux slows the chip to cool it.", comment);
    case ThermalPressure::heavy:
        return QCoreApplication::translate("ThermalPressure", "Thermal pressure is heavy: Linux slows the chip to cool it.",
                                           comment);
    case ThermalPressure::trapping:
        return QCoreApplication::translate("ThermalPressure",
                                           "Thermal pressure is trapping: Linux slows the chip to cool it.", comment);
    case ThermalPressure::sleeping:
        return QCoreApplication::translate("ThermalPressure",
                                           "Thermal pressure is sleeping: Linux slows the chip to cool it.", comment);
    }
    // Covers a value outside the enumerators, which is treated like nominal.
    return std::nullopt;
}

} // namespace tavrick
