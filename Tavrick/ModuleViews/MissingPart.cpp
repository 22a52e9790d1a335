#include "ModuleViews/MissingPart.h"

#include "Components/Style/Fonts.h"
#include "Components/Style/Tone.h"

#include "Readings/Processes/ProcessSampler.h"

#include <QCoreApplication>
#include <QLabel>

#include <algorithm>

namespace tavrick {

QString missingPartText(MissingPart part, bool isRemote) {
    switch (part) {
    case MissingPart::gpu:
        return isRemote
                   //: In a watched machine's GPU details and page when its readings have no GPU part
                   ? QCoreApplication::translate("MissingPart", "Linux gives no GPU reading on that computer.")
                   //: In the GPU details and page when this machine's readings have no GPU part
                   : QCoreApplication::translate("MissingPart", "Linux gives no GPU reading on this computer.");
    case MissingPart::sensors:
        return isRemote
                   //: In a watched machine's sensors details and page when its readings have no sensors part
                   ? QCoreApplication::translate("MissingPart",
                                                 "Linux gives no temperature sensors or fans on that computer.")
                   //: In the sensors details and page when this machine has no sensor chip Linux can read
                   : QCoreApplication::translate("MissingPart",
                                                 "Linux gives no temperature sensors or fans on this computer.");
    case MissingPart::frequencies:
        return isRemote
                   //: On a watched machine's CPU page when none of its cores tells its frequency (a virtual machine)
                   ? QCoreApplication::translate("MissingPart", "Linux gives no core frequencies on that computer.")
                   //: On the CPU page when none of this machine's cores tells its frequency (a virtual machine)
                   : QCoreApplication::translate("MissingPart", "Linux gives no core frequencies on this computer.");
    case MissingPart::power:
        return isRemote
                   //: In a watched machine's power card and page when it has no battery and no power figure at all
                   ? QCoreApplication::translate("MissingPart", "Linux gives no power reading on that computer.")
                   //: In the power card, details and page when this machine has no battery and no power figure at all
                   //: (a virtual machine)
                   : QCoreApplication::translate("MissingPart", "Linux gives no power reading on this computer.");
    case MissingPart::systemPower:
        return isRemote
                   //: Where a watched machine's power page would chart the whole machine's power, when it has neither
                   //: that figure nor a battery
                   ? QCoreApplication::translate("MissingPart", "Linux gives no system power reading on that computer.")
                   //: Where the power details and page would chart the whole machine's power, when this machine has
                   //: neither that figure nor a battery
                   : QCoreApplication::translate("MissingPart",
                                                 "Linux gives no system power reading on this computer.");
    case MissingPart::chipPower:
        return isRemote
                   //: In a watched machine's chip power when it reports the power of none of the chip's parts
                   ? QCoreApplication::translate("MissingPart", "Linux gives no chip power reading on that computer.")
                   //: In the chip power of the power details and page when this machine reports the power of none of
                   //: the chip's parts
                   : QCoreApplication::translate("MissingPart", "Linux gives no chip power reading on this computer.");
    case MissingPart::processEnergy:
        return isRemote
                   //: In place of a watched machine's lists of the processes and apps using the most energy
                   ? QCoreApplication::translate("MissingPart",
                                                 "Linux gives no energy use per process on that computer.")
                   //: In place of the lists of the processes and apps using the most energy
                   : QCoreApplication::translate("MissingPart",
                                                 "Linux gives no energy use per process on this computer.");
    }
    return {};
}

bool processEnergyMissing(bool isRemote, const std::optional<ProcessesReading>& processes) {
    if (!isRemote) return !ProcessSampler::measuresEnergy();
    // Until the watched machine's first processes come, its lists stay.
    if (!processes || processes->processes.empty()) return false;
    return std::none_of(processes->processes.begin(), processes->processes.end(),
                        [](const ProcessUsage& process) { return process.watts.has_value(); });
}

QLabel* missingPartLabel(MissingPart part, bool isRemote, QWidget* parent) {
    auto* label = new QLabel(missingPartText(part, isRemote), parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(Fonts::callout());
    // A sentence to read, not decoration: the secondary colour, which keeps
    // its contrast on the cards of both appearances.
    setTone(label, ColorName::secondary);
    return label;
}

} // namespace tavrick
