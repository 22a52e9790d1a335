/*
 * Takes ownership of its root, topology and tables; a read yields no value, so callers must handle
 * an absent reading.
 */
#include "CPUSampler.h"

namespace tavrick {

CPUSampler::CPUSampler(FileSystemRoot root, CoreTopology topology, FrequencyTables tables)
    : root_(std::move(root)), topology_(std::move(topology)), tables_(std::move(tables)) {}

std::optional<CPUReading> CPUSampler::read(const std::vector<IOReportChannel>&, const std::map<std::string, double>&) {
    return std::nullopt;
}

} // namespace tavrick
