#include "GPUSampler.h"

namespace tavrick {

std::unique_ptr<GPUSampler> GPUSampler::create(const FileSystemRoot&) { return nullptr; }

GPUReading GPUSampler::read(const std::vector<IOReportChannel>&, const std::vector<double>&) { return {}; }

} // namespace tavrick
