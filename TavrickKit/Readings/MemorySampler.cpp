/*
 * Yields no memory reading, whatever interval it is given.
 */
#include "MemorySampler.h"

namespace tavrick {

std::optional<MemoryReading> MemorySampler::read(double) { return std::nullopt; }

} // namespace tavrick
