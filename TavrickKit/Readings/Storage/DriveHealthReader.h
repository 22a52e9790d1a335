#pragma once

#include "Readings/Storage/DriveHealth.h"
#include "Shim/NvmeHealthLog.h"
#include "Support/FileSystemRoot.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavrick {

// The health of the machine's NVMe drives, from each controller's SMART /
// Health Information log.
struct DriveHealthReader {
    // Fetches the log of a controller ("nvme0"); false when it cannot be
    // read. The shim's admin command by default; tests put a fake in its place.
    using LogSource = std::function<bool(const std::string& controller, tavrick_nvme_smart& log)>;

    // One record per controller under /sys/class/nvme whose log could be
    // read, in controller order. A drive the process may not ask (the admin
    // command needs CAP_SYS_ADMIN) is left out, like a drive without SMART.
    static std::vector<DriveHealth> read(const FileSystemRoot& root);
    static std::vector<DriveHealth> read(const FileSystemRoot& root, const LogSource& source);

    // The record of one log.
    static DriveHealth record(const tavrick_nvme_smart& log, std::string id, std::optional<std::string> model);
};

} // namespace tavrick
