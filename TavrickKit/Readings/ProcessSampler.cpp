#include "ProcessSampler.h"

namespace tavrick {

std::optional<ProcessesReading> ProcessSampler::read(double,
                                                     const std::optional<std::map<std::int32_t, RawProcessUsage>>&) {
    return std::nullopt;
}

} // namespace tavrick
