/*
 * Answers each read with a default NetworkReading, whatever the arguments.
 */
#include "InterfaceSampler.h"

namespace tavrick {

NetworkReading InterfaceSampler::read(double, double) { return {}; }

} // namespace tavrick
