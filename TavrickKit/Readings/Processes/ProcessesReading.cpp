#include "Readings/Processes/ProcessesReading.h"
#include "Support/Json.h"

#include <algorithm>
#include <cmath>

namespace tavrick {

Json ProcessUsage::toJson() const {
    Json j = Json::object();
    json::set(j, "pid", pid);
    json::set(j, "name", name);
    json::setOptional(j, "path", path);
    json::set(j, "cpu", cpu);
    json::set(j, "memory", memory);
    json::setOptional(j, "diskReadPerSecond", diskReadPerSecond);
    json::setOptional(j, "diskWritePerSecond", diskWritePerSecond);
    json::setOptional(j, "watts", watts);
    json::setOptional(j, "gpu", gpu);
    json::setOptional(j, "wakeupsPerSecond", wakeupsPerSecond);
    json::setOptional(j, "threads", threads);
    json::setOptional(j, "responsiblePID", responsiblePID);
    json::setOptional(j, "uid", uid);
    json::set(j, "isExact", isExact);
    json::setOptional(j, "started", started);
    return j;
}

ProcessUsage ProcessUsage::fromJson(const Json& j) {
    ProcessUsage p;
    p.pid = json::required<std::int32_t>(j, "pid");
    p.name = json::required<std::string>(j, "name");
    p.path = json::optional<std::string>(j, "path");
    p.cpu = json::required<double>(j, "cpu");
    p.memory = json::required<std::uint64_t>(j, "memory");
    p.diskReadPerSecond = json::optional<double>(j, "diskReadPerSecond");
    p.diskWritePerSecond = json::optional<double>(j, "diskWritePerSecond");
    p.watts = json::optional<double>(j, "watts");
    p.gpu = json::optional<double>(j, "gpu");
    p.wakeupsPerSecond = json::optional<double>(j, "wakeupsPerSecond");
    p.threads = json::optional<std::int64_t>(j, "threads");
    p.responsiblePID = json::optional<std::int32_t>(j, "responsiblePID");
    p.uid = json::optional<std::uint32_t>(j, "uid");
    p.isExact = json::required<bool>(j, "isExact");
    p.started = json::optional<Date>(j, "started");
    return p;
}

std::vector<ProcessUsage> ProcessesReading::top(const std::function<double(const ProcessUsage&)>& measure,
                                                std::int64_t count) const {
    // Weigh each row once, and order rows whose weight is not a number after
    // all others, so the order is always a strict weak one. Equal weights
    // keep the rows' order through their index, which makes the order total:
    // only the rows wanted are put in order (a few of hundreds, each tick),
    // and they come out as a stable sort of all of them would give.
    std::vector<std::pair<double, std::size_t>> weights;
    weights.reserve(processes.size());
    for (std::size_t i = 0; i < processes.size(); ++i) weights.emplace_back(measure(processes[i]), i);
    const auto heavierFirst = [](const auto& a, const auto& b) {
        const bool aNaN = std::isnan(a.first), bNaN = std::isnan(b.first);
        if (aNaN != bNaN) return bNaN;
        if (!aNaN && a.first != b.first) return b.first < a.first;
        return a.second < b.second;
    };
    const auto n = static_cast<std::size_t>(std::clamp<std::int64_t>(count, 0, std::int64_t(weights.size())));
    std::partial_sort(weights.begin(), weights.begin() + static_cast<std::ptrdiff_t>(n), weights.end(), heavierFirst);
    std::vector<ProcessUsage> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.push_back(processes[weights[i].second]);
    return out;
}

Json ProcessesReading::toJson() const {
    Json j = Json::object();
    json::set(j, "processes", processes);
    json::set(j, "count", count);
    json::setOptional(j, "threads", threads);
    return j;
}

ProcessesReading ProcessesReading::fromJson(const Json& j) {
    ProcessesReading r;
    r.processes = json::required<std::vector<ProcessUsage>>(j, "processes");
    r.count = json::required<std::int64_t>(j, "count");
    r.threads = json::optional<std::int64_t>(j, "threads");
    return r;
}

} // namespace tavrick
