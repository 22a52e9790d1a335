#include "ModuleViews/MissingPart.h"

#include "Components/Style/Fonts.h"

#include <QCoreApplication>
#include <QLabel>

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
    }
    return {};
}

QLabel* missingPartLabel(MissingPart part, bool isRemote, QWidget* parent) {
    auto* label = new QLabel(missingPartText(part, isRemote), parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(Fonts::callout());
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace tavrick
