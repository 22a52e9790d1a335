/*
 * Passes the stored zoom on unless a model is set and cannot look back.
 */
#include "Dashboard/Pages/PageContext.h"

#include "Dashboard/DashboardModel.h"

namespace tavrick {

std::optional<ChartZoom> PageContext::chartZoom() const {
    if (model && !model->canLookBack()) return std::nullopt;
    return zoom;
}

} // namespace tavrick
