/*
 * Ties a demand on the traffic monitor to a widget's visibility: the reader's reports go to
 * setVisible(), and destruction gives back a demand still held.
 */
#include "Models/Network/TrafficSamplingModifier.h"

#include "Components/Visibility/WindowVisibilityReader.h"
#include "Models/Network/TrafficMonitor.h"

namespace tavrick {

TrafficSamplingModifier::TrafficSamplingModifier(QWidget* widget, TrafficMonitor& traffic, bool connections)
    : QObject(widget), traffic_(&traffic), connections_(connections) {
    if (!widget) return;
    new WindowVisibilityReader(widget, [self = QPointer<TrafficSamplingModifier>(this)](bool visible) {
        if (self) self->setVisible(visible);
    });
}

TrafficSamplingModifier::~TrafficSamplingModifier() { setVisible(false); }

void TrafficSamplingModifier::setVisible(bool visible) {
    // A demand id exists exactly while one is registered, so repeated reports change nothing. The
    // monitor may already be destroyed, which the guarded pointer shows as null.
    if (visible == demand_.has_value() || !traffic_) return;
    if (visible) {
        demand_ = QUuid::createUuid();
        traffic_->require(*demand_, connections_);
    } else {
        traffic_->release(*demand_);
        demand_.reset();
    }
}

} // namespace tavrick
