#pragma once

#include "CPUReading.h"
#include "CoreTopology.h"
#include "FrequencyTables.h"
#include "IOReportChannel.h"
#include "Support/FileSystemRoot.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tavrick {

// CPU load per core and per cluster from the kernel's tick counters.
class CPUSampler {
public:
    CPUSampler(FileSystemRoot root, CoreTopology topology, FrequencyTables tables);

    std::optional<CPUReading> read(const std::vector<IOReportChannel>& channels,
                                   const std::map<std::string, double>& watts);

private:
    FileSystemRoot root_;
    CoreTopology topology_;
    FrequencyTables tables_;
};

} // namespace tavrick
