/*
 * Returns empty CPU and GPU tables without consulting its arguments.
 */
#include "FrequencyTables.h"

namespace tavrick {

FrequencyTables FrequencyTables::read(const FileSystemRoot&, const std::map<std::string, CPUCluster>&) {
    return {};
}

} // namespace tavrick
