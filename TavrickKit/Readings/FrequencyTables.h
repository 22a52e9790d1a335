#pragma once

#include "CoreTopology.h"
#include "Support/FileSystemRoot.h"

#include <map>
#include <string>
#include <vector>

namespace tavrick {

// The frequencies (MHz) of each CPU cluster's and the GPU's performance states.
struct FrequencyTables {
    std::map<std::string, std::vector<double>> cpu;
    std::vector<double> gpu;

    static FrequencyTables read(const FileSystemRoot& root, const std::map<std::string, CPUCluster>& clusters);
};

} // namespace tavrick
