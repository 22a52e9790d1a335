#pragma once

#include "Support/Date.h"

namespace tavrick {

class Monitor;

// The publisher of the desktop widgets' data, called once per minute by the
// live monitor. The default publishes nothing and knows of no widget.
class WidgetService {
public:
    virtual ~WidgetService() = default;
    virtual void publish(const Monitor& monitor, Date now) {
        (void)monitor;
        (void)now;
    }
    // Whether any widget is installed, as last found; widgets show
    // temperatures, so the loop then reads sensors.
    virtual bool hasWidgets() const { return false; }
};

} // namespace tavrick
