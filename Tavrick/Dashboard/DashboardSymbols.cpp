#include "Dashboard/DashboardSymbols.h"

#include <QtGlobal>

// Resources of a static library are registered by hand, outside any namespace.
static void registerDashboardResources() { Q_INIT_RESOURCE(Dashboard); }

namespace tavrick {

void registerDashboardSymbols() {
    static const bool registered = (registerDashboardResources(), true);
    (void)registered;
}

} // namespace tavrick
