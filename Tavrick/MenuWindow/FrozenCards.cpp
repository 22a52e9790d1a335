/*
 * Builds the hidden cards' snapshot from a monitor.
 */
#include "MenuWindow/FrozenCards.h"

#include "App/Monitor/Monitor.h"
#include "MenuWindow/ModuleCardModels.h"

namespace tavrick {

// Values fill the fields by position, so keep their declared order.
FrozenCards FrozenCards::of(const Monitor& monitor) {
    return {monitor.reading(), monitor.facts(), monitor.history().newest(cardHistoryCount)};
}

} // namespace tavrick
