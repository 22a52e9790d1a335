/*
 * Answers a read with an empty list, whatever times are passed.
 */
#include "DiskSampler.h"

namespace tavrick {

std::vector<DiskReading> DiskSampler::read(double, double) { return {}; }

} // namespace tavrick
