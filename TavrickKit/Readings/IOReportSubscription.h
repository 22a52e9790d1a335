#pragma once

#include "IOReportChannel.h"
#include "Support/FileSystemRoot.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrick {

// The energy and performance-state channels of the chip, sampled as
// differences between ticks.
class IOReportSubscription {
public:
    // Nothing when the machine offers no such channels.
    static std::unique_ptr<IOReportSubscription> create(const FileSystemRoot& root);

    // The channels over the time since the previous sample; nothing when
    // sampling failed.
    std::optional<std::vector<IOReportChannel>> sample();
    // The names of the performance-state channels, as sampled channels name them.
    std::vector<std::string> stateChannelNames() const;

private:
    explicit IOReportSubscription(FileSystemRoot root) : root_(std::move(root)) {}
    FileSystemRoot root_;
};

} // namespace tavrick
