#pragma once

#include "Style/ThemeColor.h"
#include "Readings/CPU/CoreTier.h"

namespace tavrick {

// The colour of a tier of CPU cores, the same on every CPU view: super cores
// pink, performance cores orange, efficiency cores mint, other cores gray.
ThemeColor coreTierColor(CoreTier tier);

} // namespace tavrick
