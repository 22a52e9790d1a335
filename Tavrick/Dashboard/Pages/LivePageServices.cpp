/*
 * Keeps one set of services for the whole process, all null until setShared() copies the
 * application's set over it.
 */
#include "Dashboard/Pages/LivePageServices.h"

namespace tavrick {

namespace {
LivePageServices& instance() {
    static LivePageServices services;
    return services;
}
} // namespace

const LivePageServices& LivePageServices::shared() { return instance(); }
void LivePageServices::setShared(const LivePageServices& services) { instance() = services; }

} // namespace tavrick
