/*
 * Turns visibility reports into require and release calls on the monitor. demand_ keeps the id of
 * the current demand, so a repeated report does nothing and each release names the id its require
 * used.
 */
#include "App/Monitor/SamplingModifier.h"

#include "App/Monitor/Monitor.h"
#include "Components/Visibility/WindowVisibilityReader.h"

namespace tavrick {

SamplingModifier::SamplingModifier(QWidget* widget, Monitor& monitor, SampleParts parts, bool fast)
    : QObject(widget), monitor_(&monitor), parts_(parts), fast_(fast) {
    if (!widget) return;
    new WindowVisibilityReader(widget, [self = QPointer<SamplingModifier>(this)](bool visible) {
        if (self) self->setVisible(visible);
    });
}

SamplingModifier::~SamplingModifier() { setVisible(false); }

void SamplingModifier::setVisible(bool visible) {
    if (visible == demand_.has_value() || !monitor_) return;
    if (visible) {
        demand_ = QUuid::createUuid();
        monitor_->require(parts_, fast_, *demand_);
    } else {
        monitor_->release(*demand_);
        demand_.reset();
    }
}

void SamplingModifier::setParts(SampleParts parts, bool fast) {
    if (parts == parts_ && fast == fast_) return;
    const bool held = demand_.has_value();
    // Dropping the demand first lets setVisible(true) below pass its early return and ask again
    // with the new parts.
    setVisible(false);
    parts_ = parts;
    fast_ = fast;
    if (held) setVisible(true);
}

} // namespace tavrick
