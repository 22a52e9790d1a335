#include "Models/Network/ConnectionChecksModifier.h"

#include "Components/Visibility/WindowVisibilityReader.h"
#include "Models/Network/ConnectionModel.h"

namespace tavrick {

ConnectionChecksModifier::ConnectionChecksModifier(QWidget* widget, ConnectionModel& model)
    : QObject(widget), model_(&model) {
    if (!widget) return;
    // The reader is owned by the widget and reports later on the event loop.
    new WindowVisibilityReader(widget, [self = QPointer<ConnectionChecksModifier>(this)](bool visible) {
        if (self) self->setVisible(visible);
    });
}

ConnectionChecksModifier::~ConnectionChecksModifier() { setVisible(false); }

void ConnectionChecksModifier::setVisible(bool visible) {
    if (visible == holding_ || !model_) return;
    holding_ = visible;
    if (visible) model_->startViewing();
    else model_->stopViewing();
}

} // namespace tavrick
